#pragma once

// Where the uploads send their requests. The program uses the services'
// published addresses; tests point every one at a loopback fake.

#include <chrono>
#include <string>

#include "http/options.hpp"
#include "release/store_addresses.hpp"

namespace kv::release {

using UploadClock = std::chrono::system_clock::time_point (*)();

inline std::chrono::system_clock::time_point system_now() { return std::chrono::system_clock::now(); }

struct StoreEndpoints {
    std::string app_store_connect{APP_STORE_CONNECT_BASE_URL};
    std::string google_token{GOOGLE_TOKEN_ENDPOINT};
    std::string android_publisher{ANDROID_PUBLISHER_BASE_URL};
    std::string play_console{GOOGLE_PLAY_CONSOLE_URL};
    // Certificates trusted in place of the system's (tests); empty in the program.
    std::string ca_file;
    // The time tokens are signed with.
    UploadClock now = &system_now;

    bool operator==(const StoreEndpoints&) const = default;
};

// Options for every request of one run: no shared connection, the owner's stop.
inline http::Options upload_http_options(const StoreEndpoints& endpoints, http::Options owned) {
    owned.ca_file = endpoints.ca_file;
    return owned;
}

}  // namespace kv::release
