#pragma once

// A small App Store Connect on 127.0.0.1 over HTTPS: apps, versions with
// their states, localizations, screenshot sets and screenshots, and the asset
// protocol (reserve, parts, commit). It checks what the real service checks:
// the ES256 bearer token against the public key (kid, iss, aud, lifetime,
// expiry), the exact queries, the bodies, every part's length, offset and
// headers, and that a commit comes after all parts.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/fake_server.hpp"

namespace kv::testing {

using UnixClock = std::int64_t (*)();
std::int64_t real_unix_now();

class FakeAppStore {
public:
    struct Config {
        std::string key_id;
        std::string issuer_id;
        std::string public_key_pem;
        UnixClock now = &real_unix_now;
    };

    explicit FakeAppStore(Config config);
    FakeAppStore(const FakeAppStore&) = delete;
    FakeAppStore& operator=(const FakeAppStore&) = delete;

    std::string base_url() const { return server_.base_url(); }
    FakeServer& server() { return server_; }

    // What the store holds before a run. Ids handed out begin with the prefix.
    void set_id_prefix(std::string prefix);
    std::string add_app(std::string bundle_id);
    // Versions list newest (last added) first.
    std::string add_version(const std::string& app_id, std::string version_string, std::string state);
    std::string add_localization(const std::string& version_id, std::string locale);
    std::string add_screenshot_set(const std::string& localization_id, std::string display_type);
    std::string add_screenshot(const std::string& set_id, std::string file_name, std::string bytes);

    enum class Creation { Allowed, RefusedDuplicate, RefusedOther };
    // New versions get a localization for each of these locales.
    void set_version_creation(Creation creation, std::vector<std::string> new_version_locales = {"en-US"});
    // Listed only after a creation was refused, as when another client made it meanwhile.
    void hide_version_until_refusal(const std::string& version_id);
    void refuse_name(const std::string& localization_id);
    void refuse_set_creation();

    // Reservations split a file into this many parts (fewer for a tiny file).
    void set_part_count(int parts);
    enum class PartFailure { ServerError, Unreachable, NotHttp };
    // `reservation` counts the run's reservations from 1; `part` from 0.
    void fail_part(int reservation, int part, PartFailure how);
    // Answered with 409 and a body that quotes the request's Authorization header.
    void refuse_commit(int reservation);

    struct Screenshot {
        std::string id;
        std::string file_name;
        std::string state;  // "AWAITING_UPLOAD", "COMPLETE" or "FAILED" (not a PNG)
        std::string bytes;  // as assembled from the parts
    };
    std::vector<Screenshot> screenshots(const std::string& localization_id, const std::string& display_type) const;
    std::vector<std::string> set_types(const std::string& localization_id) const;
    std::string localization_name(const std::string& localization_id) const;
    std::vector<std::string> version_strings(const std::string& app_id) const;
    std::vector<std::string> localization_ids(const std::string& version_id) const;
    // Every bearer token that reached it, first use order, and why requests were refused.
    std::vector<std::string> tokens_seen() const;
    std::vector<std::string> refusals() const;
    std::vector<RecordedRequest> requests() const { return server_.requests(); }

private:
    struct Part {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        std::string key;  // the value of the header it must carry
        bool received = false;
    };
    struct Shot {
        std::string set_id;
        std::string file_name;
        std::uint64_t file_size = 0;
        std::string state;
        std::string bytes;
        std::vector<Part> parts;
        int reservation = 0;
    };
    struct Set {
        std::string localization_id;
        std::string display_type;
        std::vector<std::string> shots;
    };
    struct Localization {
        std::string version_id;
        std::string locale;
        std::string name;
        std::vector<std::string> sets;
    };
    struct Version {
        std::string app_id;
        std::string version_string;
        std::string state;
        std::vector<std::string> localizations;
        bool hidden = false;
    };
    struct App {
        std::string bundle_id;
        std::vector<std::string> versions;  // oldest first
    };

    std::optional<Reply> handle(const RecordedRequest& request);
    std::optional<Reply> check_token(const RecordedRequest& request);
    Reply refuse(int status, std::string code, std::string detail);
    std::string next_id(const char* kind);
    std::string add_version_locked(const std::string& app_id, std::string version_string, std::string state);
    std::string add_localization_locked(const std::string& version_id, std::string locale);

    Reply list_apps(const RecordedRequest& request);
    Reply list_versions(const RecordedRequest& request, const std::string& app_id);
    Reply create_version(const RecordedRequest& request);
    Reply list_localizations(const RecordedRequest& request, const std::string& version_id);
    Reply set_name(const RecordedRequest& request, const std::string& localization_id);
    Reply list_sets(const RecordedRequest& request, const std::string& localization_id);
    Reply create_set(const RecordedRequest& request);
    Reply list_shots(const RecordedRequest& request, const std::string& set_id);
    Reply delete_shot(const std::string& shot_id);
    Reply reserve(const RecordedRequest& request);
    Reply commit(const RecordedRequest& request, const std::string& shot_id);
    Reply upload_part(const RecordedRequest& request, const std::string& upload_key, const std::string& part);

    Config config_;
    FakeServer server_;

    mutable std::mutex mutex_;
    std::string prefix_;
    int counter_ = 0;
    int reservations_ = 0;
    int part_count_ = 2;
    Creation creation_ = Creation::Allowed;
    std::vector<std::string> new_version_locales_{"en-US"};
    std::set<std::string> refused_names_;
    bool refuse_sets_ = false;
    std::map<std::pair<int, int>, PartFailure> part_failures_;
    std::set<int> refused_commits_;
    std::map<std::string, App> apps_;
    std::vector<std::string> app_order_;
    std::map<std::string, Version> versions_;
    std::map<std::string, Localization> localizations_;
    std::map<std::string, Set> sets_;
    std::map<std::string, Shot> shots_;
    std::map<std::string, std::string> upload_keys_;  // upload key to screenshot id
    std::vector<std::string> tokens_;
    std::vector<std::string> refusals_;
};

}  // namespace kv::testing
