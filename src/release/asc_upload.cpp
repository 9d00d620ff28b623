/*
 * Runs the App Store Connect screenshot upload from the publish screen. The click handler resets
 * status and log, copies the screen's project and settings into inputs and spawns the upload task.
 * The task reads the .env files and the key file on the pool, signs in, then looks up the app, the
 * version and the localizations in turn, each failure ending the run through report.fail. App
 * names are set where possible; each requested locale that has a localization goes to
 * upload_locale_screenshots, and only when every one succeeds is the run reported uploaded.
 */
#include "release/asc_upload.hpp"

#include <fmt/format.h>

#include <utility>

#include "http/request_owner.hpp"
#include "release/asc_assets.hpp"
#include "release/asc_session.hpp"
#include "release/lookup_env.hpp"
#include "release/upload_constants.hpp"
#include "release/upload_jobs.hpp"
#include "store/dotenv.hpp"

namespace kv::release {
namespace {

// Map order sorts the locales, e.g. "de-DE, en-US"; an empty map gives an empty text.
std::string joined_locales(const LocalizationIds& ids) {
    std::string out;
    for (const auto& [locale, id] : ids) {
        if (!out.empty()) out += ", ";
        out += locale;
    }
    return out;
}

}  // namespace

// The project and settings fields are copied, so later edits on the screen do not change a running
// upload.
AppStoreUploadInputs app_store_upload_inputs(const AppStoreUploadScreen& screen) {
    const auto& project = screen.project.peek();
    const auto& settings = screen.settings.peek();
    AppStoreUploadInputs inputs;
    inputs.project_dir = screen.project_dir;
    inputs.ios_bundle_id = project.ios_bundle_id;
    // An empty version setting falls back to DEFAULT_ASC_VERSION.
    inputs.ios_short_version =
        settings.ios_short_version.empty() ? std::string(DEFAULT_ASC_VERSION) : settings.ios_short_version;
    inputs.app_name = project.app_name;
    inputs.locales = project.locales;
    inputs.output_paths = project.output_paths;
    inputs.screenshots_dir = screen.project_dir / "fastlane" / "screenshots" / "ios";
    inputs.asc_log = screen.asc_log;
    inputs.asc_status = screen.asc_status;
    return inputs;
}

void on_upload_app_store_click(const AppStoreUploadScreen& screen) {
    // Status and log are reset before the task is spawned, so the new run's lines start on an
    // empty log.
    screen.asc_status.set(PublishStatus::uploading());
    screen.asc_log.write()->clear();
    screen.output_tab.set(generate::OutputTab::Publish);
    ui::spawn(upload_to_app_store_connect(app_store_upload_inputs(screen), screen.endpoints));
}

ui::Task<> upload_to_app_store_connect(AppStoreUploadInputs inputs, StoreEndpoints endpoints) {
    UploadReport report(UploadReport::Store::AppStoreConnect, inputs.asc_log, inputs.asc_status);
    // Stops the run's requests when the task is dropped with its screen.
    http::RequestOwner owner;

    auto collect = [dir = inputs.project_dir] {
        return store::collect_dotenv({dir / ".env", dir / "fastlane" / ".env"});
    };
    auto collected = co_await ui::blocking(collect);
    // A failed read counts as an empty map, so the missing-key messages below report it.
    const store::DotenvMap dotenv = collected ? std::move(*collected) : store::DotenvMap{};

    auto key_id = lookup_env(dotenv, ASC_KEY_ID_ENV);
    if (!key_id) co_return report.fail(fmt::format("Missing {} in .env", ASC_KEY_ID_ENV));
    auto issuer_id = lookup_env(dotenv, ASC_ISSUER_ID_ENV);
    if (!issuer_id) co_return report.fail(fmt::format("Missing {} in .env", ASC_ISSUER_ID_ENV));
    auto key_path = lookup_env(dotenv, ASC_KEY_FILEPATH_ENV);
    if (!key_path) co_return report.fail(fmt::format("Missing {} in .env", ASC_KEY_FILEPATH_ENV));

    const std::filesystem::path key_file(*key_path);
    auto key_text = co_await read_text_file_on_pool(key_file, MAX_KEY_FILE_BYTES);
    if (!key_text) co_return report.fail(fmt::format("Cannot read .p8 key at {}: {}", *key_path, key_text.error()));
    // The key text goes to the scrubber before any request is made, so no quoted answer or error
    // can show it.
    report.secrets().add_pem(*key_text);

    report.line("🔑 Authenticating with App Store Connect…");
    auto tokens =
        AscTokenSource::sign_in(std::move(*key_id), std::move(*issuer_id), std::move(*key_text), endpoints.now);
    if (!tokens) co_return report.fail(fmt::format("JWT error: {}", tokens.error()));
    report.line("✅ Authenticated");
    // The session shares the report's scrubber, so every token it signs is scrubbed from the
    // report too.
    AscSession session{endpoints.app_store_connect, upload_http_options(endpoints, owner.options()), std::move(*tokens),
                       &report.secrets()};

    report.line(fmt::format("🔍 Looking up app: {}", inputs.ios_bundle_id));
    auto app_id = co_await find_app_id(session, inputs.ios_bundle_id);
    if (!app_id) co_return report.fail(fmt::format("App lookup failed: {}", app_id.error()));
    report.line(fmt::format("   App ID: {}", *app_id));

    report.line("🔍 Finding (or creating) app version…");
    auto version_id = co_await find_or_create_app_store_version(session, *app_id, inputs.ios_short_version);
    if (!version_id) co_return report.fail(fmt::format("Version lookup failed: {}", version_id.error()));
    report.line(fmt::format("   Version ID: {}", *version_id));

    report.line("🌐 Fetching localizations…");
    auto localizations = co_await fetch_localization_ids(session, *version_id);
    if (!localizations) co_return report.fail(fmt::format("Localization fetch failed: {}", localizations.error()));
    report.line(fmt::format("   Found localizations: {}", joined_locales(*localizations)));

    if (!inputs.app_name.empty()) {
        report.line(fmt::format("✏️  Setting app name to \"{}\" on all localizations…", inputs.app_name));
        for (const auto& [locale, localization_id] : *localizations) {
            auto named = co_await set_localization_name(session, localization_id, inputs.app_name);
            // A name that cannot be set is only logged; the run goes on to the screenshots.
            if (!named) report.line(fmt::format("   ⚠️  Could not set name for {}: {}", locale, named.error()));
        }
    }

    std::vector<std::string> locales = inputs.locales;
    // A project without locales uploads only for DEFAULT_ASC_LOCALE.
    if (locales.empty()) locales.emplace_back(DEFAULT_ASC_LOCALE);
    for (const auto& locale : locales) {
        auto found = localizations->find(locale);
        // A locale without a localization is skipped, not treated as a failure.
        if (found == localizations->end()) {
            report.line(fmt::format(
                "⚠️  No localization found for {} — skipping (create it in App Store Connect first)", locale));
            continue;
        }
        report.line(fmt::format("─── Locale: {} (loc_id: {}) ───", locale, found->second));
        const LocaleScreenshotWork work{locale, found->second, inputs.output_paths, inputs.screenshots_dir};
        const bool done = co_await upload_locale_screenshots(session, report, work);
        // Returns without calling uploaded, leaving the status that upload_locale_screenshots set.
        if (!done) co_return;
    }

    report.line("🎉 iOS screenshots uploaded to App Store Connect successfully!");
    report.uploaded();
}

}  // namespace kv::release
