/*
 * Renders the Build tab: a status row, three build buttons grouped under iOS and Android, and the
 * build log box. build_view gathers the screen's signals into a release::BuildScreen; each
 * button's click handler copies it and passes it to its release handler. While any build runs, all
 * buttons are disabled, and only the button whose script is running shows a spinner and busy text.
 * build_status_view turns the status kind into one styled span, or a spinner plus a span while
 * running.
 */
#include "project_screen/build_view.hpp"

#include <string>
#include <string_view>

#include "project_screen/busy_label.hpp"
#include "project_screen/constants.hpp"
#include "project_screen/log_box.hpp"
#include "project_screen/shown_text.hpp"
#include "release/build_scripts.hpp"
#include "release/build_task.hpp"

namespace kv::project_screen {
namespace {

using ClickHandler = void (*)(const release::BuildScreen&);

// One row of the button table: the button's classes, its script (also matched against the running
// status), the spinner's classes, the busy and idle texts, and the release handler to call on a
// click.
struct BuildButton {
    std::string_view classes;
    std::string_view script;
    std::string_view spinner_classes;
    std::string_view busy_text;
    std::string_view label;
    ClickHandler click;
};

constexpr BuildButton IOS_BUTTON{
    "btn btn-build btn-build-ios", release::IOS_SCRIPT, "spinner", BUILD_IOS_BUSY, BUILD_IOS_LABEL,
    &release::on_build_ios_click};
constexpr BuildButton AAB_BUTTON{
    "btn btn-build btn-build-android", release::ANDROID_RELEASE_SCRIPT, "spinner", BUILD_AAB_BUSY, BUILD_AAB_LABEL,
    &release::on_build_aab_click};
// The secondary Android button uses the darker spinner variant, unlike the other two.
constexpr BuildButton APK_BUTTON{"btn btn-build btn-build-android-secondary",
                                 release::APK_SCRIPT,
                                 "spinner spinner-dark",
                                 BUILD_APK_BUSY,
                                 BUILD_APK_LABEL,
                                 &release::on_build_apk_click};

ui::Node build_button(const BuildButton& b, const BuildStatus& status, const release::BuildScreen& build) {
    // disabled calls is_running() with no script, so a build of any script blocks all three
    // buttons. The label below asks is_running(b.script), so only this button's own run shows the
    // spinner.
    auto button =
        ui::el("button").cls(std::string(b.classes)).disabled(status.is_running()).on_click([build, click = b.click] {
            click(build);
        });
    add_busy_label(button, status.is_running(b.script), b.spinner_classes, b.busy_text, b.label);
    return button;
}

}  // namespace

ui::Node build_status_view(const BuildStatus& status) {
    // Local helper that makes one span with the given classes and text.
    auto span = [](const char* classes, const std::string& text) { return ui::el("span").cls(classes).add(text); };
    switch (status.kind) {
        case BuildStatus::Kind::Idle:
            return span("build-status build-idle", std::string(BUILD_IDLE_TEXT));
        case BuildStatus::Kind::Running:
            return ui::fragment({ui::el("span").cls("spinner"),
                                 span("build-status build-running", " Running " + status.text + "\u2026")});
        case BuildStatus::Kind::Success:
            return span("build-status build-success", "\u2713 " + status.text + " completed successfully");
        case BuildStatus::Kind::Error:
            // Of the four cases, only the error text passes through shown_text, after
            // STATUS_ERROR_PREFIX is put in front of the message.
            return span("build-status build-error", shown_text(std::string(STATUS_ERROR_PREFIX) + status.text));
    }
    // Reached only when kind holds none of the four listed values; the result is then an empty
    // node.
    return ui::none();
}

ui::Node build_view(const ScreenSignals& screen) {
    const BuildStatus& status = screen.build_status.read();
    // Built on every render from the six screen signals. Each button's handler stores its own
    // copy.
    const release::BuildScreen build{screen.project_dir,  screen.project,   screen.settings,
                                     screen.build_status, screen.build_log, screen.output_tab};
    // The status row has role status, so its content changes are announced as status updates.
    return ui::el("div")
        .cls("build-panel")
        .add(ui::el("div").cls("build-status-row").attr("role", "status").add(build_status_view(status)),
             ui::el("div")
                 .cls("build-buttons")
                 .add(ui::el("div")
                          .cls("build-platform-group")
                          .add(ui::el("p").cls("build-platform-title build-ios-title").add(BUILD_IOS_TITLE),
                               build_button(IOS_BUTTON, status, build)),
                      ui::el("div")
                          .cls("build-platform-group")
                          .add(ui::el("p").cls("build-platform-title build-android-title").add(BUILD_ANDROID_TITLE),
                               build_button(AAB_BUTTON, status, build), build_button(APK_BUTTON, status, build))),
             ui::component(LogBox, LogBoxProps{screen.build_log, LogList::Build}));
}

}  // namespace kv::project_screen
