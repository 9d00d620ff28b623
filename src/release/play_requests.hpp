#pragma once

// The Google Play requests of an upload: the token exchange at Google's
// OAuth 2.0 endpoint and the edit of the Android Publisher API v3. Builders
// and answer readers are pure; the operations await one request each on the
// blocking pool. Package, edit id, language and image type are each
// percent-encoded as one path segment.

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "http/options.hpp"
#include "http/request.hpp"
#include "platform/secret_scrubber.hpp"
#include "release/service_account.hpp"
#include "release/store_endpoints.hpp"
#include "ui/task.hpp"

namespace kv::release {

inline constexpr std::string_view JWT_BEARER_GRANT = "urn:ietf:params:oauth:grant-type:jwt-bearer";

http::Request play_token_request(std::string_view token_endpoint, std::string_view assertion);
http::Request create_edit_request(std::string_view api, std::string_view token, std::string_view package);
http::Request delete_listing_images_request(std::string_view api, std::string_view token, std::string_view package,
                                            std::string_view edit_id, std::string_view locale,
                                            std::string_view image_type);
http::Request upload_listing_image_request(std::string_view api, std::string_view token, std::string_view package,
                                           std::string_view edit_id, std::string_view locale,
                                           std::string_view image_type, http::Bytes png);
http::Request commit_edit_request(std::string_view api, std::string_view token, std::string_view package,
                                  std::string_view edit_id);
http::Request delete_edit_request(std::string_view api, std::string_view token, std::string_view package,
                                  std::string_view edit_id);

// The string `access_token`, else "No access_token in response: {answer}"
// (the answer bounded).
std::expected<std::string, std::string> access_token_from(const nlohmann::json& answer,
                                                          const platform::SecretScrubber* secrets = nullptr);
// The edit id of a creation answered with `status`, or why there is none:
// the disabled-API hint, the missing-app hint (naming the console address),
// or "HTTP {status}: {message}".
std::expected<std::string, std::string> edit_id_from(int status, const nlohmann::json& answer,
                                                     std::string_view console_url,
                                                     const platform::SecretScrubber* secrets = nullptr);

// Where one run's requests go, with its access token.
struct PlaySession {
    std::string api;
    std::string package;
    http::Options options;
    std::string access_token;
    std::string edit_id;
    const platform::SecretScrubber* secrets = nullptr;  // quotes of answers are scrubbed before they are cut
};

// Signs the assertion (learnt by `secrets`) and exchanges it for an access token.
ui::Task<std::expected<std::string, std::string>> get_play_access_token(StoreEndpoints endpoints, http::Options options,
                                                                        ServiceAccount account,
                                                                        platform::SecretScrubber& secrets);
ui::Task<std::expected<std::string, std::string>> create_play_edit(PlaySession& session, std::string console_url);
// A refusal ("HTTP {status}: {body}") is an error: the listing's old images
// would stay beside the new ones. A deletion not received is passed over.
ui::Task<std::expected<void, std::string>> delete_play_listing_images(PlaySession& session, std::string locale,
                                                                      std::string image_type);
ui::Task<std::expected<void, std::string>> upload_play_listing_image(PlaySession& session, std::string locale,
                                                                     std::string image_type,
                                                                     std::filesystem::path path);
ui::Task<std::expected<void, std::string>> commit_play_edit(PlaySession& session);
ui::Task<> delete_play_edit(PlaySession& session);

}  // namespace kv::release
