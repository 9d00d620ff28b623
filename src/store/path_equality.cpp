#include "store/path_equality.hpp"

#include <string_view>

namespace kv::store {
namespace {

// Calls `name` for each component of `text` in order; returns whether it is rooted.
template <typename NameFn>
bool for_each_component(std::string_view text, NameFn name_fn) {
    const bool rooted = !text.empty() && text.front() == '/';
    std::size_t pos = 0;
    bool first = true;
    while (pos <= text.size()) {
        std::size_t next = text.find('/', pos);
        if (next == std::string_view::npos) next = text.size();
        const std::string_view name = text.substr(pos, next - pos);
        // A leading "." of a relative path is kept: "./a" names the current folder's a.
        const bool keep_dot = first && !rooted && name == ".";
        if (!name.empty() && (name != "." || keep_dot)) name_fn(name);
        if (!name.empty() || pos != 0) first = false;
        pos = next + 1;
    }
    return rooted;
}

}  // namespace

std::string path_equality_key(const std::filesystem::path& path) {
    // Names hold no '/', and a relative path's first name is never empty, so
    // the joined text tells every two component lists apart.
    std::string key;
    key.reserve(path.native().size() + 1);
    bool first = true;
    const bool rooted = for_each_component(path.native(), [&](std::string_view name) {
        if (!first) key.push_back('/');
        key.append(name);
        first = false;
    });
    if (rooted) key.insert(key.begin(), '/');
    return key;
}

bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b) {
    return path_equality_key(a) == path_equality_key(b);
}

}  // namespace kv::store
