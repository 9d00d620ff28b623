#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kv::generate {

inline constexpr float GUIDANCE_SCALE = 3.5f;
inline constexpr std::uint32_t NUM_IMAGES = 1;
inline constexpr std::string_view OUTPUT_FORMAT = "png";

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The body of one generation request, members in the order they are written.
struct GenerationRequest {
    std::string prompt;
    ImageSize image_size;
    std::uint32_t num_inference_steps = 0;
    float guidance_scale = GUIDANCE_SCALE;
    std::uint32_t num_images = NUM_IMAGES;
    std::string output_format = std::string(OUTPUT_FORMAT);
};

struct FalImage {
    std::string url;
};

struct FalResponse {
    std::vector<FalImage> images;
};

// The frame prompt; `index` is 1-based, and a set of fewer than two frames gets no set suffix.
std::string build_generation_prompt(std::string_view theme, std::string_view phone_style, std::uint32_t index,
                                    std::uint32_t count);

GenerationRequest make_generation_request(std::string prompt, std::uint32_t width, std::uint32_t height,
                                          std::uint32_t steps);

// Compact JSON, members in declaration order, non-ASCII text unescaped.
std::string serialize_generation_request(const GenerationRequest& request);

// Strict: an object (or an array of the members in order), unknown members skipped,
// a missing, repeated or mistyped known member or trailing text is an error.
std::expected<FalResponse, std::string> parse_fal_response(std::string_view body);

}  // namespace kv::generate
