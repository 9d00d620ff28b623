/*
 * Builds the HTTP requests of Google Play's token exchange and edit workflow and turns their JSON
 * answers into values or user-facing errors. Each step is also wrapped as a coroutine that sends
 * one request with send_on_pool. Every request after the token exchange carries the bearer token
 * through authorized. The edit-scoped requests share the path from edit_path, so a PlaySession
 * needs its access token before create_play_edit, and its edit id before deleting images,
 * uploading, committing or deleting the edit. Error text that quotes an answer goes through the
 * session's SecretScrubber when one is set, and through bounded_quote otherwise.
 */
#include "release/play_requests.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "http/read_answer.hpp"
#include "http/status_text.hpp"
#include "platform/quoted_text.hpp"
#include "platform/utf8.hpp"
#include "release/asc_requests.hpp"
#include "release/json_members.hpp"
#include "release/percent_encode.hpp"
#include "release/store_tokens.hpp"
#include "release/upload_constants.hpp"
#include "release/upload_jobs.hpp"

namespace kv::release {
namespace {

using nlohmann::json;

// With api "A", package "com.a.b" and edit "42" this gives
// "A/androidpublisher/v3/applications/com.a.b/edits/42"; percent_encode leaves "." unchanged
// inside a segment.
std::string edit_path(std::string_view api, std::string_view package, std::string_view edit_id) {
    return fmt::format("{}/androidpublisher/v3/applications/{}/edits/{}", api, percent_encode(package),
                       percent_encode(edit_id));
}

http::Request authorized(http::Method method, std::string url, std::string_view token) {
    http::Request r;
    r.method = method;
    r.url = std::move(url);
    r.headers.push_back({"Authorization", fmt::format("Bearer {}", token)});
    return r;
}

// Scans each entry of error.details for a string metadata.activationUrl and returns the first one.
// If details is missing or not an array, or no entry has that string, the result is nullopt.
std::optional<std::string> activation_url(const json& error) {
    const json* details = list_member(error, "details");
    if (!details) return std::nullopt;
    for (const auto& detail : *details) {
        const json* metadata = member(detail, "metadata");
        if (!metadata) continue;
        if (auto url = text_member(*metadata, "activationUrl")) return url;
    }
    return std::nullopt;
}

}  // namespace

http::Request play_token_request(std::string_view token_endpoint, std::string_view assertion) {
    http::Request r;
    r.method = http::Method::Post;
    r.url = std::string(token_endpoint);
    // The form body carries the signed assertion, so the request is marked secret_body.
    r.secret_body = true;
    return http::with_form_body(std::move(r),
                                {{"grant_type", std::string(JWT_BEARER_GRANT)}, {"assertion", std::string(assertion)}});
}

http::Request create_edit_request(std::string_view api, std::string_view token, std::string_view package) {
    auto url = fmt::format("{}/androidpublisher/v3/applications/{}/edits", api, percent_encode(package));
    // The edit is created with an empty JSON object as its body.
    return http::with_json_body(authorized(http::Method::Post, std::move(url), token), "{}");
}

http::Request delete_listing_images_request(std::string_view api, std::string_view token, std::string_view package,
                                            std::string_view edit_id, std::string_view locale,
                                            std::string_view image_type) {
    auto url = fmt::format("{}/listings/{}/{}", edit_path(api, package, edit_id), percent_encode(locale),
                           percent_encode(image_type));
    return authorized(http::Method::Delete, std::move(url), token);
}

http::Request upload_listing_image_request(std::string_view api, std::string_view token, std::string_view package,
                                           std::string_view edit_id, std::string_view locale,
                                           std::string_view image_type, http::Bytes png) {
    // Uploads go to the "/upload" form of the API path rather than through edit_path. The query
    // asks for a media upload, so the body is the raw PNG with its own Content-Type.
    auto url = fmt::format("{}/upload/androidpublisher/v3/applications/{}/edits/{}/listings/{}/{}?uploadType=media",
                           api, percent_encode(package), percent_encode(edit_id), percent_encode(locale),
                           percent_encode(image_type));
    auto r = authorized(http::Method::Post, std::move(url), token);
    r.headers.push_back({"Content-Type", "image/png"});
    r.body = std::move(png);
    return r;
}

http::Request commit_edit_request(std::string_view api, std::string_view token, std::string_view package,
                                  std::string_view edit_id) {
    return http::with_json_body(
        authorized(http::Method::Post, fmt::format("{}:commit", edit_path(api, package, edit_id)), token), "{}");
}

http::Request delete_edit_request(std::string_view api, std::string_view token, std::string_view package,
                                  std::string_view edit_id) {
    return authorized(http::Method::Delete, edit_path(api, package, edit_id), token);
}

std::expected<std::string, std::string> access_token_from(const json& answer, const platform::SecretScrubber* secrets) {
    if (auto token = text_member(answer, "access_token")) return std::move(*token);
    return std::unexpected(fmt::format("No access_token in response: {}", quoted_json(answer, secrets)));
}

std::expected<std::string, std::string> edit_id_from(int status, const json& answer, std::string_view console_url,
                                                     const platform::SecretScrubber* secrets) {
    // A success status still fails if the answer has no string id. Failures are checked in order:
    // the disabled-API hint, then the missing-app hint, then the generic HTTP text.
    if (http::is_success(status)) {
        if (auto id = text_member(answer, "id")) return std::move(*id);
        return std::unexpected(fmt::format("No edit id in response: {}", quoted_json(answer, secrets)));
    }
    const json* error = member(answer, "error");
    if (error) {
        if (auto url = activation_url(*error)) {
            return std::unexpected(fmt::format(
                "Google Play Android Developer API is disabled.\nEnable it here, wait ~1 min, then retry:\n{}", *url));
        }
    }
    // Falls back to "unknown error" when there is no error object or when its message is not a
    // string.
    const std::string text = (error ? text_member(*error, "message") : std::nullopt).value_or("unknown error");
    // With a scrubber, the message is scrubbed before it is quoted; without one, it is only
    // bounded.
    const std::string message = secrets ? secrets->quote(text) : platform::bounded_quote(text);
    // Looked for in the whole message: the shown part may end before it.
    if (status == 404 && text.find("Package not found") != std::string::npos) {
        return std::unexpected(fmt::format(
            "{}\n\nThe app must exist in Google Play Console before the API can manage it.\nGo to {} and create the "
            "app, then upload\nat least one APK/AAB manually (even as a draft internal release).\nAfter that, this "
            "upload will work.",
            message, console_url));
    }
    return std::unexpected(fmt::format("HTTP {}: {}", http::status_text(status), message));
}

ui::Task<std::expected<std::string, std::string>> get_play_access_token(StoreEndpoints endpoints, http::Options options,
                                                                        ServiceAccount account,
                                                                        platform::SecretScrubber& secrets) {
    // The JWT is built against the token endpoint and the endpoints' clock; a failure to build it
    // is returned before anything is sent.
    auto assertion = make_play_service_account_jwt(account.client_email, account.private_key, endpoints.google_token,
                                                   endpoints.now());
    if (!assertion) co_return std::unexpected(assertion.error());
    // The assertion is registered before the request is sent, so any later quote of an answer or
    // error can have it scrubbed.
    secrets.add(*assertion);
    auto request = play_token_request(endpoints.google_token, *assertion);
    auto answer = co_await send_on_pool(std::move(request), std::move(options));
    auto body = http::json_body(answer);
    if (!body) co_return std::unexpected(body.error().message);
    // Passing the scrubber means a token-less answer is quoted scrubbed.
    auto token = access_token_from(*body, &secrets);
    // Only a token that was actually received is registered; on failure the error is returned
    // unchanged.
    if (token) secrets.add(*token);
    co_return token;
}

ui::Task<std::expected<std::string, std::string>> create_play_edit(PlaySession& session, std::string console_url) {
    auto request = create_edit_request(session.api, session.access_token, session.package);
    auto answer = co_await send_on_pool(std::move(request), session.options);
    // A failed send is reported by its own message, before any status or body is read.
    if (!answer) co_return std::unexpected(answer.error().message);
    auto body = http::json_body(*answer);
    if (!body) co_return std::unexpected(body.error().message);
    co_return edit_id_from(answer->status, *body, console_url, session.secrets);
}

ui::Task<std::expected<void, std::string>> delete_play_listing_images(PlaySession& session, std::string locale,
                                                                      std::string image_type) {
    auto request = delete_listing_images_request(session.api, session.access_token, session.package, session.edit_id,
                                                 locale, image_type);
    auto answer = co_await send_on_pool(std::move(request), session.options);
    // Only an answer that arrived with a non-success status fails. A send that failed outright
    // falls through to success.
    if (answer && !http::is_success(answer->status)) {
        co_return std::unexpected(http::status_error(*answer, session.secrets).message);
    }
    co_return std::expected<void, std::string>{};
}

ui::Task<std::expected<void, std::string>> upload_play_listing_image(PlaySession& session, std::string locale,
                                                                     std::string image_type,
                                                                     std::filesystem::path path) {
    // Reading stops at MAX_UPLOAD_FILE_BYTES; the error names the path in lossy UTF-8, since a
    // native path may not be valid UTF-8.
    auto bytes = co_await read_png_on_pool(path, MAX_UPLOAD_FILE_BYTES);
    if (!bytes)
        co_return std::unexpected(fmt::format("Read {}: {}", platform::utf8_lossy(path.native()), bytes.error()));
    auto request = upload_listing_image_request(session.api, session.access_token, session.package, session.edit_id,
                                                locale, image_type, std::move(*bytes));
    auto answer = co_await send_on_pool(std::move(request), session.options);
    // require_success turns both a failed send and a non-success status into the returned error.
    auto accepted = http::require_success(std::move(answer), session.secrets);
    if (!accepted) co_return std::unexpected(accepted.error().message);
    co_return std::expected<void, std::string>{};
}

ui::Task<std::expected<void, std::string>> commit_play_edit(PlaySession& session) {
    auto request = commit_edit_request(session.api, session.access_token, session.package, session.edit_id);
    auto answer = co_await send_on_pool(std::move(request), session.options);
    auto accepted = http::require_success(std::move(answer), session.secrets);
    if (!accepted) co_return std::unexpected(accepted.error().message);
    co_return std::expected<void, std::string>{};
}

ui::Task<> delete_play_edit(PlaySession& session) {
    auto request = delete_edit_request(session.api, session.access_token, session.package, session.edit_id);
    // The outcome is dropped: this runs as cleanup after another failure, which is what the caller
    // reports.
    auto ignored = co_await send_on_pool(std::move(request), session.options);
    (void)ignored;
}

}  // namespace kv::release
