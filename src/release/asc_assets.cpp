/*
 * Uploads one language's screenshots to App Store Connect. For each display type it picks the
 * files on the blocking pool, finds or creates the screenshot set and clears it. It then uploads
 * each file by reserving it, sending its parts and committing it. Progress goes to the
 * UploadReport as lines; the first fatal error is reported with fail and ends the language with
 * false. Every request goes through the one AscSession passed by reference through each step.
 */
#include "release/asc_assets.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "http/body_text.hpp"
#include "http/read_answer.hpp"
#include "http/status_text.hpp"
#include "platform/utf8.hpp"
#include "release/json_members.hpp"
#include "release/upload_constants.hpp"
#include "release/upload_files.hpp"

namespace kv::release {
namespace {

// The name a reservation carries: the file name when it is text.
std::string upload_file_name(const std::filesystem::path& path) {
    // A file name that is empty or not valid UTF-8 is replaced by screenshot.png.
    std::string name = path.filename().native();
    if (name.empty() || !platform::is_valid_utf8(name)) return "screenshot.png";
    return name;
}

// Follows data, attributes and uploadOperations, giving null as soon as a step gives null.
const nlohmann::json* upload_operations_of(const nlohmann::json& body) {
    const nlohmann::json* data = member(body, "data");
    const nlohmann::json* attributes = data ? member(*data, "attributes") : nullptr;
    return attributes ? list_member(*attributes, "uploadOperations") : nullptr;
}

}  // namespace

ui::Task<std::expected<std::string, std::string>> find_or_create_screenshot_set(AscSession& session,
                                                                                std::string localization_id,
                                                                                std::string display_type) {
    // An existing set of the display type is reused, so a set is created only when the listing has
    // none.
    auto list = list_screenshot_sets_request(session.base, localization_id);
    auto sets = co_await asc_send_for_json(session, std::move(list));
    if (!sets) co_return std::unexpected(sets.error());
    if (auto id = screenshot_set_id_for(*sets, display_type)) co_return std::move(*id);

    auto create = create_screenshot_set_request(session.base, localization_id, display_type);
    auto created = co_await asc_send_for_json(session, std::move(create));
    if (!created) co_return std::unexpected(created.error());
    if (auto id = data_id(*created)) co_return std::move(*id);
    co_return std::unexpected(
        fmt::format("Failed to create screenshot set: {}", quoted_json(*created, session.secrets)));
}

ui::Task<std::expected<void, http::Error>> clear_screenshot_set(AscSession& session, std::string set_id) {
    auto list = list_screenshots_request(session.base, set_id);
    auto listed = co_await asc_read_list(session, std::move(list));
    if (!listed) co_return std::unexpected(listed.error());
    for (const auto& id : listed_ids(*listed)) {
        auto request = delete_screenshot_request(session.base, id);
        auto deleted = co_await asc_send(session, std::move(request));
        // A delete that fails before any answer is passed over and the loop goes on; only a
        // non-success answer ends the clearing, with status_error.
        if (deleted && !http::is_success(deleted->status))
            co_return std::unexpected(http::status_error(*deleted, session.secrets));
    }
    co_return std::expected<void, http::Error>{};
}

ui::Task<std::expected<void, std::string>> upload_screenshot(AscSession& session, std::string set_id,
                                                             std::filesystem::path path) {
    // The whole file is read on the pool, at most MAX_UPLOAD_FILE_BYTES, before anything is
    // reserved.
    auto bytes = co_await read_png_on_pool(path, MAX_UPLOAD_FILE_BYTES);
    if (!bytes) co_return std::unexpected(fmt::format("Read file: {}", bytes.error()));
    const std::uint64_t size = bytes->size();

    // The reservation carries the name and the byte size; its answer holds the screenshot ID for
    // the commit and the upload operations.
    auto reserve = reserve_screenshot_request(session.base, set_id, upload_file_name(path), size);
    auto reserved = co_await asc_send_for_json(session, std::move(reserve));
    if (!reserved) co_return std::unexpected(reserved.error());
    auto screenshot_id = data_id(*reserved);
    if (!screenshot_id) {
        co_return std::unexpected(
            fmt::format("No screenshot ID in reserve response: {}", quoted_json(*reserved, session.secrets)));
    }
    const nlohmann::json* operations = upload_operations_of(*reserved);
    if (!operations) co_return std::unexpected(std::string("No uploadOperations in reserve response"));

    for (const auto& entry : *operations) {
        auto operation = read_upload_operation(entry, size);
        if (!operation) co_return std::unexpected(operation.error());
        // Each operation sends its own slice of the bytes read, so offset 0 and length 1000 send
        // bytes 0 to 999.
        const auto first = bytes->begin() + static_cast<std::ptrdiff_t>(operation->offset);
        http::Bytes part(first, first + static_cast<std::ptrdiff_t>(operation->length));
        auto put = upload_part_request(*operation, std::move(part));
        // Parts go out with send_on_pool and the session options, not through asc_send.
        auto sent = co_await send_on_pool(std::move(put), session.options);
        if (!sent) co_return std::unexpected(fmt::format("Upload PUT failed: {}", sent.error().message));
        if (!http::is_success(sent->status)) {
            co_return std::unexpected(fmt::format("Upload PUT returned HTTP {}", http::status_text(sent->status)));
        }
    }

    // The commit is sent only after every part has been answered with success.
    auto commit = commit_screenshot_request(session.base, *screenshot_id);
    auto committed = co_await asc_send(session, std::move(commit));
    if (!committed) co_return std::unexpected(fmt::format("Commit PATCH failed: {}", committed.error().message));
    if (!http::is_success(committed->status)) {
        co_return std::unexpected(fmt::format("Commit failed: {}", http::quoted_body(*committed, session.secrets)));
    }
    co_return std::expected<void, std::string>{};
}

ui::Task<bool> upload_locale_screenshots(AscSession& session, UploadReport& report, const LocaleScreenshotWork& work) {
    for (const auto& row : ASC_DISPLAY_TYPES) {
        // Reads the disk (existence, the fallback folder), so on the pool; the
        // job owns its inputs, as it may outlive the task.
        auto select = [outputs = work.output_paths, dir = work.screenshots_dir, label = row.label,
                       locale = work.locale] { return select_app_store_files(outputs, dir, label, locale); };
        auto selected = co_await ui::blocking(select);
        // A failed selection counts as no files, so that display type is skipped rather than
        // failing the language.
        const auto files = selected ? std::move(*selected) : std::vector<std::filesystem::path>{};
        if (files.empty()) {
            report.line(fmt::format("   ⏭  No files for {} [{}] — skipping", row.label, work.locale));
            continue;
        }
        report.line(fmt::format("   📱 {} — {} screenshot(s)", row.label, files.size()));

        const std::string display_type(row.screenshot_display_type);
        auto set = co_await find_or_create_screenshot_set(session, work.localization_id, display_type);
        if (!set) {
            report.fail(fmt::format("[{}] {}: screenshot set error: {}", work.locale, row.label, set.error()));
            co_return false;
        }
        auto cleared = co_await clear_screenshot_set(session, *set);
        // Only a clearing failure of the Status kind is fatal; any other kind is logged as a
        // warning, and the uploads go on into the set as it is.
        if (!cleared && cleared.error().kind == http::ErrorKind::Status) {
            report.fail(fmt::format("[{}] {}: clearing existing screenshots failed: {}", work.locale, row.label,
                                    cleared.error().message));
            co_return false;
        }
        if (!cleared) {
            report.line(fmt::format("   ⚠️  Could not clear existing screenshots: {}", cleared.error().message));
        }

        for (const auto& path : files) {
            const std::string name = display_file_name(path);
            report.line(fmt::format("   ⬆  {}…", name));
            auto uploaded = co_await upload_screenshot(session, *set, path);
            // The first failed file ends the language, and files of later display types are not
            // tried.
            if (!uploaded) {
                report.fail(fmt::format("[{}] {} {}: {}", work.locale, row.label, name, uploaded.error()));
                co_return false;
            }
            report.line(fmt::format("   ✅ {}", name));
        }
    }
    // Reached when every display type was uploaded or skipped.
    co_return true;
}

}  // namespace kv::release
