#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.hpp"

namespace kv::store {

// One version of a store file as a loader read it.
struct StoreFileText {
    std::string text;
    platform::FileStamp stamp;
};

// The bytes of a regular file (a link to one counts) of at most max_bytes.
// nullopt for a missing file and alike for anything else: a folder, a FIFO, a
// device, a larger file, a path with a NUL. Never blocks.
std::optional<StoreFileText> read_store_file(const std::filesystem::path& file, std::size_t max_bytes);

// Notes that the version of `file` with `stamp` holds a usable record, so the
// next save need not read it again to decide whether to keep a backup.
void remember_usable_file(const std::filesystem::path& file, const platform::FileStamp& stamp);

// Puts `text` in place of `target` through a temporary file renamed over it: a
// link at `target` is replaced, never followed, and nothing that is not a
// regular file is written into. A failure leaves the old file whole.
//
// A regular file at `target` that holds our own last write, or a version a
// loader found usable, is replaced as it is. Any other is read (up to
// max_read_bytes) and checked with `is_usable`; when it cannot be read or is
// rejected it is first kept under the first free name "<name>.bak",
// "<name>.bak.1", ..., "<name>.bak.99" (the newest backup takes the last name
// when all are taken), and one line on standard error says so. A link, a FIFO
// or a device at `target` is never read and never kept: replacing the entry
// loses none of its contents. The error is the operating system's text.
std::expected<void, std::string> save_file_safely(const std::filesystem::path& target, std::string_view text,
                                                  const platform::ReplaceOptions& options, std::size_t max_read_bytes,
                                                  const std::function<bool(std::string_view)>& is_usable);

}  // namespace kv::store
