/*
 * Simulates the App Store Connect API for tests. The server sends every request to handle, which
 * takes the mutex and checks the bearer token on everything except part uploads. It then routes
 * each request by method and decoded path segments to one endpoint. The endpoints read or change
 * maps of apps, versions, localizations, sets and screenshots, all keyed by ids from one counter.
 * Tests seed those maps with the add_ methods, arrange failures with the refuse_ and fail_
 * setters, and read results back through locked getters such as screenshots and refusals.
 * Screenshot upload needs a fixed order: reserve builds a shot with its parts and URLs,
 * upload_part fills each part, and commit accepts only once every part has arrived.
 */
#include "support/fake_app_store.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <ranges>

#include "support/jwt_check.hpp"
#include "support/store_wire.hpp"
#include "support/test_tls.hpp"

namespace kv::testing {
namespace {

using nlohmann::json;

// Each segment is percent-decoded after the split, so the routing in handle and the id lookups in
// the endpoints compare decoded text.
std::vector<std::string> path_segments(std::string_view path) {
    auto out = raw_path_segments(path);
    for (auto& segment : out) segment = percent_decode(segment);
    return out;
}

using Query = std::map<std::string, std::string>;

// Nothing for a repeated parameter or a part without "=".
std::optional<Query> parse_query(std::string_view query) {
    // Splits on '&' and then on the first '='. For example, "sort=-createdDate&limit=5" gives
    // {sort: -createdDate, limit: 5}, "a=1&a=2" gives nothing because emplace reports the
    // duplicate key, and "a" gives nothing because it has no '='. An empty query gives an empty
    // map, and a trailing '&' is accepted because the loop ends on the empty remainder.
    Query out;
    while (!query.empty()) {
        auto end = query.find('&');
        std::string_view pair = query.substr(0, end);
        auto eq = pair.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        if (!out.emplace(percent_decode(pair.substr(0, eq)), percent_decode(pair.substr(eq + 1))).second) {
            return std::nullopt;
        }
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    return out;
}

// Map keys are unique, so equal sizes plus every key being in the set means the query holds
// exactly these keys. For example, {sort, limit, extra} fails against {"sort", "limit"} because 3
// is not 2.
bool has_keys(const Query& query, std::set<std::string> keys) {
    if (query.size() != keys.size()) return false;
    return std::all_of(query.begin(), query.end(), [&](const auto& kv) { return keys.count(kv.first) == 1; });
}

// Accepts only a value that std::stoi consumes entirely and that lies in 1..200. For example,
// "10x" stops with used=2 against a size of 3, "0" and "201" are out of range, and a number too
// large for int throws std::out_of_range, which the catch turns into nothing.
std::optional<int> limit_of(const Query& query) {
    auto it = query.find("limit");
    if (it == query.end()) return std::nullopt;
    try {
        std::size_t used = 0;
        int n = std::stoi(it->second, &used);
        if (used != it->second.size() || n < 1 || n > 200) return std::nullopt;
        return n;
    } catch (...) {
        return std::nullopt;
    }
}

// Parsing with exceptions turned off gives a discarded value for bad JSON. That value is not an
// object, so every at and text_at lookup on it fails and the endpoint answers 422 instead of
// throwing.
json parse_body(const RecordedRequest& request) { return json::parse(request.body, nullptr, false); }

// Follows object keys one step at a time and returns nullptr as soon as a step is not an object or
// lacks the key. The pointer it returns points into value and is only valid while value lives.
const json* at(const json& value, std::initializer_list<const char*> path) {
    const json* node = &value;
    for (const char* key : path) {
        if (!node->is_object() || !node->contains(key)) return nullptr;
        node = &(*node)[key];
    }
    return node;
}

// Gives nothing when the node is missing or is not a string. Because of that, a comparison such as
// text_at(...) != "apps" is true for a missing field, and callers treat absence as a mismatch.
std::optional<std::string> text_at(const json& value, std::initializer_list<const char*> path) {
    const json* node = at(value, path);
    if (!node || !node->is_string()) return std::nullopt;
    return node->get<std::string>();
}

// Matches a prefix, so "application/json; charset=utf-8" passes, while a missing header fails.
bool is_json_request(const RecordedRequest& request) {
    auto type = request.header("Content-Type");
    return type && type->starts_with("application/json");
}

}  // namespace

// Whole seconds since the Unix epoch from the system clock. It is the default for Config::now, so
// tests can give a fixed clock instead when checking token times.
std::int64_t real_unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The handler captures this, so the store must stay at one address while the server runs; copying
// is deleted.
FakeAppStore::FakeAppStore(Config config) : config_(std::move(config)), server_(test_certificate().tls()) {
    server_.on_any([this](const RecordedRequest& request) { return handle(request); });
}

void FakeAppStore::set_id_prefix(std::string prefix) {
    std::lock_guard lock(mutex_);
    prefix_ = std::move(prefix);
}

// The caller must hold mutex_. One counter is shared across all kinds, so ids are unique across
// kinds. For example, with prefix "t-", the first app is "t-app-1" and a following version is
// "t-ver-2".
std::string FakeAppStore::next_id(const char* kind) { return prefix_ + kind + "-" + std::to_string(++counter_); }

// app_order_ keeps insertion order because apps_ sorts by id string, where "app-10" comes before
// "app-9". list_apps walks this vector, not the map.
std::string FakeAppStore::add_app(std::string bundle_id) {
    std::lock_guard lock(mutex_);
    std::string id = next_id("app");
    apps_[id] = App{std::move(bundle_id), {}};
    app_order_.push_back(id);
    return id;
}

// The caller must hold mutex_, and app_id must already exist or at() throws std::out_of_range. The
// id is appended to the app's list, which keeps oldest first; list_versions reverses that list.
std::string FakeAppStore::add_version_locked(const std::string& app_id, std::string version_string, std::string state) {
    std::string id = next_id("ver");
    versions_[id] = Version{app_id, std::move(version_string), std::move(state), {}, false};
    apps_.at(app_id).versions.push_back(id);
    return id;
}

// Takes the lock and delegates. The _locked variant lets create_version, which already runs under
// handle's lock, reuse the same code without locking the non-recursive std::mutex twice.
std::string FakeAppStore::add_version(const std::string& app_id, std::string version_string, std::string state) {
    std::lock_guard lock(mutex_);
    return add_version_locked(app_id, std::move(version_string), std::move(state));
}

// The caller must hold mutex_. The name starts empty and only set_name changes it.
std::string FakeAppStore::add_localization_locked(const std::string& version_id, std::string locale) {
    std::string id = next_id("loc");
    localizations_[id] = Localization{version_id, std::move(locale), "", {}};
    versions_.at(version_id).localizations.push_back(id);
    return id;
}

std::string FakeAppStore::add_localization(const std::string& version_id, std::string locale) {
    std::lock_guard lock(mutex_);
    return add_localization_locked(version_id, std::move(locale));
}

// Unlike create_set, seeding does not check for an existing set with the same display type.
std::string FakeAppStore::add_screenshot_set(const std::string& localization_id, std::string display_type) {
    std::lock_guard lock(mutex_);
    std::string id = next_id("set");
    sets_[id] = Set{localization_id, std::move(display_type), {}};
    localizations_.at(localization_id).sets.push_back(id);
    return id;
}

// A seeded shot is COMPLETE, has no parts and keeps reservation 0. A commit on it therefore passes
// the all-parts check, since all_of over an empty list is true.
std::string FakeAppStore::add_screenshot(const std::string& set_id, std::string file_name, std::string bytes) {
    std::lock_guard lock(mutex_);
    std::string id = next_id("shot");
    Shot shot;
    shot.set_id = set_id;
    shot.file_name = std::move(file_name);
    shot.file_size = bytes.size();
    shot.state = "COMPLETE";
    shot.bytes = std::move(bytes);
    shots_[id] = std::move(shot);
    sets_.at(set_id).shots.push_back(id);
    return id;
}

// Only affects later POSTs to appStoreVersions. Versions seeded with add_version get no automatic
// localizations.
void FakeAppStore::set_version_creation(Creation creation, std::vector<std::string> new_version_locales) {
    std::lock_guard lock(mutex_);
    creation_ = creation;
    new_version_locales_ = std::move(new_version_locales);
}

// create_version clears this flag on every version when it refuses a creation for either reason.
void FakeAppStore::hide_version_until_refusal(const std::string& version_id) {
    std::lock_guard lock(mutex_);
    versions_.at(version_id).hidden = true;
}

void FakeAppStore::refuse_name(const std::string& localization_id) {
    std::lock_guard lock(mutex_);
    refused_names_.insert(localization_id);
}

void FakeAppStore::refuse_set_creation() {
    std::lock_guard lock(mutex_);
    refuse_sets_ = true;
}

// reserve uses this value per file, capped at the file size.
void FakeAppStore::set_part_count(int parts) {
    std::lock_guard lock(mutex_);
    part_count_ = parts;
}

// The key is (reservation, part). The Unreachable and NotHttp failures are applied when reserve
// builds the URLs, and ServerError is applied in upload_part.
void FakeAppStore::fail_part(int reservation, int part, PartFailure how) {
    std::lock_guard lock(mutex_);
    part_failures_[{reservation, part}] = how;
}

void FakeAppStore::refuse_commit(int reservation) {
    std::lock_guard lock(mutex_);
    refused_commits_.insert(reservation);
}

// Collects shots from every set of the localization whose display type matches, in set order and
// then shot order. An unknown localization id throws std::out_of_range.
std::vector<FakeAppStore::Screenshot> FakeAppStore::screenshots(const std::string& localization_id,
                                                                const std::string& display_type) const {
    std::lock_guard lock(mutex_);
    std::vector<Screenshot> out;
    for (const auto& set_id : localizations_.at(localization_id).sets) {
        const Set& set = sets_.at(set_id);
        if (set.display_type != display_type) continue;
        for (const auto& shot_id : set.shots) {
            const Shot& shot = shots_.at(shot_id);
            out.push_back({shot_id, shot.file_name, shot.state, shot.bytes});
        }
    }
    return out;
}

std::vector<std::string> FakeAppStore::set_types(const std::string& localization_id) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& set_id : localizations_.at(localization_id).sets) out.push_back(sets_.at(set_id).display_type);
    return out;
}

std::string FakeAppStore::localization_name(const std::string& localization_id) const {
    std::lock_guard lock(mutex_);
    return localizations_.at(localization_id).name;
}

std::vector<std::string> FakeAppStore::version_strings(const std::string& app_id) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& id : apps_.at(app_id).versions) out.push_back(versions_.at(id).version_string);
    return out;
}

std::vector<std::string> FakeAppStore::localization_ids(const std::string& version_id) const {
    std::lock_guard lock(mutex_);
    return versions_.at(version_id).localizations;
}

std::vector<std::string> FakeAppStore::tokens_seen() const {
    std::lock_guard lock(mutex_);
    return tokens_;
}

std::vector<std::string> FakeAppStore::refusals() const {
    std::lock_guard lock(mutex_);
    return refusals_;
}

// The caller must hold mutex_. Records "code: detail" for refusals(), then builds an errors array
// whose status field is the number written as a string.
Reply FakeAppStore::refuse(int status, std::string code, std::string detail) {
    refusals_.push_back(code + ": " + detail);
    json body = {{"errors", json::array({{{"status", std::to_string(status)},
                                          {"code", code},
                                          {"title", "The request was refused."},
                                          {"detail", detail}}})}};
    return Reply::json(status, body.dump());
}

// Gives nothing when the token is accepted, and otherwise the 401 reply. The token is recorded
// before it is verified, so tokens_seen lists rejected tokens too, each once in order of first
// use.
std::optional<Reply> FakeAppStore::check_token(const RecordedRequest& request) {
    auto unauthorized = [this](const std::string& why) {
        return refuse(401, "NOT_AUTHORIZED", "Authentication credentials are missing or invalid: " + why);
    };
    auto header = request.header("Authorization");
    if (!header || !header->starts_with("Bearer ")) return unauthorized("no bearer token");
    // Everything after the 7 characters of "Bearer ".
    const std::string token = header->substr(7);
    if (std::find(tokens_.begin(), tokens_.end(), token) == tokens_.end()) tokens_.push_back(token);
    auto checked = check_jwt(token, config_.public_key_pem, "ES256");
    if (!checked) return unauthorized(checked.error());
    const json& h = checked->header;
    const json& c = checked->claims;
    // value() with an empty default makes a missing or differing kid or typ fail the same way.
    if (h.value("kid", "") != config_.key_id || h.value("typ", "") != "JWT") return unauthorized("header");
    if (c.value("iss", "") != config_.issuer_id) return unauthorized("issuer");
    if (c.value("aud", "") != "appstoreconnect-v1") return unauthorized("audience");
    if (!c.contains("iat") || !c.contains("exp") || !c["iat"].is_number_integer() || !c["exp"].is_number_integer()) {
        return unauthorized("times");
    }
    const std::int64_t iat = c["iat"].get<std::int64_t>(), exp = c["exp"].get<std::int64_t>();
    const std::int64_t now = config_.now();
    // Examples with now=1000: iat=1000 and exp=2200 pass at exactly 1200 seconds, while exp=2201
    // is too long. iat=1060 is tolerated, iat=1061 is in the future, and exp=1000 has already
    // expired.
    if (exp - iat > 1200) return unauthorized("lifetime over 20 minutes");
    if (iat > now + 60) return unauthorized("issued in the future");
    if (exp <= now) return unauthorized("expired");
    return std::nullopt;
}

// Part uploads are matched before the token check because they carry no bearer token; upload_part
// even refuses an Authorization header. Every other path is checked for a token first, so an
// unknown path with a bad token gets 401, not 404.
std::optional<Reply> FakeAppStore::handle(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    const auto s = path_segments(request.path);
    const std::string& m = request.method;
    if (s.size() == 3 && s[0] == "upload" && m == "PUT") return upload_part(request, s[1], s[2]);
    if (auto refused = check_token(request)) return refused;
    if (s.empty() || s[0] != "v1") return refuse(404, "NOT_FOUND", "no such resource");
    if (m == "GET" && s.size() == 2 && s[1] == "apps") return list_apps(request);
    if (m == "GET" && s.size() == 4 && s[1] == "apps" && s[3] == "appStoreVersions")
        return list_versions(request, s[2]);
    if (m == "POST" && s.size() == 2 && s[1] == "appStoreVersions") return create_version(request);
    if (m == "GET" && s.size() == 4 && s[1] == "appStoreVersions" && s[3] == "appStoreVersionLocalizations") {
        return list_localizations(request, s[2]);
    }
    if (m == "PATCH" && s.size() == 3 && s[1] == "appStoreVersionLocalizations") return set_name(request, s[2]);
    if (m == "GET" && s.size() == 4 && s[1] == "appStoreVersionLocalizations" && s[3] == "appScreenshotSets") {
        return list_sets(request, s[2]);
    }
    if (m == "POST" && s.size() == 2 && s[1] == "appScreenshotSets") return create_set(request);
    if (m == "GET" && s.size() == 4 && s[1] == "appScreenshotSets" && s[3] == "appScreenshots") {
        return list_shots(request, s[2]);
    }
    if (m == "DELETE" && s.size() == 3 && s[1] == "appScreenshots") return delete_shot(s[2]);
    if (m == "POST" && s.size() == 2 && s[1] == "appScreenshots") return reserve(request);
    if (m == "PATCH" && s.size() == 3 && s[1] == "appScreenshots") return commit(request, s[2]);
    return refuse(404, "NOT_FOUND", "no such resource: " + m + " " + request.path);
}

// Only filter[bundleId] plus fields[apps]=bundleId is accepted. Matching apps come back in
// insertion order, and no match gives 200 with an empty data array.
Reply FakeAppStore::list_apps(const RecordedRequest& request) {
    auto query = parse_query(request.query);
    if (!query || !has_keys(*query, {"filter[bundleId]", "fields[apps]"}) || (*query)["fields[apps]"] != "bundleId") {
        return refuse(400, "PARAMETER_ERROR.INVALID", "unexpected query: " + request.query);
    }
    json data = json::array();
    for (const auto& id : app_order_) {
        const App& app = apps_.at(id);
        if (app.bundle_id == (*query)["filter[bundleId]"]) {
            data.push_back({{"type", "apps"}, {"id", id}, {"attributes", {{"bundleId", app.bundle_id}}}});
        }
    }
    return Reply::json(200, json{{"data", data}}.dump());
}

// Versions are walked newest first. Hidden ones are skipped without counting toward the limit. For
// example, with [v1, v2, v3], v3 hidden and limit=1, only v2 is returned.
Reply FakeAppStore::list_versions(const RecordedRequest& request, const std::string& app_id) {
    auto query = parse_query(request.query);
    const auto limit = query ? limit_of(*query) : std::nullopt;
    if (!query || !has_keys(*query, {"sort", "limit"}) || (*query)["sort"] != "-createdDate" || !limit) {
        return refuse(400, "PARAMETER_ERROR.INVALID", "unexpected query: " + request.query);
    }
    auto app = apps_.find(app_id);
    if (app == apps_.end()) return refuse(404, "NOT_FOUND", "no app " + app_id);
    json data = json::array();
    for (const auto& id : std::views::reverse(app->second.versions)) {
        const Version& v = versions_.at(id);
        if (v.hidden) continue;
        if (static_cast<int>(data.size()) == *limit) break;
        data.push_back(
            {{"type", "appStoreVersions"},
             {"id", id},
             {"attributes", {{"versionString", v.version_string}, {"appStoreState", v.state}, {"platform", "IOS"}}}});
    }
    return Reply::json(200, json{{"data", data}}.dump());
}

// The body must name the type, platform IOS, a version string and an existing app; otherwise the
// answer is 422. The creation setting is checked only after that validation.
Reply FakeAppStore::create_version(const RecordedRequest& request) {
    const json body = parse_body(request);
    const auto app_id = text_at(body, {"data", "relationships", "app", "data", "id"});
    const auto version = text_at(body, {"data", "attributes", "versionString"});
    if (!is_json_request(request) || text_at(body, {"data", "type"}) != "appStoreVersions" ||
        text_at(body, {"data", "attributes", "platform"}) != "IOS" || !version || !app_id ||
        text_at(body, {"data", "relationships", "app", "data", "type"}) != "apps" || !apps_.count(*app_id)) {
        return refuse(422, "ENTITY_ERROR", "malformed version creation");
    }
    // Both refusal kinds unhide every version first, so a listing after the refusal shows the
    // version that was hidden until now.
    if (creation_ != Creation::Allowed) {
        for (auto& [id, v] : versions_) v.hidden = false;
        if (creation_ == Creation::RefusedDuplicate) {
            return refuse(409, "ENTITY_ERROR.ATTRIBUTE.INVALID.DUPLICATE", "versionString is already used");
        }
        return refuse(409, "STATE_ERROR.CANNOT_CREATE", "a version cannot be created now");
    }
    // The new version starts in PREPARE_FOR_SUBMISSION and gets one localization per configured
    // locale, in order.
    std::string id = add_version_locked(*app_id, *version, "PREPARE_FOR_SUBMISSION");
    for (const auto& locale : new_version_locales_) add_localization_locked(id, locale);
    return Reply::json(201, json{{"data", {{"type", "appStoreVersions"}, {"id", id}}}}.dump());
}

// Localizations are listed in creation order, stopping at the limit.
Reply FakeAppStore::list_localizations(const RecordedRequest& request, const std::string& version_id) {
    auto query = parse_query(request.query);
    const auto limit = query ? limit_of(*query) : std::nullopt;
    if (!query || !has_keys(*query, {"fields[appStoreVersionLocalizations]", "limit"}) ||
        (*query)["fields[appStoreVersionLocalizations]"] != "locale" || !limit) {
        return refuse(400, "PARAMETER_ERROR.INVALID", "unexpected query: " + request.query);
    }
    auto version = versions_.find(version_id);
    if (version == versions_.end()) return refuse(404, "NOT_FOUND", "no version " + version_id);
    json data = json::array();
    for (const auto& id : version->second.localizations) {
        if (static_cast<int>(data.size()) == *limit) break;
        data.push_back({{"type", "appStoreVersionLocalizations"},
                        {"id", id},
                        {"attributes", {{"locale", localizations_.at(id).locale}}}});
    }
    return Reply::json(200, json{{"data", data}}.dump());
}

// An unknown localization gives 404 before the body is read. The body id must equal the path id. A
// refused localization is checked only after validation, so a malformed body still gets 422 for
// it.
Reply FakeAppStore::set_name(const RecordedRequest& request, const std::string& localization_id) {
    const json body = parse_body(request);
    auto loc = localizations_.find(localization_id);
    if (loc == localizations_.end()) return refuse(404, "NOT_FOUND", "no localization " + localization_id);
    const auto name = text_at(body, {"data", "attributes", "name"});
    if (!is_json_request(request) || text_at(body, {"data", "type"}) != "appStoreVersionLocalizations" ||
        text_at(body, {"data", "id"}) != localization_id || !name) {
        return refuse(422, "ENTITY_ERROR", "malformed localization update");
    }
    if (refused_names_.count(localization_id)) {
        return refuse(409, "ENTITY_ERROR.ATTRIBUTE.INVALID", "name cannot be changed in this state");
    }
    loc->second.name = *name;
    return Reply::json(200, json{{"data", {{"type", "appStoreVersionLocalizations"}, {"id", localization_id}}}}.dump());
}

Reply FakeAppStore::list_sets(const RecordedRequest& request, const std::string& localization_id) {
    auto query = parse_query(request.query);
    const auto limit = query ? limit_of(*query) : std::nullopt;
    if (!query || !has_keys(*query, {"fields[appScreenshotSets]", "limit"}) ||
        (*query)["fields[appScreenshotSets]"] != "screenshotDisplayType" || !limit) {
        return refuse(400, "PARAMETER_ERROR.INVALID", "unexpected query: " + request.query);
    }
    auto loc = localizations_.find(localization_id);
    if (loc == localizations_.end()) return refuse(404, "NOT_FOUND", "no localization " + localization_id);
    json data = json::array();
    for (const auto& id : loc->second.sets) {
        data.push_back({{"type", "appScreenshotSets"},
                        {"id", id},
                        {"attributes", {{"screenshotDisplayType", sets_.at(id).display_type}}}});
    }
    return Reply::json(200, json{{"data", data}}.dump());
}

// refuse_sets_ applies to every localization. A second set with the same display type on one
// localization gets 409, not a second id.
Reply FakeAppStore::create_set(const RecordedRequest& request) {
    const json body = parse_body(request);
    const auto loc_id = text_at(body, {"data", "relationships", "appStoreVersionLocalization", "data", "id"});
    const auto type = text_at(body, {"data", "attributes", "screenshotDisplayType"});
    if (!is_json_request(request) || text_at(body, {"data", "type"}) != "appScreenshotSets" || !type || !loc_id ||
        text_at(body, {"data", "relationships", "appStoreVersionLocalization", "data", "type"}) !=
            "appStoreVersionLocalizations" ||
        !localizations_.count(*loc_id)) {
        return refuse(422, "ENTITY_ERROR", "malformed screenshot set creation");
    }
    if (refuse_sets_) return refuse(409, "STATE_ERROR", "the localization cannot be edited");
    for (const auto& id : localizations_.at(*loc_id).sets) {
        if (sets_.at(id).display_type == *type) return refuse(409, "ENTITY_ERROR.DUPLICATE", "the set exists");
    }
    std::string id = next_id("set");
    sets_[id] = Set{*loc_id, *type, {}};
    localizations_.at(*loc_id).sets.push_back(id);
    return Reply::json(201, json{{"data", {{"type", "appScreenshotSets"}, {"id", id}}}}.dump());
}

// Shots are listed in set order, stopping at the limit; deleting a shot removes it from that
// order.
Reply FakeAppStore::list_shots(const RecordedRequest& request, const std::string& set_id) {
    auto query = parse_query(request.query);
    const auto limit = query ? limit_of(*query) : std::nullopt;
    if (!query || !has_keys(*query, {"fields[appScreenshots]", "limit"}) ||
        (*query)["fields[appScreenshots]"] != "fileName" || !limit) {
        return refuse(400, "PARAMETER_ERROR.INVALID", "unexpected query: " + request.query);
    }
    auto set = sets_.find(set_id);
    if (set == sets_.end()) return refuse(404, "NOT_FOUND", "no set " + set_id);
    json data = json::array();
    for (const auto& id : set->second.shots) {
        if (static_cast<int>(data.size()) == *limit) break;
        data.push_back(
            {{"type", "appScreenshots"}, {"id", id}, {"attributes", {{"fileName", shots_.at(id).file_name}}}});
    }
    return Reply::json(200, json{{"data", data}}.dump());
}

// Removes the id from its set's list and then erases the shot, answering 204 with an empty body.
Reply FakeAppStore::delete_shot(const std::string& shot_id) {
    auto shot = shots_.find(shot_id);
    if (shot == shots_.end()) return refuse(404, "NOT_FOUND", "no screenshot " + shot_id);
    auto& list = sets_.at(shot->second.set_id).shots;
    list.erase(std::remove(list.begin(), list.end(), shot_id), list.end());
    shots_.erase(shot);
    return Reply::text(204, "", "");
}

// fileSize must be a non-negative integer above zero; nlohmann stores negative numbers as signed,
// so they fail is_number_unsigned. Any failure gives 422 before the reservation counter moves.
Reply FakeAppStore::reserve(const RecordedRequest& request) {
    const json body = parse_body(request);
    const auto set_id = text_at(body, {"data", "relationships", "appScreenshotSet", "data", "id"});
    const auto file_name = text_at(body, {"data", "attributes", "fileName"});
    const json* size = at(body, {"data", "attributes", "fileSize"});
    if (!is_json_request(request) || text_at(body, {"data", "type"}) != "appScreenshots" || !file_name ||
        file_name->empty() || !size || !size->is_number_unsigned() || size->get<std::uint64_t>() == 0 || !set_id ||
        text_at(body, {"data", "relationships", "appScreenshotSet", "data", "type"}) != "appScreenshotSets" ||
        !sets_.count(*set_id)) {
        return refuse(422, "ENTITY_ERROR", "malformed reservation");
    }
    // Only valid reservations are counted, starting from 1, which is the numbering that fail_part
    // and refuse_commit expect.
    const int reservation = ++reservations_;
    std::string id = next_id("shot");
    // The upload key in part URLs is "u" plus the reservation number, separate from the shot id.
    // upload_keys_ maps it back to the shot.
    const std::string key = "u" + std::to_string(reservation);
    Shot shot;
    shot.set_id = *set_id;
    shot.file_name = *file_name;
    shot.file_size = size->get<std::uint64_t>();
    shot.state = "AWAITING_UPLOAD";
    // The bytes are filled with zeros up front, so upload_part can replace any part at its offset
    // in any order.
    shot.bytes.assign(shot.file_size, '\0');
    shot.reservation = reservation;
    // Never more parts than bytes, so every part has length of at least 1. For example,
    // part_count_=2 with a 1-byte file gives a single part.
    const std::uint64_t count = std::min<std::uint64_t>(static_cast<std::uint64_t>(part_count_), shot.file_size);
    json operations = json::array();
    for (std::uint64_t i = 0; i < count; ++i) {
        Part part;
        // Parts share size/count bytes each and the last one takes the remainder. For example, 10
        // bytes in 3 parts gives offsets 0, 3, 6 and lengths 3, 3, 4.
        part.offset = shot.file_size / count * i;
        part.length = i + 1 == count ? shot.file_size - part.offset : shot.file_size / count;
        part.key = "key-" + std::to_string(reservation) + "-" + std::to_string(i);
        std::string url = server_.url("/upload/" + key + "/" + std::to_string(i));
        auto failure = part_failures_.find({reservation, static_cast<int>(i)});
        // Unreachable uses the URL that refused_url builds and NotHttp uses a file: URL.
        // ServerError keeps the normal URL and is answered in upload_part.
        if (failure != part_failures_.end() && failure->second == PartFailure::Unreachable) {
            url = refused_url("/upload/" + key + "/" + std::to_string(i));
        } else if (failure != part_failures_.end() && failure->second == PartFailure::NotHttp) {
            url = "file:///etc/passwd";
        }
        operations.push_back({{"method", "PUT"},
                              {"url", url},
                              {"offset", part.offset},
                              {"length", part.length},
                              {"requestHeaders", json::array({{{"name", "Content-Type"}, {"value", "image/png"}},
                                                              {{"name", "X-Upload-Key"}, {"value", part.key}}})}});
        shot.parts.push_back(part);
    }
    shots_[id] = shot;
    sets_.at(*set_id).shots.push_back(id);
    upload_keys_[key] = id;
    json answer = {{"data",
                    {{"type", "appScreenshots"},
                     {"id", id},
                     {"attributes",
                      {{"fileName", *file_name},
                       {"fileSize", shot.file_size},
                       {"uploadOperations", operations},
                       {"assetDeliveryState", {{"state", "AWAITING_UPLOAD"}}}}}}}};
    return Reply::json(201, answer.dump());
}

// Errors come back as XML text, unlike the JSON API errors, and are recorded as "part: " plus the
// code. The checks run in order: unknown key, bad index, injected 500, Authorization present,
// header mismatch, wrong length.
Reply FakeAppStore::upload_part(const RecordedRequest& request, const std::string& upload_key,
                                const std::string& part) {
    auto refuse_part = [this](int status, const std::string& why) {
        refusals_.push_back("part: " + why);
        return Reply::text(status, "<Error><Code>" + why + "</Code></Error>", "application/xml");
    };
    auto key = upload_keys_.find(upload_key);
    if (key == upload_keys_.end()) return refuse_part(404, "NoSuchUpload");
    Shot& shot = shots_.at(key->second);
    std::size_t index = 0;
    try {
        // A value with no leading number makes std::stoul throw, which is answered as NoSuchPart.
        index = std::stoul(part);
    } catch (...) {
        return refuse_part(404, "NoSuchPart");
    }
    if (index >= shot.parts.size()) return refuse_part(404, "NoSuchPart");
    Part& p = shot.parts[index];
    auto failure = part_failures_.find({shot.reservation, static_cast<int>(index)});
    if (failure != part_failures_.end() && failure->second == PartFailure::ServerError) {
        return refuse_part(500, "InternalError");
    }
    if (request.header("Authorization")) return refuse_part(400, "UnexpectedCredentials");
    // request.header gives an optional, so a missing header compares unequal and counts as a
    // mismatch.
    if (request.header("Content-Type") != "image/png" || request.header("X-Upload-Key") != p.key) {
        return refuse_part(403, "SignatureDoesNotMatch");
    }
    if (request.body.size() != p.length) return refuse_part(400, "IncompleteBody");
    // A repeated upload of the same part overwrites the earlier bytes and leaves the part marked
    // received.
    shot.bytes.replace(p.offset, p.length, request.body);
    p.received = true;
    return Reply::text(200, "", "");
}

// Requires the body to set uploaded to true for the same id as the path. After that, every part
// must be received, or the answer is 409.
Reply FakeAppStore::commit(const RecordedRequest& request, const std::string& shot_id) {
    auto shot = shots_.find(shot_id);
    if (shot == shots_.end()) return refuse(404, "NOT_FOUND", "no screenshot " + shot_id);
    const json body = parse_body(request);
    const json* uploaded = at(body, {"data", "attributes", "uploaded"});
    if (!is_json_request(request) || text_at(body, {"data", "type"}) != "appScreenshots" ||
        text_at(body, {"data", "id"}) != shot_id || !uploaded || *uploaded != true) {
        return refuse(422, "ENTITY_ERROR", "malformed commit");
    }
    const auto& parts = shot->second.parts;
    if (!std::all_of(parts.begin(), parts.end(), [](const Part& p) { return p.received; })) {
        return refuse(409, "STATE_ERROR", "the upload is not complete");
    }
    if (refused_commits_.count(shot->second.reservation)) {
        // Quotes the credentials back, as a careless server might.
        return refuse(409, "STATE_ERROR.SCREENSHOT_UPLOAD_FAILED",
                      "the asset could not be processed (" + request.header("Authorization").value_or("") + ")");
    }
    // The state is judged from the assembled bytes. A non-PNG upload still gets 200 but becomes
    // FAILED, which tests see through screenshots().
    shot->second.state = shot->second.bytes.starts_with(PNG_SIGNATURE) ? "COMPLETE" : "FAILED";
    return Reply::json(200, json{{"data", {{"type", "appScreenshots"}, {"id", shot_id}}}}.dump());
}

}  // namespace kv::testing
