#pragma once

// The screenshot step of the App Store Connect upload, run for each locale
// that has a localization: per display type the file selection, the set
// found or created, the set's old screenshots deleted, then each file
// reserved, sent in the parts the reservation names and committed.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "release/asc_session.hpp"
#include "release/upload_report.hpp"
#include "store/project_state.hpp"
#include "ui/task.hpp"

namespace kv::release {

ui::Task<std::expected<std::string, std::string>> find_or_create_screenshot_set(AscSession& session,
                                                                                std::string localization_id,
                                                                                std::string display_type);
// Deletes what R3 lists (at most 50). A refusal of the list or of a deletion
// is a Status error (the old screenshots would stay beside the new ones); a
// list not received or not JSON is another kind, and a deletion not received
// is passed over.
ui::Task<std::expected<void, http::Error>> clear_screenshot_set(AscSession& session, std::string set_id);
// Read, reserve, the parts, commit.
ui::Task<std::expected<void, std::string>> upload_screenshot(AscSession& session, std::string set_id,
                                                             std::filesystem::path path);

struct LocaleScreenshotWork {
    std::string locale;
    std::string localization_id;
    std::vector<store::OutputEntry> output_paths;
    std::filesystem::path screenshots_dir;
};

// The four display types of one locale. False when a set, its clean-up or a
// file failed: the status is then an error and the upload ends.
ui::Task<bool> upload_locale_screenshots(AscSession& session, UploadReport& report, const LocaleScreenshotWork& work);

}  // namespace kv::release
