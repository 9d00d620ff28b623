/*
 * Reads .env files into a sorted key-value map. parse_dotenv_text keeps `key=value` lines of valid
 * UTF-8 text after trimming Unicode white space and stripping quotes, and parse_dotenv adds the
 * size-capped file read. collect_dotenv_from lists the folders to search, merges their maps so
 * that earlier folders win, then lets explicit files override everything.
 */
#include "store/dotenv.hpp"

#include <sys/stat.h>

#include "platform/files.hpp"
#include "platform/known_folders.hpp"
#include "platform/utf8.hpp"
#include "store/constants.hpp"

namespace kv::store {
namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// The Unicode White_Space property.
bool is_unicode_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// `text` is valid UTF-8 here.
std::string_view trim(std::string_view text) {
    // Both loops decode whole characters, so multi-byte spaces such as U+00A0 or U+3000 go too;
    // the back loop finds the last character's lead byte by skipping 10xxxxxx continuation bytes.
    while (!text.empty()) {
        auto first = platform::decode_utf8_at(text, 0);
        if (!first || !is_unicode_space(first->code_point)) break;
        text.remove_prefix(first->length);
    }
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        auto last = platform::decode_utf8_at(text, start);
        if (!last || !is_unicode_space(last->code_point)) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

std::string_view trim_char(std::string_view text, char c) {
    while (!text.empty() && text.front() == c) text.remove_prefix(1);
    while (!text.empty() && text.back() == c) text.remove_suffix(1);
    return text;
}

void add_missing(DotenvMap& into, DotenvMap&& from) {
    // try_emplace leaves an existing key untouched, which makes the first folder that defines a
    // key win.
    for (auto& [key, value] : from) into.try_emplace(key, std::move(value));
}

}  // namespace

DotenvMap parse_dotenv_text(std::string_view text) {
    DotenvMap result;
    // One ill-formed byte anywhere discards the whole file, not only its line.
    if (!platform::is_valid_utf8(text)) return result;
    // Editors that write a byte-order mark would give the first key one.
    if (text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? end : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        // A final line without '\n' keeps its '\r' here, but trim drops it next as white space.
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);

        line = trim(line);
        if (line.empty() || line.front() == '#') continue;
        std::size_t equals = line.find('=');
        // A line with no '=' is ignored; only the first '=' splits, so `A=b=c` gives the value
        // `b=c`.
        if (equals == std::string_view::npos) continue;
        std::string_view key = trim(line.substr(0, equals));
        // Double quotes go first, so single quotes inside them go too.
        std::string_view value = trim_char(trim_char(trim(line.substr(equals + 1)), '"'), '\'');
        // A key repeated in one text takes its last value, and there is no inline comment: `A=1 #
        // x` keeps `1 # x`. Example: `K = "'v'"` trims to `"'v'"`, loses every leading and
        // trailing double quote, then every single quote, giving `v`; an unbalanced `"v` also
        // gives `v`.
        result.insert_or_assign(std::string(key), std::string(value));
    }
    return result;
}

DotenvMap parse_dotenv(const std::filesystem::path& file) {
    auto text = platform::read_regular_file(file, MAX_DOTENV_BYTES);
    if (!text) return {};
    return parse_dotenv_text(*text);
}

DotenvMap collect_dotenv_from(const std::optional<std::filesystem::path>& current_dir,
                              const std::optional<std::filesystem::path>& program_dir,
                              const std::vector<std::filesystem::path>& explicit_paths) {
    std::vector<std::filesystem::path> candidates;
    if (current_dir) candidates.push_back(*current_dir);
    if (program_dir) {
        std::filesystem::path dir = *program_dir;
        for (;;) {
            candidates.push_back(dir);
            // Stops after pushing the root or a bare relative name; /opt/app/bin yields
            // /opt/app/bin, /opt/app, /opt and /.
            if (!dir.has_relative_path() || !dir.has_parent_path()) break;
            std::filesystem::path parent = dir.parent_path();
            if (parent == dir) break;
            dir = std::move(parent);
        }
    }

    DotenvMap result;
    for (const auto& dir : candidates) {
        const std::filesystem::path file = dir / ".env";
        struct stat info {};
        // A path holding NUL is skipped because c_str() would cut it short; stat only passes over
        // entries that do not exist.
        if (platform::path_has_nul(file) || ::stat(file.c_str(), &info) != 0) continue;
        add_missing(result, parse_dotenv(file));
    }
    for (const auto& file : explicit_paths) {
        for (auto& [key, value] : parse_dotenv(file)) result.insert_or_assign(key, std::move(value));
    }
    return result;
}

DotenvMap collect_dotenv(const std::vector<std::filesystem::path>& explicit_paths) {
    return collect_dotenv_from(platform::current_dir(), platform::program_dir(), explicit_paths);
}

}  // namespace kv::store
