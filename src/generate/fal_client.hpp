#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "http/options.hpp"
#include "http/request.hpp"

namespace kv::generate {

// The image service (synchronous endpoint of FLUX dev). Tests pass a loopback base.
inline constexpr std::string_view FAL_BASE_URL = "https://fal.run";
inline constexpr std::string_view FLUX_DEV_PATH = "/fal-ai/flux/dev";

// One generation exchange on its own connection; the address of the first image.
// Blocks; run it off the UI thread and stop it through `options.stop`. Its
// messages never show the key, even where the service echoes it.
std::expected<std::string, std::string> request_frame_url(std::string_view fal_key, std::string_view prompt,
                                                          std::uint32_t width, std::uint32_t height,
                                                          std::uint32_t steps, std::string_view base_url = FAL_BASE_URL,
                                                          const http::Options& options = {});

// The largest frame the service can send for the size asked: an uncompressed
// 16-bit RGBA PNG of 1290 x 2796 is 28.9 MB. A longer answer is not read.
inline constexpr std::size_t MAX_FRAME_BYTES = std::size_t{32} << 20;

// The whole body at the address, whatever the status (an error page included),
// at most MAX_FRAME_BYTES (whatever `options` says).
std::expected<http::Bytes, std::string> download_frame_bytes(std::string_view url, const http::Options& options = {});

}  // namespace kv::generate
