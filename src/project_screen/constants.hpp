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

}  // namespace kv::project_screen
