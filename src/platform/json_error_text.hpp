#pragma once

#include <string>
#include <string_view>

namespace kv::platform {

// The JSON library's report of a parse failure in one form for every reader:
// without its "[json.exception.parse_error.101] " id and without the token it
// quotes ("; last read: '…'"), which may be megabytes of an answer or a line
// of a key file; what is left is bounded. The position and the reason stay:
// "parse error at line 1, column 9: syntax error while parsing value -
// invalid literal; expected end of input".
std::string json_error_text(std::string_view what);

}  // namespace kv::platform
