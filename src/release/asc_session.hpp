#pragma once

// The App Store Connect side of one upload run: the API address, the token,
// the request options of the run's owner, and the operations of the sign-in
// and version steps. Each operation awaits its requests one after another;
// each request is one job on the blocking pool. Failures are message texts.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "http/options.hpp"
#include "platform/secret_scrubber.hpp"
#include "release/asc_requests.hpp"
#include "release/asc_token.hpp"
#include "release/upload_jobs.hpp"
#include "ui/task.hpp"

namespace kv::release {

struct AscSession {
    std::string base;
    http::Options options;  // the run owner's stop and trust
    AscTokenSource tokens;
    platform::SecretScrubber* secrets = nullptr;  // learns every token the run signs
};

// Sends the request with "Authorization: Bearer {token}", the token signed
// again first when it is about to expire.
ui::Task<HttpAnswer> asc_send(AscSession& session, http::Request request);

// The answer's body as JSON whatever its status; the error is the client's text.
ui::Task<std::expected<nlohmann::json, std::string>> asc_send_for_json(AscSession& session, http::Request request);

// A list read (Q2, Q4, R3): the body as JSON when the status is 200 to 299. A
// refusal is a Status error "HTTP {status}: {body}", never an empty list.
ui::Task<std::expected<nlohmann::json, http::Error>> asc_read_list(AscSession& session, http::Request request);

ui::Task<std::expected<std::string, std::string>> find_app_id(AscSession& session, std::string bundle_id);
ui::Task<std::expected<std::optional<std::string>, std::string>> find_editable_app_store_version(AscSession& session,
                                                                                                 std::string app_id);
// Writes the two diagnostic events of a creation to the diagnostic log.
ui::Task<std::expected<std::string, std::string>> find_or_create_app_store_version(AscSession& session,
                                                                                   std::string app_id,
                                                                                   std::string version);
ui::Task<std::expected<LocalizationIds, std::string>> fetch_localization_ids(AscSession& session,
                                                                             std::string version_id);
ui::Task<std::expected<void, std::string>> set_localization_name(AscSession& session, std::string localization_id,
                                                                 std::string name);

}  // namespace kv::release
