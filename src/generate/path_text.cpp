/*
 * Takes the last non-empty element of the path's relative part and turns its native bytes into
 * UTF-8 text.
 */
#include "generate/path_text.hpp"

#include "platform/utf8.hpp"

namespace kv::generate {

std::string last_component_text(const std::filesystem::path& path) {
    std::string last;
    for (const auto& part : path.relative_path()) {
        if (!part.empty()) last = part.native();
    }
    return platform::utf8_lossy(last);
}

}  // namespace kv::generate
