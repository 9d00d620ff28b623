/*
 * Computes SHA-256 hex digests of script texts, reads and writes the digest file in sha256sum's
 * "<digest>  <name>" line format, and decides, before a script is rewritten, whether the file now
 * at its place must first be kept as "<name>.bak". The digests read here are what
 * keep_edited_script compares the current text against, and its KeptEdit tells the caller whether
 * the write may go ahead and what warning to log. Only names in BUILD_SCRIPT_FILES ever enter the
 * digest map, so the digest file cannot make any other file count as unchanged.
 */
#include "release/script_backup.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "platform/files.hpp"
#include "release/build_scripts.hpp"

namespace kv::release {
namespace {

namespace fs = std::filesystem;

// Far above any script of ours: a bigger file is someone else's.
constexpr std::size_t MAX_SCRIPT_BYTES = std::size_t{4} << 20;
// The digest file is read with this cap, far above the few short lines it holds.
constexpr std::size_t MAX_DIGESTS_BYTES = std::size_t{64} << 10;
// SHA-256 gives 32 bytes, two hex digits each; so a digest line is 64 digits, two spaces and then
// the name.
constexpr std::size_t HEX_DIGITS = 64;

// Only lower-case digits pass, the form sha256_hex writes; upper-case digests from elsewhere are
// dropped.
bool is_lower_hex(std::string_view text) {
    return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Names outside the known build scripts are dropped, so no stray line can vouch for another file.
bool is_script_name(std::string_view name) {
    for (std::string_view known : BUILD_SCRIPT_FILES) {
        if (name == known) return true;
    }
    return false;
}

}  // namespace

// Each byte is printed as two lower-case digits (byte 0x0a gives "0a"), 64 in all. When hashing
// fails the result is empty, which never equals a stored 64-digit digest, so the script then
// counts as changed and is kept.
std::string sha256_hex(std::string_view text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) return {};
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

// Lines are split on '\n'; a last line without one is still read. When a name appears twice, the
// later line wins.
ScriptDigests read_script_digests(const fs::path& project_dir) {
    ScriptDigests digests;
    auto text = platform::read_regular_file(project_dir / SCRIPT_DIGESTS_FILE, MAX_DIGESTS_BYTES);
    if (!text) return digests;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // With no newline left this is the last line, and emptying rest ends the loop.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // A line must be longer than 66 characters so the name is not empty. A CRLF line leaves
        // '\r' on the name, which then fails is_script_name.
        if (line.size() <= HEX_DIGITS + 2 || line.substr(HEX_DIGITS, 2) != "  ") continue;
        const std::string_view hex = line.substr(0, HEX_DIGITS);
        const std::string_view name = line.substr(HEX_DIGITS + 2);
        if (is_lower_hex(hex) && is_script_name(name)) digests.insert_or_assign(std::string(name), std::string(hex));
    }
    return digests;
}

// One line per entry in the map's name order, in the same format read_script_digests accepts, so a
// round trip gives back the same map.
bool write_script_digests(const fs::path& project_dir, const ScriptDigests& digests) {
    std::string text;
    for (const auto& [name, hex] : digests) text += fmt::format("{}  {}\n", hex, name);
    const platform::ReplaceOptions options{.mode = 0666, .exact_mode = false, .keep_existing_mode = true};
    return platform::replace_file(project_dir / SCRIPT_DIGESTS_FILE, text, options).has_value();
}

// Returns the default {may_write true, no warning} whenever nothing needs keeping; a backup is
// only made when an earlier step finds no reason to skip it.
KeptEdit keep_edited_script(const fs::path& project_dir, std::string_view name, std::string_view new_text,
                            const ScriptDigests& digests) {
    const fs::path script = project_dir / name;
    // Such a path would name another file; the write refuses it.
    if (platform::path_has_nul(script)) return {};
    // symlink_status judges a link itself, not what it points to, so a link is moved and never
    // followed.
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(script, ec);
    // Nothing there; or a folder, which the write cannot replace either.
    if (ec || !fs::exists(status) || fs::is_directory(status)) return {};
    std::optional<std::string> text;
    // Only a regular file within MAX_SCRIPT_BYTES gets text; a link, pipe, oversized or unreadable
    // file leaves text empty and is moved below instead of copied.
    if (platform::regular_file_stamp(script)) {
        if (auto read = platform::read_regular_file(script, MAX_SCRIPT_BYTES)) text = std::move(*read);
    }
    if (text) {
        // Already the new text: overwriting changes nothing, whatever the digest says.
        if (*text == new_text) return {};
        const auto digest = digests.find(name);
        // Still what was last written, so it holds no edits. With no digest for this name, any
        // text but new_text falls through to the backup.
        if (digest != digests.end() && sha256_hex(*text) == digest->second) return {};
    }
    // For a script named "x.sh" the backup is "x.sh.bak" in the same folder, replacing any older
    // one.
    const std::string backup = fmt::format("{}.bak", name);
    int error = 0;
    if (text) {
        // A copy, so the script itself is replaced in place and keeps its mode.
        const platform::ReplaceOptions options{.mode = 0666, .exact_mode = false, .keep_existing_mode = true};
        if (auto copied = platform::replace_file(project_dir / backup, *text, options); !copied) error = copied.error();
    } else if (std::rename(script.c_str(), (project_dir / backup).c_str()) != 0) {
        // A link, a pipe, a huge or unreadable file: moved as it is.
        error = errno;
    }
    // With may_write false the caller leaves the user's file untouched.
    if (error != 0) {
        return {false, fmt::format("⚠️  {} was changed since it was last written, and could not be kept as {}: {}. "
                                   "It is left as it is.",
                                   name, backup, platform::os_error_text(error))};
    }
    // The backup exists, so the script may be overwritten.
    return {true,
            fmt::format("⚠️  {} was changed since it was last written: your version is kept as {}", name, backup)};
}

}  // namespace kv::release
