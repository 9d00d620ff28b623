/*
 * Builds outgoing requests: get starts a GET carrying only the address, and each with_* helper
 * takes a request by value, sets its body and returns the changed copy. The JSON and form helpers
 * also append a Content-Type header; they do not remove one already present.
 */
#include "http/request.hpp"

#include "http/form_encoding.hpp"

namespace kv::http {

std::string_view method_name(Method method) {
    switch (method) {
        case Method::Get:
            return "GET";
        case Method::Post:
            return "POST";
        case Method::Put:
            return "PUT";
        case Method::Patch:
            return "PATCH";
        case Method::Delete:
            return "DELETE";
    }
    // Reached only for a value outside the five enumerators, which then reads as GET.
    return "GET";
}

Request get(std::string url) {
    Request request;
    request.url = std::move(url);
    return request;
}

Request with_json_body(Request request, std::string_view json) {
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = to_bytes(json);
    return request;
}

Request with_form_body(Request request, const QueryParams& fields) {
    request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    request.body = to_bytes(form_urlencode(fields));
    return request;
}

Request with_raw_body(Request request, Bytes body) {
    request.body = std::move(body);
    return request;
}

}  // namespace kv::http
