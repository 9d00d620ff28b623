#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace kv::release {

// The two members of a Google service-account file the upload uses. A member
// that is missing or not a string, or a document that is not an object,
// leaves its text empty.
struct ServiceAccount {
    std::string client_email;
    std::string private_key;
};

// One JSON value, white space around it allowed. The error is the reader's
// text, which never quotes the file (it holds a private key).
std::expected<ServiceAccount, std::string> parse_service_account(std::string_view text);

}  // namespace kv::release
