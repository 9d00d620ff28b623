#pragma once

// A small Google Play on 127.0.0.1 over HTTPS: the OAuth 2.0 token endpoint
// (JWT-bearer grant, the RS256 assertion checked with the service account's
// public key: iss, scope, aud, lifetime, expiry) and the Android Publisher
// edits API. An edit holds staged listing images until it is committed,
// which makes them live; deleting it drops them. Uploads must be
// uploadType=media with image/png bytes that are a PNG.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "support/fake_app_store.hpp"
#include "support/fake_server.hpp"

namespace kv::testing {

class FakeGooglePlay {
public:
    struct Config {
        std::string client_email;
        std::string public_key_pem;
        std::string scope = "https://www.googleapis.com/auth/androidpublisher";
        UnixClock now = &real_unix_now;
    };

    explicit FakeGooglePlay(Config config);
    FakeGooglePlay(const FakeGooglePlay&) = delete;
    FakeGooglePlay& operator=(const FakeGooglePlay&) = delete;

    std::string base_url() const { return server_.base_url(); }
    std::string token_url() const { return server_.url("/token"); }
    FakeServer& server() { return server_; }

    void add_app(std::string package);
    void set_live_images(const std::string& package, const std::string& locale, const std::string& type,
                         std::vector<std::string> images);

    // Failures: the nth upload of the run (from 1) answered with this status and
    // body, "$AUTH" in it replaced by the request's Authorization header.
    void refuse_upload(int nth, int status, std::string body);
    void refuse_commit(int status, std::string body);
    void refuse_listing_deletes(int status);
    void disable_api(std::string activation_url);
    // The token endpoint answers without an access token, as after a rejected
    // grant, quoting the assertion back.
    void refuse_grants();

    std::vector<std::string> live_images(const std::string& package, const std::string& locale,
                                         const std::string& type) const;
    std::size_t open_edits() const;
    std::size_t edits_created() const;
    std::size_t edits_deleted() const;
    std::size_t commits() const;
    std::vector<std::string> assertions_seen() const;
    std::vector<std::string> access_tokens_issued() const;
    std::vector<std::string> refusals() const;
    std::vector<RecordedRequest> requests() const { return server_.requests(); }

private:
    using Listing = std::map<std::pair<std::string, std::string>, std::vector<std::string>>;  // (locale, type)
    struct Edit {
        std::string package;
        Listing staged;
    };

    std::optional<Reply> handle(const RecordedRequest& request);
    Reply token(const RecordedRequest& request);
    Reply refuse(int status, std::string status_name, std::string message);
    std::optional<std::string> bearer_problem(const RecordedRequest& request) const;

    Config config_;
    FakeServer server_;

    mutable std::mutex mutex_;
    std::map<std::string, Listing> live_;
    std::map<std::string, Edit> edits_;
    int edit_counter_ = 0;
    std::size_t deleted_ = 0;
    std::size_t commits_ = 0;
    int uploads_ = 0;
    std::map<int, std::pair<int, std::string>> refused_uploads_;
    std::optional<std::pair<int, std::string>> refused_commit_;
    std::optional<int> refused_deletes_;
    std::optional<std::string> activation_url_;
    bool refuse_grants_ = false;
    std::vector<std::string> assertions_;
    std::vector<std::string> access_tokens_;
    std::vector<std::string> refusals_;
};

}  // namespace kv::testing
