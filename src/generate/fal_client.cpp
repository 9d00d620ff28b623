#include "generate/fal_client.hpp"

#include <fmt/format.h>

#include "generate/image_service.hpp"
#include "http/body_text.hpp"
#include "http/client.hpp"
#include "http/header_rules.hpp"
#include "http/status_text.hpp"

namespace kv::generate {

std::expected<std::string, std::string> request_frame_url(std::string_view fal_key, std::string_view prompt,
                                                          std::uint32_t width, std::uint32_t height,
                                                          std::uint32_t steps, std::string_view base_url,
                                                          const http::Options& options) {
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

    if (!http::is_success(response->status)) {
        return std::unexpected(fmt::format("API returned {}: {}", http::status_text(response->status),
                                           http::body_text_or_empty(*response)));
    }
    if (const auto& broken = response->body_error) {
        return std::unexpected(fmt::format("Failed to parse response: {}", broken->message));
    }
    auto parsed = parse_fal_response(
        std::string_view(reinterpret_cast<const char*>(response->body.data()), response->body.size()));
    if (!parsed) return std::unexpected(fmt::format("Failed to parse response: {}", parsed.error()));
    if (parsed->images.empty()) return std::unexpected(std::string("No images in response"));
    return std::move(parsed->images.front().url);
}

std::expected<http::Bytes, std::string> download_frame_bytes(std::string_view url, const http::Options& options) {
    auto response = http::send(http::get(std::string(url)), options);
    if (!response) return std::unexpected(fmt::format("Download failed: {}", response.error().message));
    if (const auto& broken = response->body_error) {
        return std::unexpected(fmt::format("Read bytes failed: {}", broken->message));
    }
    return std::move(response->body);
}

}  // namespace kv::generate
