#pragma once

#include <string>
#include <string_view>

#include "http/request.hpp"

namespace kv::http {

// application/x-www-form-urlencoded: ASCII letters, digits and "*-._" stay,
// a space becomes "+", every other byte "%XX".
std::string form_urlencode_component(std::string_view text);
std::string form_urlencode(const QueryParams& pairs);

// The address with the pairs appended as its query ("?" or "&").
std::string append_query(std::string_view url, const QueryParams& pairs);

}  // namespace kv::http
