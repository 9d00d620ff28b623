/*
 * Runs a Google Play screenshot upload from a button click to a committed edit and logs each step
 * through an UploadReport. The click handler resets the status and log, switches to the Publish
 * tab and spawns upload_to_google_play. That coroutine reads the .env files and the
 * service-account key, gets an access token and creates an edit. For each locale it then replaces
 * the phone and feature images one type at a time, and finally commits the edit. When a step fails
 * after the edit exists, the edit is deleted before the failure returns, except when the commit
 * itself fails. The key text, PEM key, assertion and token are given to the report's scrubber as
 * soon as they are read.
 */
#include "release/play_upload.hpp"

#include <fmt/format.h>

#include <utility>

#include "http/request_owner.hpp"
#include "release/lookup_env.hpp"
#include "release/play_requests.hpp"
#include "release/service_account.hpp"
#include "release/upload_constants.hpp"
#include "release/upload_files.hpp"
#include "release/upload_jobs.hpp"
#include "store/dotenv.hpp"

namespace kv::release {
namespace {

constexpr std::string_view MISSING_KEY_MESSAGE =
    "Missing GOOGLE_PLAY_JSON_KEY env var.\nSet it to the path of your Google service-account JSON file in "
    "fastlane/.env or export it before launching the app.";
constexpr std::string_view NO_PACKAGE_MESSAGE =
    "Cannot determine Android package name.\nSet ANDROID_PACKAGE_NAME in fastlane/.env or fill in Bundle ID in the "
    "project settings.";
constexpr std::string_view INCOMPLETE_ACCOUNT_MESSAGE = "Service-account JSON is missing client_email or private_key.";
constexpr std::string_view NO_SCREENSHOTS_MESSAGE = "No Android screenshots found. Generate screenshots first.";

}  // namespace

std::string play_package_name(const std::optional<std::string>& package_env, const std::string& android_bundle_id) {
    // lookup_env treats an empty value as missing, so an empty ANDROID_PACKAGE_NAME never hides
    // the bundle id.
    return package_env ? *package_env : android_bundle_id;
}

void on_upload_google_play_click(const PlayUploadScreen& screen) {
    screen.gplay_status.set(PublishStatus::uploading());
    screen.gplay_log.write()->clear();
    screen.output_tab.set(generate::OutputTab::Publish);
    const auto& project = screen.project.peek();
    PlayUploadInputs inputs{screen.project_dir, project.android_bundle_id, project.output_paths,
                            screen.project,     screen.gplay_status,       screen.gplay_log};
    ui::spawn(upload_to_google_play(std::move(inputs), screen.endpoints));
}

ui::Task<> upload_to_google_play(PlayUploadInputs inputs, StoreEndpoints endpoints) {
    UploadReport report(UploadReport::Store::GooglePlay, inputs.gplay_log, inputs.gplay_status);
    http::RequestOwner owner;

    // The lambda captures its own copy of the directory for the blocking job.
    auto collect = [dir = inputs.project_dir] {
        return store::collect_dotenv({dir / ".env", dir / "fastlane" / ".env"});
    };
    auto collected = co_await ui::blocking(collect);
    // An unreadable .env yields an empty map, so every key is then looked up in the process
    // environment alone.
    const store::DotenvMap dotenv = collected ? std::move(*collected) : store::DotenvMap{};

    auto key_path = lookup_env(dotenv, PLAY_JSON_KEY_ENV);
    if (!key_path) co_return report.fail(MISSING_KEY_MESSAGE);
    const std::string package =
        play_package_name(lookup_env(dotenv, ANDROID_PACKAGE_NAME_ENV), inputs.android_bundle_id);
    if (package.empty()) co_return report.fail(NO_PACKAGE_MESSAGE);
    report.line(fmt::format("📦 Package: {}", package));

    const std::filesystem::path key_file(*key_path);
    auto key_text = co_await read_text_file_on_pool(key_file, MAX_KEY_FILE_BYTES);
    // Starts as an error so that both branches below only assign to it.
    std::expected<ServiceAccount, std::string> account = std::unexpected(std::string());
    if (key_text) {
        // The whole key file is registered before parsing, so a parse error that quotes it can be
        // scrubbed.
        report.secrets().add(*key_text);
        account = parse_service_account(*key_text);
    } else {
        account = std::unexpected(key_text.error());
    }
    if (!account) {
        co_return report.fail(fmt::format("Failed to read service-account JSON at {}: {}", *key_path, account.error()));
    }
    // The PEM key is registered before the emptiness check, so it is known even when the account
    // is then refused.
    report.secrets().add_pem(account->private_key);
    if (account->client_email.empty() || account->private_key.empty())
        co_return report.fail(INCOMPLETE_ACCOUNT_MESSAGE);

    report.line("🔑 Authenticating with Google…");
    const http::Options options = upload_http_options(endpoints, owner.options());
    auto token = co_await get_play_access_token(endpoints, options, std::move(*account), report.secrets());
    if (!token) co_return report.fail(fmt::format("Authentication failed: {}", token.error()));
    report.line("✅ Authenticated");

    report.line("📝 Creating edit…");
    // The edit id starts empty and is only set once create_play_edit succeeds; the requests that
    // need it come after that.
    PlaySession session{endpoints.android_publisher, package, options, std::move(*token), {}, &report.secrets()};
    auto edit_id = co_await create_play_edit(session, endpoints.play_console);
    if (!edit_id) co_return report.fail(fmt::format("Failed to create edit: {}", edit_id.error()));
    session.edit_id = std::move(*edit_id);
    report.line(fmt::format("   Edit ID: {}", session.edit_id));

    std::vector<std::string> locales = inputs.project.peek().locales;
    // A project without a locale list falls back to its single locale.
    if (locales.empty()) locales.push_back(inputs.project.peek().locale);

    auto select = [outputs = inputs.output_paths] { return collect_play_upload_files(outputs); };
    auto selected = co_await ui::blocking(select);
    // A failed file selection is treated the same as finding no screenshots.
    const auto candidates = selected ? std::move(*selected) : std::vector<store::OutputEntry>{};
    if (candidates.empty()) {
        // The failure is reported first; the edit is then deleted before returning.
        report.fail(NO_SCREENSHOTS_MESSAGE);
        co_await delete_play_edit(session);
        co_return;
    }
    report.line(fmt::format("🖼  Found {} Android screenshot(s) to upload across {} locale(s)", candidates.size(),
                            locales.size()));

    for (const auto& locale : locales) {
        report.line(fmt::format("─── Locale: {} ───", locale));
        const PlayLocaleFiles files = select_play_files(candidates, locale, locales);
        for (const auto& type : PLAY_IMAGE_TYPES) {
            const auto& paths = type.label == PLAY_PHONE_LABEL ? files.phone : files.feature;
            // A type with no files is skipped entirely, so its existing images are neither deleted
            // nor replaced.
            if (paths.empty()) continue;
            const std::string image_type(type.api_value);
            // For each type with files, its old images are deleted once, before any of its
            // uploads.
            auto cleared = co_await delete_play_listing_images(session, locale, image_type);
            if (!cleared) {
                co_await delete_play_edit(session);
                co_return report.fail(
                    fmt::format("[{}] Delete failed for {}: {}", locale, image_type, cleared.error()));
            }
            for (const auto& path : paths) {
                const std::string name = display_file_name(path);
                report.line(fmt::format("⬆  [{}] Uploading {} ({})…", locale, name, image_type));
                auto uploaded = co_await upload_play_listing_image(session, locale, image_type, path);
                if (!uploaded) {
                    // Stops at the first failed upload; nothing more is uploaded and the edit is
                    // dropped.
                    co_await delete_play_edit(session);
                    co_return report.fail(fmt::format("[{}] Upload failed for {}: {}", locale, name, uploaded.error()));
                }
                report.line(fmt::format("   ✅ {}", name));
            }
        }
    }

    report.line("💾 Committing edit…");
    auto committed = co_await commit_play_edit(session);
    // A failed commit does not delete the edit, unlike the earlier failures.
    if (!committed) co_return report.fail(fmt::format("Failed to commit edit: {}", committed.error()));
    report.line("🎉 Android screenshots uploaded to Google Play successfully!");
    report.uploaded();
}

}  // namespace kv::release
