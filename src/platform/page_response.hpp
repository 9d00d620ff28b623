#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kv::platform {

// The answer to one request of the page: what the shell's handlers give and
// what the window sends. The default is the not-found answer.
struct PageResponse {
    int status = 404;
    std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
    std::string body;
};

}  // namespace kv::platform
