#pragma once

// Keeping a user's edits to the build scripts. Every build rewrites the four
// scripts; a script whose text is no longer what this program last wrote
// there was changed by someone, so that version is kept as "<script>.bak"
// before the new one is written. What was last written is
// remembered as SHA-256 digests in SCRIPT_DIGESTS_FILE beside the scripts
// (sha256sum's format: `sha256sum -c` checks them).

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kv::release {

inline constexpr std::string_view SCRIPT_DIGESTS_FILE = ".build_scripts.sha256";

// Script file name to the lower-case hexadecimal SHA-256 of its text.
using ScriptDigests = std::map<std::string, std::string, std::less<>>;

std::string sha256_hex(std::string_view text);

// The digests in the project folder; a missing or unreadable file, and lines
// that are not "<64 hex digits>  <name>", give none.
ScriptDigests read_script_digests(const std::filesystem::path& project_dir);
// Replaces the file with these digests; whether that worked. A build drops a
// failure: the next one then compares with the new text instead.
bool write_script_digests(const std::filesystem::path& project_dir, const ScriptDigests& digests);

struct KeptEdit {
    bool may_write = true;               // false: the user's version could not be moved; leave it
    std::optional<std::string> warning;  // the "⚠️" line for the build log
};

// Before the script is written with new_text: when something is at its place
// that is neither what was last written there (its digest) nor new_text, it
// is kept as "<name>.bak", replacing an older backup: a regular file is
// copied there (the script is then replaced in place and keeps its mode), a
// link or other non-regular file is moved there as it is, never followed; a
// folder is left where it is. Without a digest, anything but new_text counts
// as changed.
KeptEdit keep_edited_script(const std::filesystem::path& project_dir, std::string_view name, std::string_view new_text,
                            const ScriptDigests& digests);

}  // namespace kv::release
