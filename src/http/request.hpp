#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv::http {

using Bytes = std::vector<std::uint8_t>;

enum class Method { Get, Post, Put, Patch, Delete };

std::string_view method_name(Method method);

struct Header {
    std::string name;
    std::string value;

    bool operator==(const Header&) const = default;
};

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// One request as the caller means it: exactly these headers go out, besides
// the Host and Content-Length lines the transport itself needs.
struct Request {
    Method method = Method::Get;
    std::string url;
    QueryParams query;  // appended form-encoded, in order
    std::vector<Header> headers;
    Bytes body;
    // The body holds a credential (a signed assertion): the request follows no
    // redirect to another origin.
    bool secret_body = false;
};

Request get(std::string url);
Request with_json_body(Request request, std::string_view json);
Request with_form_body(Request request, const QueryParams& fields);
Request with_raw_body(Request request, Bytes body);

inline Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace kv::http
