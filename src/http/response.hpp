#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/error.hpp"
#include "http/request.hpp"

namespace kv::http {

struct Response {
    int status = 0;
    std::vector<Header> headers;  // of the final answer, in arrival order
    Bytes body;
    // Set when the exchange broke off after the headers (a transport failure or
    // a stall): the body is incomplete and this is why.
    std::optional<Error> body_error;
    std::string url;  // the address that answered, after redirects

    // The first header of that name (case-insensitive).
    std::optional<std::string_view> header(std::string_view name) const;
};

}  // namespace kv::http
