#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kv::store {

struct SaveMode {
    mode_t mode;              // for a new file (the umask applies)
    bool keep_existing_mode;  // a replaced file keeps its permission bits
};

// Reads `target`; when it exists but cannot be read or `is_usable` rejects its
// bytes, links it to the first free "<name>.bak" (".bak.1", ...) and writes one
// line to standard error. Then writes `text` to a temporary file beside it and
// renames that over `target`, so a failure leaves the old file untouched. The
// error is the operating system's text.
std::expected<void, std::string> save_file_safely(const std::filesystem::path& target, std::string_view text,
                                                  SaveMode mode,
                                                  const std::function<bool(std::string_view)>& is_usable);

// The whole file; nullopt when it cannot be opened or read.
std::optional<std::string> read_whole_file(const std::filesystem::path& file);

}  // namespace kv::store
