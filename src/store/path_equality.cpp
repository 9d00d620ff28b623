#include "store/path_equality.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace kv::store {
namespace {

struct PathComponents {
    bool rooted = false;
    std::vector<std::string_view> names;
    bool operator==(const PathComponents&) const = default;
};

PathComponents components_of(std::string_view text) {
    PathComponents out;
    out.rooted = !text.empty() && text.front() == '/';
    std::size_t pos = 0;
    bool first = true;
    while (pos <= text.size()) {
        std::size_t next = text.find('/', pos);
        if (next == std::string_view::npos) next = text.size();
        std::string_view name = text.substr(pos, next - pos);
        // A leading "." of a relative path is kept: "./a" names the current folder's a.
        bool keep_dot = first && !out.rooted && name == ".";
        if (!name.empty() && (name != "." || keep_dot)) out.names.push_back(name);
        if (!name.empty() || pos != 0) first = false;
        pos = next + 1;
    }
    return out;
}

}  // namespace

bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b) {
    return components_of(a.native()) == components_of(b.native());
}

}  // namespace kv::store
