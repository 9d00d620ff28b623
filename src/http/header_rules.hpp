#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/request.hpp"

namespace kv::http {

// Why a header cannot be sent as given (a name that is not a token, a value with
// a control character such as a pasted line break), or nothing when it can.
// The text names the header but never quotes its value, which may be a secret.
std::optional<std::string> header_problem(const Header& header);

bool has_control_character(std::string_view text);

bool same_header_name(std::string_view a, std::string_view b);

}  // namespace kv::http
