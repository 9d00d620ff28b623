#pragma once

#include <string_view>

namespace kv::release {

// The services' published addresses. Callers pass them on as parameters, so tests
// can point every exchange at a loopback server instead.
inline constexpr std::string_view APP_STORE_CONNECT_BASE_URL = "https://api.appstoreconnect.apple.com";
inline constexpr std::string_view GOOGLE_TOKEN_ENDPOINT = "https://oauth2.googleapis.com/token";
inline constexpr std::string_view ANDROID_PUBLISHER_BASE_URL = "https://androidpublisher.googleapis.com";
// Where a developer creates an app before the API can manage it.
inline constexpr std::string_view GOOGLE_PLAY_CONSOLE_URL = "https://play.google.com/console";
// An OAuth scope is a name, never contacted.
inline constexpr std::string_view ANDROID_PUBLISHER_SCOPE = "https://www.googleapis.com/auth/androidpublisher";

}  // namespace kv::release
