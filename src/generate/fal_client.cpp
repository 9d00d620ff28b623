/*
 * Asks the image service for one frame and fetches its bytes. request_frame_url registers the key
 * with a SecretScrubber, runs the exchange and scrubs the key out of any error text, since a
 * refusal body is quoted into the message. download_frame_bytes fetches the returned address with
 * the body capped at MAX_FRAME_BYTES, whatever limit the caller's options held.
 */
#include "generate/fal_client.hpp"

#include <fmt/format.h>

#include "generate/constants.hpp"
#include "generate/image_service.hpp"
#include "http/body_text.hpp"
#include "http/client.hpp"
#include "http/header_rules.hpp"
#include "http/status_text.hpp"
#include "platform/secret_scrubber.hpp"

namespace kv::generate {

// Eight bytes per pixel for 16-bit RGBA, one filter byte per row and one mebibyte for chunks must
// all fit under the download cap.
static_assert(MAX_FRAME_BYTES > std::size_t{AI_FRAME_WIDTH} * AI_FRAME_HEIGHT * 8 + AI_FRAME_HEIGHT + (1u << 20),
              "a frame of the size asked fits, with its row filters and chunks");

namespace {

// Returns the first image's address, or an error message that may still hold the key;
// request_frame_url scrubs it.
std::expected<std::string, std::string> exchange(std::string_view fal_key, std::string_view prompt, std::uint32_t width,
                                                 std::uint32_t height, std::uint32_t steps, std::string_view base_url,
                                                 const http::Options& options,
                                                 const platform::SecretScrubber& secrets) {
    // A line break pasted with the key would otherwise split the header.
    if (http::has_control_character(fal_key)) {
        return std::unexpected(
            std::string("HTTP request failed: the image service key contains a control character (such as a "
                        "line break); enter the key again in the settings"));
    }
    const std::string body =
        serialize_generation_request(make_generation_request(std::string(prompt), width, height, steps));
    http::Request request;
    request.method = http::Method::Post;
    request.url = fmt::format("{}{}", base_url, FLUX_DEV_PATH);
    request.headers = {{"Authorization", fmt::format("Key {}", fal_key)}};
    request = http::with_json_body(std::move(request), body);

    auto response = http::send(request, options);
    if (!response) return std::unexpected(fmt::format("HTTP request failed: {}", response.error().message));

    // A non-success status is reported with the body quoted and the scrubber passed along.
    if (!http::is_success(response->status)) {
        return std::unexpected(fmt::format("API returned {}: {}", http::status_text(response->status),
                                           http::quoted_body(*response, &secrets)));
    }
    // A body that broke off while being read counts as unparsable, even after a success status.
    if (const auto& broken = response->body_error) {
        return std::unexpected(fmt::format("Failed to parse response: {}", broken->message));
    }
    auto parsed = parse_fal_response(
        std::string_view(reinterpret_cast<const char*>(response->body.data()), response->body.size()));
    if (!parsed) return std::unexpected(fmt::format("Failed to parse response: {}", parsed.error()));
    // Only the first image's address is kept; an empty image list is an error.
    if (parsed->images.empty()) return std::unexpected(std::string("No images in response"));
    return std::move(parsed->images.front().url);
}

}  // namespace

std::expected<std::string, std::string> request_frame_url(std::string_view fal_key, std::string_view prompt,
                                                          std::uint32_t width, std::uint32_t height,
                                                          std::uint32_t steps, std::string_view base_url,
                                                          const http::Options& options) {
    // A refusal may quote the Authorization header back.
    platform::SecretScrubber secrets;
    secrets.add(fal_key);
    auto url = exchange(fal_key, prompt, width, height, steps, base_url, options, secrets);
    // Only error text is scrubbed; a success passes through unchanged.
    if (url) return url;
    return std::unexpected(secrets.scrub(url.error()));
}

std::expected<http::Bytes, std::string> download_frame_bytes(std::string_view url, const http::Options& options) {
    http::Options download = options;
    // Replaces any limit the caller set, so a larger body is never read.
    download.max_body_bytes = MAX_FRAME_BYTES;
    auto response = http::send(http::get(std::string(url)), download);
    if (!response) return std::unexpected(fmt::format("Download failed: {}", response.error().message));
    // The status is not checked, so an error page comes back as the body.
    if (const auto& broken = response->body_error) {
        return std::unexpected(fmt::format("Read bytes failed: {}", broken->message));
    }
    return std::move(response->body);
}

}  // namespace kv::generate
