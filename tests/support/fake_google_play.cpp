/*
 * Serves a fake Google Play over HTTPS for tests: every request goes through handle, which issues
 * access tokens at /token after checking a signed JWT assertion and requires one of those tokens
 * on every other path. An edit is a snapshot of an app's live listing images keyed by (locale,
 * type). Uploads and listing deletes change only the edit's copy, commit replaces the app's live
 * listing with it, and deleting the edit discards it. The refuse_* and disable_api setters arm
 * failures that later requests meet, and the getters report counters and logs, all behind mutex_.
 */
#include "support/fake_google_play.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <random>

#include "support/jwt_check.hpp"
#include "support/store_wire.hpp"
#include "support/test_tls.hpp"

namespace kv::testing {
namespace {

using nlohmann::json;

constexpr std::string_view JWT_BEARER = "urn:ietf:params:oauth:grant-type:jwt-bearer";

// Splits an urlencoded body on '&' and each pair on its first '=', decoding both sides; a pair
// with no '=' is skipped and a repeated name keeps its last value, so "a=1&b&a=2" gives {a: "2"}.
std::map<std::string, std::string> form_fields(std::string_view body) {
    std::map<std::string, std::string> out;
    while (!body.empty()) {
        auto end = body.find('&');
        std::string_view pair = body.substr(0, end);
        auto eq = pair.find('=');
        if (eq != std::string_view::npos)
            out[percent_decode(pair.substr(0, eq), true)] = percent_decode(pair.substr(eq + 1), true);
        if (end == std::string_view::npos) break;
        body.remove_prefix(end + 1);
    }
    return out;
}

// The API takes an image type by its enum name or its JSON name.
std::optional<std::string> image_type(const std::string& text) {
    if (text == "PHONE_SCREENSHOTS" || text == "phoneScreenshots") return "PHONE_SCREENSHOTS";
    if (text == "FEATURE_GRAPHIC" || text == "featureGraphic") return "FEATURE_GRAPHIC";
    return std::nullopt;
}

// Returns the prefix plus 40 characters from a 64-character alphabet; the generator is seeded once
// per process.
std::string random_token(const char* prefix) {
    static std::mt19937_64 rng{std::random_device{}()};
    static const char ALPHABET[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";
    std::string out = prefix;
    for (int i = 0; i < 40; ++i) out.push_back(ALPHABET[rng() % 64]);
    return out;
}

}  // namespace

// Every request reaches handle through on_any, though a divert set on server() is still asked
// first.
FakeGooglePlay::FakeGooglePlay(Config config) : config_(std::move(config)), server_(test_certificate().tls()) {
    server_.on_any([this](const RecordedRequest& request) { return handle(request); });
}

// Creates an empty live listing; adding a package twice leaves its images as they are.
void FakeGooglePlay::add_app(std::string package) {
    std::lock_guard lock(mutex_);
    live_[std::move(package)];
}

// Throws std::out_of_range unless add_app was called for the package first; replaces that (locale,
// type) list whole.
void FakeGooglePlay::set_live_images(const std::string& package, const std::string& locale, const std::string& type,
                                     std::vector<std::string> images) {
    std::lock_guard lock(mutex_);
    live_.at(package)[{locale, type}] = std::move(images);
}

// nth counts upload POSTs from 1 across all edits; a second call for the same nth replaces the
// first.
void FakeGooglePlay::refuse_upload(int nth, int status, std::string body) {
    std::lock_guard lock(mutex_);
    refused_uploads_[nth] = {status, std::move(body)};
}

// Stays armed for every later commit, and a refused commit leaves the edit open.
void FakeGooglePlay::refuse_commit(int status, std::string body) {
    std::lock_guard lock(mutex_);
    refused_commit_ = {status, std::move(body)};
}

void FakeGooglePlay::refuse_listing_deletes(int status) {
    std::lock_guard lock(mutex_);
    refused_deletes_ = status;
}

// Only edit creation answers 403 with SERVICE_DISABLED details carrying this URL; other routes
// keep working.
void FakeGooglePlay::disable_api(std::string activation_url) {
    std::lock_guard lock(mutex_);
    activation_url_ = std::move(activation_url);
}

void FakeGooglePlay::refuse_grants() {
    std::lock_guard lock(mutex_);
    refuse_grants_ = true;
}

std::vector<std::string> FakeGooglePlay::live_images(const std::string& package, const std::string& locale,
                                                     const std::string& type) const {
    std::lock_guard lock(mutex_);
    const auto& listing = live_.at(package);
    auto it = listing.find({locale, type});
    return it == listing.end() ? std::vector<std::string>{} : it->second;
}

std::size_t FakeGooglePlay::open_edits() const {
    std::lock_guard lock(mutex_);
    return edits_.size();
}

// Counts every edit ever created; unlike open_edits it does not drop when edits are committed or
// deleted.
std::size_t FakeGooglePlay::edits_created() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(edit_counter_);
}

std::size_t FakeGooglePlay::edits_deleted() const {
    std::lock_guard lock(mutex_);
    return deleted_;
}

std::size_t FakeGooglePlay::commits() const {
    std::lock_guard lock(mutex_);
    return commits_;
}

std::vector<std::string> FakeGooglePlay::assertions_seen() const {
    std::lock_guard lock(mutex_);
    return assertions_;
}

std::vector<std::string> FakeGooglePlay::access_tokens_issued() const {
    std::lock_guard lock(mutex_);
    return access_tokens_;
}

std::vector<std::string> FakeGooglePlay::refusals() const {
    std::lock_guard lock(mutex_);
    return refusals_;
}

// Caller must hold mutex_, as handle does. Logs the message, then answers with an error body of
// code, message and status name.
Reply FakeGooglePlay::refuse(int status, std::string status_name, std::string message) {
    refusals_.push_back(message);
    json body = {{"error", {{"code", status}, {"message", message}, {"status", status_name}}}};
    return Reply::json(status, body.dump());
}

// Expects "Bearer " followed by exactly one of the tokens issued by token(); issued tokens never
// expire here.
std::optional<std::string> FakeGooglePlay::bearer_problem(const RecordedRequest& request) const {
    auto header = request.header("Authorization");
    if (!header || !header->starts_with("Bearer ")) return "no bearer token";
    if (std::find(access_tokens_.begin(), access_tokens_.end(), header->substr(7)) == access_tokens_.end()) {
        return "unknown access token";
    }
    return std::nullopt;
}

// Checks, in order, the form content type, the grant type, the refuse_grants switch, the RS256
// signature, then header typ and the iss, scope, aud and time claims; the first failure answers
// 400 invalid_grant and logs "grant: " plus its description.
Reply FakeGooglePlay::token(const RecordedRequest& request) {
    auto grant_error = [this](std::string description) {
        refusals_.push_back("grant: " + description);
        return Reply::json(400, json{{"error", "invalid_grant"}, {"error_description", description}}.dump());
    };
    // An exact match, so a missing content type, or one with a charset parameter, is refused.
    if (request.header("Content-Type") != "application/x-www-form-urlencoded") {
        return grant_error("not a form");
    }
    auto fields = form_fields(request.body);
    if (fields["grant_type"] != JWT_BEARER) return grant_error("unsupported grant type");
    const std::string& assertion = fields["assertion"];
    // Recorded before it is checked, so assertions_seen includes assertions that are refused
    // later.
    assertions_.push_back(assertion);
    if (refuse_grants_) {
        // Quotes the assertion back, as a careless server might.
        refusals_.emplace_back("grant refused");
        return Reply::json(
            400, json{{"error", "invalid_grant"}, {"error_description", "account not found"}, {"assertion", assertion}}
                     .dump());
    }
    auto checked = check_jwt(assertion, config_.public_key_pem, "RS256");
    if (!checked) return grant_error("Invalid JWT Signature.");
    const json& c = checked->claims;
    if (checked->header.value("typ", "") != "JWT") return grant_error("header");
    if (c.value("iss", "") != config_.client_email) return grant_error("Invalid email or User ID");
    if (c.value("scope", "") != config_.scope) return grant_error("Invalid scope");
    // The audience must be this fake's own token URL, port included.
    if (c.value("aud", "") != token_url()) return grant_error("Invalid JWT audience");
    if (!c.contains("iat") || !c.contains("exp") || !c["iat"].is_number_integer() || !c["exp"].is_number_integer()) {
        return grant_error("times");
    }
    const std::int64_t iat = c["iat"].get<std::int64_t>(), exp = c["exp"].get<std::int64_t>();
    const std::int64_t now = config_.now();
    // With now = 1000: iat 1000 and exp 4600 pass (lifetime 3600); exp 4601 fails, as does iat
    // 1061 (over 60 s ahead) or exp 1000 (not after now).
    if (exp - iat > 3600 || iat > now + 60 || exp <= now) {
        return grant_error("Invalid JWT: Token must be a short-lived token and in a reasonable timeframe.");
    }
    std::string access = random_token("ya29.");
    access_tokens_.push_back(access);
    return Reply::json(200, json{{"access_token", access}, {"expires_in", 3599}, {"token_type", "Bearer"}}.dump());
}

// The lock is held across the whole request, so getters wait for a request in progress. Routes are
// matched on raw path segments: an "upload" prefix is stripped and flagged,
// androidpublisher/v3/applications/{package}/edits... is required, then segment count, method and
// the upload flag pick edit creation, commit, edit deletion, or listing delete and upload.
std::optional<Reply> FakeGooglePlay::handle(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    const std::string& m = request.method;
    if (request.path == "/token" && m == "POST") return token(request);
    // Every route but /token needs a valid token, even one that would then be 404.
    if (auto problem = bearer_problem(request)) {
        return refuse(401, "UNAUTHENTICATED", "Request had invalid authentication credentials: " + *problem);
    }
    auto raw = raw_path_segments(request.path);  // decoded where read
    const bool upload = !raw.empty() && raw[0] == "upload";
    if (upload) raw.erase(raw.begin());
    // The fifth segment only has to start with "edits" here; exact "edits" is required further
    // down.
    if (raw.size() < 5 || raw[0] != "androidpublisher" || raw[1] != "v3" || raw[2] != "applications" ||
        raw[4].rfind("edits", 0) != 0) {
        return refuse(404, "NOT_FOUND", "no such resource: " + request.path);
    }
    const std::string package = percent_decode(raw[3]);

    // The disabled-API answer comes before any check of the body or the package.
    if (raw.size() == 5 && raw[4] == "edits" && m == "POST" && !upload) {
        if (activation_url_) {
            refusals_.emplace_back("api disabled");
            json body = {{"error",
                          {{"code", 403},
                           {"message",
                            "Google Play Android Developer API has not been used in project 1 before or "
                            "it is disabled."},
                           {"status", "PERMISSION_DENIED"},
                           {"details", json::array({{{"@type", "type.googleapis.com/google.rpc.Help"}},
                                                    {{"@type", "type.googleapis.com/google.rpc.ErrorInfo"},
                                                     {"reason", "SERVICE_DISABLED"},
                                                     {"metadata", {{"activationUrl", *activation_url_}}}}})}}}};
            return Reply::json(403, body.dump());
        }
        if (request.header("Content-Type") != "application/json" ||
            !json::parse(request.body, nullptr, false).is_object()) {
            return refuse(400, "INVALID_ARGUMENT", "Invalid JSON payload received.");
        }
        if (!live_.count(package)) return refuse(404, "NOT_FOUND", "Package not found: " + package + ".");
        // Ids start at "1001" and grow with edit_counter_; the edit copies the live listing as it
        // is now, so later live changes do not reach it.
        std::string id = std::to_string(1000 + ++edit_counter_);
        edits_[id] = Edit{package, live_.at(package)};
        return Reply::json(200, json{{"id", id}, {"expiryTimeSeconds", "1999999999"}}.dump());
    }
    if (raw.size() < 6 || raw[4] != "edits") return refuse(404, "NOT_FOUND", "no such resource: " + request.path);

    std::string edit_segment = raw[5];
    // ":commit" is matched on the raw segment and only when it ends the path; "1001:commit" gives
    // edit id "1001" after its 7 characters are dropped.
    const bool commit = raw.size() == 6 && edit_segment.ends_with(":commit");
    if (commit) edit_segment.resize(edit_segment.size() - 7);
    const std::string edit_id = percent_decode(edit_segment);
    auto edit = edits_.find(edit_id);
    // An edit opened for one package is not found under another.
    if (edit == edits_.end() || edit->second.package != package) {
        return refuse(404, "NOT_FOUND", "This Edit has been deleted or does not exist: " + edit_id);
    }

    if (commit && m == "POST" && !upload) {
        if (refused_commit_) {
            refusals_.emplace_back("commit");
            return Reply::json(refused_commit_->first, refused_commit_->second);
        }
        // Replaces the package's whole live listing, so of two edits committed in turn, the last
        // one's snapshot wins.
        live_[package] = edit->second.staged;
        edits_.erase(edit);
        ++commits_;
        return Reply::json(200, json{{"id", edit_id}}.dump());
    }
    if (raw.size() == 6 && m == "DELETE" && !upload) {
        edits_.erase(edit);
        ++deleted_;
        return Reply::text(204, "", "");
    }
    if (raw.size() == 9 && raw[6] == "listings") {
        const std::string locale = percent_decode(raw[7]);
        auto type = image_type(percent_decode(raw[8]));
        if (!type) return refuse(400, "INVALID_ARGUMENT", "Invalid value at 'image_type'");
        // Looked up with operator[], so the (locale, type) entry is created empty even when the
        // request is then refused.
        auto& images = edit->second.staged[{locale, *type}];
        if (m == "DELETE" && !upload) {
            if (refused_deletes_) return refuse(*refused_deletes_, "FAILED_PRECONDITION", "listing images are locked");
            json deleted = json::array();
            // Ids are positions from "0": three staged images give "0", "1", "2".
            for (std::size_t i = 0; i < images.size(); ++i) deleted.push_back({{"id", std::to_string(i)}});
            images.clear();
            return Reply::json(200, json{{"deleted", deleted}}.dump());
        }
        if (m == "POST" && upload) {
            // Numbered before validation, so a malformed upload still uses up a number for
            // refuse_upload.
            const int nth = ++uploads_;
            if (request.query != "uploadType=media") return refuse(400, "INVALID_ARGUMENT", "uploadType must be media");
            if (request.header("Content-Type") != "image/png") {
                return refuse(400, "INVALID_ARGUMENT", "Unsupported content type");
            }
            if (!request.body.starts_with(PNG_SIGNATURE)) {
                return refuse(400, "INVALID_ARGUMENT", "The image could not be decoded.");
            }
            if (auto refused = refused_uploads_.find(nth); refused != refused_uploads_.end()) {
                refusals_.push_back("upload " + std::to_string(nth));
                std::string body = refused->second.second;
                // Only the first "$AUTH" is replaced; a missing header puts nothing in its place.
                if (auto at = body.find("$AUTH"); at != std::string::npos) {
                    body.replace(at, 5, request.header("Authorization").value_or(""));
                }
                return Reply::json(refused->second.first, body);
            }
            images.push_back(request.body);
            // The id is the new count of images for that (locale, type), starting at "1"; a
            // refused upload stages nothing.
            return Reply::json(200,
                               json{{"image", {{"id", std::to_string(images.size())}, {"url", "https://img"}}}}.dump());
        }
    }
    // Any other combination, such as GET on a listing or PUT on an edit.
    return refuse(404, "NOT_FOUND", "no such resource: " + m + " " + request.path);
}

}  // namespace kv::testing
