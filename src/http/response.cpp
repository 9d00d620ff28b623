/*
 * Finds a response header by name using same_header_name, returning a view into the first match
 * that is valid while the Response lives.
 */
#include "http/response.hpp"

#include "http/header_rules.hpp"

namespace kv::http {

std::optional<std::string_view> Response::header(std::string_view name) const {
    for (const auto& h : headers) {
        if (same_header_name(h.name, name)) return std::string_view(h.value);
    }
    return std::nullopt;
}

}  // namespace kv::http
