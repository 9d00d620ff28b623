/*
 * Carries out the sign-in and version steps of the App Store Connect upload by sending the
 * requests built in asc_requests through one session. asc_send attaches a current bearer token and
 * runs the request on the pool; asc_send_for_json and asc_read_list differ in whether a refused
 * status is still read as a body. The lookups chain these: app id, then an editable or newly
 * created version, then the localization ids, and the name update of each, turning failures into
 * message text.
 */
#include "release/asc_session.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include "http/read_answer.hpp"
#include "http/status_text.hpp"
#include "release/json_members.hpp"

namespace kv::release {

ui::Task<HttpAnswer> asc_send(AscSession& session, http::Request request) {
    auto token = session.tokens.current();
    if (!token) {
        // A token that cannot be signed is returned as a Transport error, so callers handle it
        // like a request that could not be sent.
        co_return std::unexpected(http::Error{http::ErrorKind::Transport, fmt::format("JWT error: {}", token.error())});
    }
    // The token is given to the scrubber before the request leaves, so any message quoting this
    // exchange has it removed.
    if (session.secrets) session.secrets->add(*token);
    request.headers.push_back({"Authorization", fmt::format("Bearer {}", *token)});
    auto result = co_await send_on_pool(std::move(request), session.options);
    co_return result;
}

ui::Task<std::expected<nlohmann::json, std::string>> asc_send_for_json(AscSession& session, http::Request request) {
    auto answer = co_await asc_send(session, std::move(request));
    auto body = http::json_body(answer);
    // A refused status still reaches here, since only the body's parse decides success;
    // find_or_create_app_store_version relies on this to read the errors of a refused creation.
    if (!body) co_return std::unexpected(body.error().message);
    co_return std::move(*body);
}

ui::Task<std::expected<nlohmann::json, http::Error>> asc_read_list(AscSession& session, http::Request request) {
    auto answer = co_await asc_send(session, std::move(request));
    auto accepted = http::require_success(std::move(answer), session.secrets);
    if (!accepted) co_return std::unexpected(accepted.error());
    auto body = http::json_body(*accepted);
    if (!body) co_return std::unexpected(body.error());
    co_return std::move(*body);
}

ui::Task<std::expected<std::string, std::string>> find_app_id(AscSession& session, std::string bundle_id) {
    auto request = find_app_request(session.base, bundle_id);
    auto body = co_await asc_send_for_json(session, std::move(request));
    if (!body) co_return std::unexpected(body.error());
    auto id = first_app_id(*body);
    // A refused lookup with a JSON error body has no data list and so also ends here as "not
    // found".
    if (!id)
        co_return std::unexpected(fmt::format("App with bundle ID '{}' not found in App Store Connect", bundle_id));
    co_return std::move(*id);
}

ui::Task<std::expected<std::optional<std::string>, std::string>> find_editable_app_store_version(AscSession& session,
                                                                                                 std::string app_id) {
    auto request = list_versions_request(session.base, app_id);
    auto body = co_await asc_read_list(session, std::move(request));
    if (!body) co_return std::unexpected(body.error().message);
    co_return editable_version_id(*body);
}

ui::Task<std::expected<std::string, std::string>> find_or_create_app_store_version(AscSession& session,
                                                                                   std::string app_id,
                                                                                   std::string version) {
    auto found = co_await find_editable_app_store_version(session, app_id);
    if (!found) co_return std::unexpected(found.error());
    // An empty optional means no version was listed; only then is a creation tried.
    if (std::optional<std::string> id = std::move(*found)) co_return std::move(*id);

    spdlog::info("No iOS version found; creating v{} via ASC API", version);
    auto request = create_version_request(session.base, app_id, version);
    auto created = co_await asc_send_for_json(session, std::move(request));
    if (!created) co_return std::unexpected(created.error());
    if (auto id = data_id(*created)) co_return std::move(*id);

    const nlohmann::json* errors = member(*created, "errors");
    // An answer with no errors member gives no codes, so no second lookup is made.
    const auto codes = errors ? collect_error_codes(*errors) : std::vector<std::string>{};
    if (asks_for_second_lookup(codes)) {
        spdlog::warn("POST said version exists; retrying GET with no filters");
        auto again = co_await find_editable_app_store_version(session, app_id);
        if (!again) co_return std::unexpected(again.error());
        if (std::optional<std::string> id = std::move(*again)) co_return std::move(*id);
    }
    // Reached when the creation gave no id and either no second lookup was asked for or it found
    // nothing; the answer is quoted with the run's secrets scrubbed.
    co_return std::unexpected(
        fmt::format("Failed to find or create version: {}", quoted_json(*created, session.secrets)));
}

ui::Task<std::expected<LocalizationIds, std::string>> fetch_localization_ids(AscSession& session,
                                                                             std::string version_id) {
    auto request = list_localizations_request(session.base, version_id);
    auto body = co_await asc_read_list(session, std::move(request));
    if (!body) co_return std::unexpected(body.error().message);
    co_return localization_ids_from(*body);
}

ui::Task<std::expected<void, std::string>> set_localization_name(AscSession& session, std::string localization_id,
                                                                 std::string name) {
    auto request = set_name_request(session.base, localization_id, name);
    auto answer = co_await asc_send(session, std::move(request));
    if (!answer) co_return std::unexpected(answer.error().message);
    // A success needs no body; only a refusal is read as JSON and quoted as the error.
    if (http::is_success(answer->status)) co_return std::expected<void, std::string>{};
    auto body = http::json_body(*answer);
    // A refusal whose body is not JSON gives the client's parse message instead.
    if (!body) co_return std::unexpected(body.error().message);
    co_return std::unexpected(quoted_json(*body, session.secrets));
}

}  // namespace kv::release
