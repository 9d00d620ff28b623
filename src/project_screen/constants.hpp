/*
 * Holds the fixed texts, page scripts and small tables of the project screen as inline constexpr
 * values, so every file that includes this header shares one definition. The first block covers
 * the header, the generate row, the output panel and the publish and build views. The second block
 * covers the five cards, including the language table and the byte limits for theme chips. Numbers
 * meant for HTML attributes, such as THEME_ROWS and HEX_MAXLENGTH, are stored as text.
 */
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace kv::project_screen {

// Page scripts of the two effects.
inline constexpr std::string_view OVERFLOW_HIDDEN_SCRIPT = "document.body.style.overflow = 'hidden';";
// The empty value removes the inline overflow style that OVERFLOW_HIDDEN_SCRIPT sets.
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
// A single glyph used as the back button's visible text; BACK_TITLE gives the button its title.
inline constexpr std::string_view BACK_TEXT = "\u2039";
inline constexpr std::string_view SETTINGS_TITLE = "Settings";

// Card headings; the screenshots card has none, so the numbering skips 4.
inline constexpr std::string_view BUILD_CONFIG_HEADING = "1. Build Config";
inline constexpr std::string_view LOGO_HEADING = "2. App Logo (optional)";
inline constexpr std::string_view EXPORT_SETTINGS_HEADING = "3. Export Settings";
inline constexpr std::string_view AI_THEME_HEADING = "5. AI Theme";

// Generate row and error card.
inline constexpr std::string_view AI_BUTTON_LABEL = "\u2726 Generate AI Screenshots";
// The busy texts begin with a space because add_busy_label adds them right after the spinner span.
// The same holds for every other *_BUSY text and for PUBLISH_RUNNING_TEXT.
inline constexpr std::string_view AI_BUTTON_BUSY = " Generating AI\u2026";
inline constexpr std::string_view MANUAL_BUTTON_LABEL = "\u2B1B Generate Manual Screenshots";
inline constexpr std::string_view MANUAL_BUTTON_BUSY = " Generating\u2026";
// Differs from STATUS_ERROR_PREFIX; both end in a space, so the message that follows is set apart.
inline constexpr std::string_view ERROR_PREFIX = "\u26A0 ";
inline constexpr std::string_view DISMISS_TEXT = "Dismiss";

// Output panel.
inline constexpr std::string_view PROGRESS_TAB = "Progress";
// The labels of the five output tabs.
inline constexpr std::string_view GENERATED_TAB = "Generated Images";
inline constexpr std::string_view SAVED_TAB = "Saved Screenshots";
inline constexpr std::string_view PUBLISH_TAB = "\U0001F680 Publish";
inline constexpr std::string_view BUILD_TAB = "\U0001F528 Build";
// Texts shown while a tab has nothing to list yet.
inline constexpr std::string_view PROGRESS_EMPTY = "Progress will appear here when you generate screenshots.";
inline constexpr std::string_view GENERATED_EMPTY = "Generated previews will appear here.";
inline constexpr std::string_view SAVED_EMPTY = "Saved file paths will appear here.";

// Publish view.
inline constexpr std::string_view ASC_DESC_BEFORE = "Upload screenshots to App Store Connect via ";
// Read in the order BEFORE, TOOL, MIDDLE, KEYS, AFTER, the five pieces form one sentence. The
// split keeps the tool name and the key pattern as separate texts.
inline constexpr std::string_view ASC_DESC_TOOL = "fastlane upload_screenshots";
inline constexpr std::string_view ASC_DESC_MIDDLE = ". Make sure you have generated screenshots first and set ";
inline constexpr std::string_view ASC_DESC_KEYS = "APP_STORE_CONNECT_API_KEY_*";
inline constexpr std::string_view ASC_DESC_AFTER = " environment variables.";
// The Google Play sentence, read in the order BEFORE, TOOL, SET, KEY, IN, FILE, AFTER.
inline constexpr std::string_view PLAY_DESC_BEFORE = "Upload Android screenshots to Google Play via ";
inline constexpr std::string_view PLAY_DESC_TOOL = "androidpublisher v3";
inline constexpr std::string_view PLAY_DESC_SET = ". Set ";
inline constexpr std::string_view PLAY_DESC_KEY = "GOOGLE_PLAY_JSON_KEY";
inline constexpr std::string_view PLAY_DESC_IN = " (path to service-account JSON) in ";
inline constexpr std::string_view PLAY_DESC_FILE = "fastlane/.env";
inline constexpr std::string_view PLAY_DESC_AFTER = " or the environment.";
// Status texts of the publish view for idle, running and success.
inline constexpr std::string_view PUBLISH_IDLE_TEXT = "Ready";
inline constexpr std::string_view PUBLISH_RUNNING_TEXT = " Uploading\u2026";
inline constexpr std::string_view PUBLISH_SUCCESS_TEXT = "\u2713 Uploaded successfully";
// build_status_view puts this prefix before the build's error message, then passes the whole
// string through shown_text.
inline constexpr std::string_view STATUS_ERROR_PREFIX = "\u2715 ";
inline constexpr std::string_view ASC_BUTTON_LABEL = "\U0001F680 Upload to App Store Connect";
inline constexpr std::string_view ASC_BUTTON_BUSY = " Uploading to App Store Connect\u2026";
inline constexpr std::string_view PLAY_BUTTON_LABEL = "\U0001F916 Upload to Google Play";
inline constexpr std::string_view PLAY_BUTTON_BUSY = " Uploading to Google Play\u2026";
// Labels above the two publish output boxes.
inline constexpr std::string_view ASC_LOG_LABEL = "fastlane output:";
inline constexpr std::string_view PLAY_LOG_LABEL = "androidpublisher output:";
// A space-separated class list. BUILD_LOG_SCROLL repeats both of its classes and adds
// build-log-scroll. Both contain log-scroll, the class that LOG_AUTOSCROLL_SCRIPT selects.
inline constexpr std::string_view PUBLISH_LOG_SCROLL = "log-scroll publish-log-scroll";

// Build view.
inline constexpr std::string_view BUILD_IDLE_TEXT =
    "Ready \u2014 scripts will be created in project folder if missing.";
// Headings of the two platform groups in build_view.
inline constexpr std::string_view BUILD_IOS_TITLE = "iOS";
inline constexpr std::string_view BUILD_ANDROID_TITLE = "Android";
// Label and busy-text pairs that the BuildButton table in build_view.cpp passes to add_busy_label.
// BUILD_APK_BUSY is shorter than the other two.
inline constexpr std::string_view BUILD_IOS_LABEL = "\U0001F4F1 Build iOS IPA";
inline constexpr std::string_view BUILD_IOS_BUSY = " Building IPA\u2026";
inline constexpr std::string_view BUILD_AAB_LABEL = "\U0001F4E6 Build AAB (Google Play)";
inline constexpr std::string_view BUILD_AAB_BUSY = " Building AAB\u2026";
inline constexpr std::string_view BUILD_APK_LABEL = "\U0001F41B Build APK (Test Device)";
inline constexpr std::string_view BUILD_APK_BUSY = " Building\u2026";
inline constexpr std::string_view BUILD_LOG_LABEL = "Output:";
inline constexpr std::string_view BUILD_LOG_SCROLL = "log-scroll publish-log-scroll build-log-scroll";

}  // namespace kv::project_screen

// ---- Cards: texts and tables of the five cards ----

namespace kv::project_screen {

// 1. Build Config.
inline constexpr std::string_view BUILD_CONFIG_HINT =
    "Used to generate build scripts for this project. Scripts are created once in the project folder and never "
    "overwritten.";
// Each label, placeholder and hint below becomes one row of IDENTITY_FIELDS in
// build_config_card.cpp, in the order App Name, Slug, iOS, Android.
inline constexpr std::string_view APP_NAME_LABEL = "App Name";
inline constexpr std::string_view APP_NAME_PLACEHOLDER = "Pelto";
inline constexpr std::string_view APP_NAME_HINT = "Display name, e.g. \"Pelto\"";
inline constexpr std::string_view SLUG_LABEL = "Project Slug";
inline constexpr std::string_view SLUG_PLACEHOLDER = "pelto";
inline constexpr std::string_view SLUG_HINT = "Lowercase dx slug, e.g. \"pelto\"";
inline constexpr std::string_view IOS_BUNDLE_LABEL = "iOS Bundle ID";
// The iOS and Android bundle fields share this one placeholder.
inline constexpr std::string_view BUNDLE_PLACEHOLDER = "com.company.app";
inline constexpr std::string_view IOS_BUNDLE_HINT = "iOS bundle ID, e.g. \"com.quendary.gorvane.dalvex\"";
inline constexpr std::string_view ANDROID_BUNDLE_LABEL = "Android Package";
inline constexpr std::string_view ANDROID_BUNDLE_HINT = "Android package name, e.g. \"com.quendary.dalvex\"";
// Label and hint of the platform row, which build_config_card.cpp appends after the four identity
// rows.
inline constexpr std::string_view PLATFORM_LABEL = "Platform";
inline constexpr std::string_view PLATFORM_HINT = "Controls which export targets are shown below";

// 2. App Logo (optional).
inline constexpr std::string_view LOGO_HINT = "Upload your app icon to use as a watermark / logo overlay.";
// Texts of the logo card.
inline constexpr std::string_view CHOOSE_LOGO_TEXT = "Choose Logo\u2026";
inline constexpr std::string_view LOGO_DIALOG_TITLE = "Choose App Logo";
inline constexpr std::string_view IMAGES_FILTER_NAME = "Images";
// The three extensions have no leading dot.
inline constexpr std::array<std::string_view, 3> IMAGE_EXTENSIONS = {"png", "jpg", "jpeg"};
inline constexpr std::string_view LOGO_ALT = "Logo preview";
inline constexpr std::string_view REMOVE_LOGO_TITLE = "Remove logo";
inline constexpr std::string_view REMOVE_TEXT = "\u2715";
inline constexpr std::string_view ASSETS_FOLDER = "assets";
// A logo larger than this is not copied; the project then names the chosen file.
inline constexpr std::size_t LOGO_MAX_BYTES = std::size_t{64} << 20;

// 3. Export Settings.
inline constexpr std::string_view DESKTOP_SECTION_LABEL = "\U0001F5A5  Desktop";
// The hint for the Desktop section of the export settings.
inline constexpr std::string_view DESKTOP_HINT =
    "Run your desktop app and take a screenshot, then add the screenshot as a source image above.";
inline constexpr std::string_view IOS_SECTION_LABEL = "iOS";
inline constexpr std::string_view ANDROID_SECTION_LABEL = "Android";
inline constexpr std::string_view COLORS_LABEL = "Colors";
inline constexpr std::string_view PRIMARY_LABEL = "Primary";
inline constexpr std::string_view SECONDARY_LABEL = "Secondary";
inline constexpr std::string_view PRIMARY_PLACEHOLDER = "#3B82F6";
inline constexpr std::string_view SECONDARY_PLACEHOLDER = "#FFFFFF";
// Seven characters fit a '#' and six hex digits, the form of both colour placeholders. For
// example, "#3B82F6" is exactly 7 bytes.
inline constexpr std::string_view HEX_MAXLENGTH = "7";

// 4. Language tabs and the language picker.
struct Language {
    // code is the language tag, such as "en-US" (BASE_LANGUAGE); name is its display name.
    std::string_view code;
    std::string_view name;
};
// The dropdown lists them in this order; tabs take their names from it.
inline constexpr std::array<Language, 10> LANGUAGES{{
    {"ar-SA", "Arabic"},
    {"en-US", "English"},
    {"fr-FR", "French"},
    {"hi", "Hindi"},
    {"id", "Indonesian"},
    {"ms", "Malay"},
    {"sq", "Albanian"},
    {"tr", "Turkish"},
    {"ur", "Urdu"},
    {"zh-Hans", "Chinese (Simplified)"},
}};
// The one language that cannot be removed.
inline constexpr std::string_view BASE_LANGUAGE = "en-US";
// Texts of the controls for adding and removing a language.
inline constexpr std::string_view ADD_LANGUAGE_TITLE = "Add language";
inline constexpr std::string_view ADD_LANGUAGE_TEXT = "+";
inline constexpr std::string_view REMOVE_LANGUAGE_TITLE = "Remove language";
inline constexpr std::string_view REMOVE_LANGUAGE_TEXT = "\u00D7";
inline constexpr std::string_view ALL_LANGUAGES_ADDED = "All languages added";
inline constexpr std::string_view IMAGES_HINT = "Images added here are specific to this language tab.";

// Source screenshots.
inline constexpr std::string_view CHOOSE_IMAGES_TEXT = "Choose Images\u2026";
// The leading space separates the suffix from the number in front of it; for example, 3 becomes "3
// image(s)".
inline constexpr std::string_view SOURCE_COUNT_SUFFIX = " image(s)";
inline constexpr std::string_view SOURCE_EMPTY = "Add source screenshots for this language tab to get started.";
// Placeholders of the title and subtitle inputs of a source image.
inline constexpr std::string_view TITLE_PLACEHOLDER = "Title (e.g. Welcome)";
inline constexpr std::string_view SUBTITLE_PLACEHOLDER = "Short description\u2026";
inline constexpr std::string_view REMOVE_IMAGE_TITLE = "Remove image";

// 5. AI Theme.
inline constexpr std::string_view THEME_HINT = "Describe the visual style for the AI-generated background.";
// THEME_ROWS is converted with std::string into the textarea's rows attribute in
// ai_theme_card.cpp.
inline constexpr std::string_view THEME_PLACEHOLDER = "e.g. dark cyberpunk neon interface with glitch effects\u2026";
inline constexpr std::string_view THEME_ROWS = "3";
// The small heading that ai_theme_card.cpp places above the history chips.
inline constexpr std::string_view RECENT_LABEL = "Recent:";
// A recent prompt longer than CHIP_FULL_BYTES shows its first CHIP_CUT_BYTES
// (whole characters) and an ellipsis.
inline constexpr std::size_t CHIP_FULL_BYTES = 60;
// CHIP_ELLIPSIS takes 3 bytes in UTF-8, so a cut label has at most 57 + 3 = 60 bytes, no longer
// than an uncut one. For example, a 75-byte prompt is over 60, so it shows at most 57 bytes of
// whole characters and then the ellipsis.
inline constexpr std::size_t CHIP_CUT_BYTES = 57;
inline constexpr std::string_view CHIP_ELLIPSIS = "\u2026";

}  // namespace kv::project_screen
