#pragma once

#include <string_view>

namespace kv::project_screen {

// Page scripts of the two effects.
inline constexpr std::string_view OVERFLOW_HIDDEN_SCRIPT = "document.body.style.overflow = 'hidden';";
inline constexpr std::string_view OVERFLOW_CLEAR_SCRIPT = "document.body.style.overflow = '';";
// Every log box scrolled to its end once the page has applied the render
// that the same change caused.
inline constexpr std::string_view LOG_AUTOSCROLL_SCRIPT = R"(
        setTimeout(() => {
            let els = document.querySelectorAll('.log-scroll');
            for (let el of els) {
                el.scrollTop = el.scrollHeight;
            }
        }, 50);
    )";

// Header.
inline constexpr std::string_view BACK_TITLE = "Back to project picker";
inline constexpr std::string_view BACK_TEXT = "\u2039";
inline constexpr std::string_view SETTINGS_TITLE = "Settings";

// Card headings; the screenshots card has none, so the numbering skips 4.
inline constexpr std::string_view BUILD_CONFIG_HEADING = "1. Build Config";
inline constexpr std::string_view LOGO_HEADING = "2. App Logo (optional)";
inline constexpr std::string_view EXPORT_SETTINGS_HEADING = "3. Export Settings";
inline constexpr std::string_view AI_THEME_HEADING = "5. AI Theme";

// Generate row and error card.
inline constexpr std::string_view AI_BUTTON_LABEL = "\u2726 Generate AI Screenshots";
inline constexpr std::string_view AI_BUTTON_BUSY = " Generating AI\u2026";
inline constexpr std::string_view MANUAL_BUTTON_LABEL = "\u2B1B Generate Manual Screenshots";
inline constexpr std::string_view MANUAL_BUTTON_BUSY = " Generating\u2026";
inline constexpr std::string_view ERROR_PREFIX = "\u26A0 ";
inline constexpr std::string_view DISMISS_TEXT = "Dismiss";

// Output panel.
inline constexpr std::string_view PROGRESS_TAB = "Progress";
inline constexpr std::string_view GENERATED_TAB = "Generated Images";
inline constexpr std::string_view SAVED_TAB = "Saved Screenshots";
inline constexpr std::string_view PUBLISH_TAB = "\U0001F680 Publish";
inline constexpr std::string_view BUILD_TAB = "\U0001F528 Build";
inline constexpr std::string_view PROGRESS_EMPTY = "Progress will appear here when you generate screenshots.";
inline constexpr std::string_view GENERATED_EMPTY = "Generated previews will appear here.";
inline constexpr std::string_view SAVED_EMPTY = "Saved file paths will appear here.";

// Publish view.
inline constexpr std::string_view ASC_DESC_BEFORE = "Upload screenshots to App Store Connect via ";
inline constexpr std::string_view ASC_DESC_TOOL = "fastlane upload_screenshots";
inline constexpr std::string_view ASC_DESC_MIDDLE = ". Make sure you have generated screenshots first and set ";
inline constexpr std::string_view ASC_DESC_KEYS = "APP_STORE_CONNECT_API_KEY_*";
inline constexpr std::string_view ASC_DESC_AFTER = " environment variables.";
inline constexpr std::string_view PLAY_DESC_BEFORE = "Upload Android screenshots to Google Play via ";
inline constexpr std::string_view PLAY_DESC_TOOL = "androidpublisher v3";
inline constexpr std::string_view PLAY_DESC_SET = ". Set ";
inline constexpr std::string_view PLAY_DESC_KEY = "GOOGLE_PLAY_JSON_KEY";
inline constexpr std::string_view PLAY_DESC_IN = " (path to service-account JSON) in ";
inline constexpr std::string_view PLAY_DESC_FILE = "fastlane/.env";
inline constexpr std::string_view PLAY_DESC_AFTER = " or the environment.";
inline constexpr std::string_view PUBLISH_IDLE_TEXT = "Ready";
inline constexpr std::string_view PUBLISH_RUNNING_TEXT = " Uploading\u2026";
inline constexpr std::string_view PUBLISH_SUCCESS_TEXT = "\u2713 Uploaded successfully";
inline constexpr std::string_view STATUS_ERROR_PREFIX = "\u2715 ";
inline constexpr std::string_view ASC_BUTTON_LABEL = "\U0001F680 Upload to App Store Connect";
inline constexpr std::string_view ASC_BUTTON_BUSY = " Uploading to App Store Connect\u2026";
inline constexpr std::string_view PLAY_BUTTON_LABEL = "\U0001F916 Upload to Google Play";
inline constexpr std::string_view PLAY_BUTTON_BUSY = " Uploading to Google Play\u2026";
inline constexpr std::string_view ASC_LOG_LABEL = "fastlane output:";
inline constexpr std::string_view PLAY_LOG_LABEL = "androidpublisher output:";
inline constexpr std::string_view PUBLISH_LOG_SCROLL = "log-scroll publish-log-scroll";

// Build view.
inline constexpr std::string_view BUILD_IDLE_TEXT =
    "Ready \u2014 scripts will be created in project folder if missing.";
inline constexpr std::string_view BUILD_IOS_TITLE = "iOS";
inline constexpr std::string_view BUILD_ANDROID_TITLE = "Android";
inline constexpr std::string_view BUILD_IOS_LABEL = "\U0001F4F1 Build iOS IPA";
inline constexpr std::string_view BUILD_IOS_BUSY = " Building IPA\u2026";
inline constexpr std::string_view BUILD_AAB_LABEL = "\U0001F4E6 Build AAB (Google Play)";
inline constexpr std::string_view BUILD_AAB_BUSY = " Building AAB\u2026";
inline constexpr std::string_view BUILD_APK_LABEL = "\U0001F41B Build APK (Test Device)";
inline constexpr std::string_view BUILD_APK_BUSY = " Building\u2026";
inline constexpr std::string_view BUILD_LOG_LABEL = "Output:";
inline constexpr std::string_view BUILD_LOG_SCROLL = "log-scroll publish-log-scroll build-log-scroll";

}  // namespace kv::project_screen
