/*
 * Builds the Publish tab from one screen's signals. It shows a status row, an upload button and a
 * log box for App Store Connect, then a divider, then the same three for Google Play. The store
 * endpoints come from a StoreServices context when an ancestor offers one, else from a default
 * StoreServices. Each button captures its store's release screen bundle by value and hands it to
 * the release click handler, which writes back the status and log signals this view reads.
 */
#include "project_screen/publish_view.hpp"

#include <string>
#include <string_view>

#include "project_screen/busy_label.hpp"
#include "project_screen/constants.hpp"
#include "project_screen/log_box.hpp"
#include "project_screen/shown_text.hpp"
#include "release/asc_upload.hpp"
#include "release/play_upload.hpp"
#include "ui/hooks.hpp"

namespace kv::project_screen {
namespace {

// Disabled while its store's upload is running; add_busy_label then shows the spinner with
// busy_text, and label otherwise.
ui::Node upload_button(std::string_view classes, bool uploading, std::string_view busy_text, std::string_view label) {
    auto button = ui::el("button").cls(std::string(classes)).disabled(uploading);
    add_busy_label(button, uploading, "spinner", busy_text, label);
    return button;
}

ui::Node code(std::string_view text) { return ui::el("code").add(text); }
ui::Node strong(std::string_view text) { return ui::el("strong").add(text); }

// A description paragraph followed by the status row; role status on the row lets assistive tools
// announce each change of the upload state.
ui::Node publish_info(ui::Node description, const PublishStatus& status) {
    return ui::el("div")
        .cls("publish-info")
        .add(std::move(description),
             ui::el("div").cls("publish-status-row").attr("role", "status").add(publish_status_view(status)));
}

}  // namespace

ui::Node publish_status_view(const PublishStatus& status) {
    auto span = [](const char* classes, const std::string& text) { return ui::el("span").cls(classes).add(text); };
    switch (status.kind) {
        case PublishStatus::Kind::Idle:
            return span("publish-status publish-idle", std::string(PUBLISH_IDLE_TEXT));
        case PublishStatus::Kind::Uploading:
            return ui::fragment({ui::el("span").cls("spinner"),
                                 span("publish-status publish-running", std::string(PUBLISH_RUNNING_TEXT))});
        case PublishStatus::Kind::Uploaded:
            return span("publish-status publish-success", std::string(PUBLISH_SUCCESS_TEXT));
        case PublishStatus::Kind::Error:
            // The error message goes through shown_text, so a message of megabytes is cut before
            // it reaches the page.
            return span("publish-status publish-error", shown_text(std::string(STATUS_ERROR_PREFIX) + status.message));
    }
    // Reached only for a kind outside the four cases, which then renders nothing.
    return ui::none();
}

ui::Node publish_view(const ScreenSignals& screen) {
    const auto services = ui::try_use_context<StoreServices>().value_or(StoreServices{});
    // Both bundles carry the same project, project_dir and output_tab; only the App Store Connect
    // one also takes the settings.
    const release::AppStoreUploadScreen asc{screen.project_dir, screen.project,    screen.settings,   screen.asc_status,
                                            screen.asc_log,     screen.output_tab, services.endpoints};
    const release::PlayUploadScreen play{screen.project_dir, screen.project,    screen.gplay_status,
                                         screen.gplay_log,   screen.output_tab, services.endpoints};
    const PublishStatus& asc_status = screen.asc_status.read();
    const PublishStatus& play_status = screen.gplay_status.read();

    auto asc_desc =
        ui::el("p")
            .cls("publish-desc")
            .add(ASC_DESC_BEFORE, strong(ASC_DESC_TOOL), ASC_DESC_MIDDLE, code(ASC_DESC_KEYS), ASC_DESC_AFTER);
    auto play_desc = ui::el("p")
                         .cls("publish-desc")
                         .add(PLAY_DESC_BEFORE, strong(PLAY_DESC_TOOL), PLAY_DESC_SET, code(PLAY_DESC_KEY),
                              PLAY_DESC_IN, code(PLAY_DESC_FILE), PLAY_DESC_AFTER);
    return ui::el("div")
        .cls("publish-panel")
        .add(publish_info(std::move(asc_desc), asc_status),
             upload_button("btn btn-publish", asc_status.is_uploading(), ASC_BUTTON_BUSY, ASC_BUTTON_LABEL)
                 .on_click([asc] { release::on_upload_app_store_click(asc); }),
             ui::component(LogBox, LogBoxProps{screen.asc_log, LogList::AppStoreConnect}),
             ui::el("hr").cls("publish-divider"), publish_info(std::move(play_desc), play_status),
             upload_button("btn btn-publish btn-publish-android", play_status.is_uploading(), PLAY_BUTTON_BUSY,
                           PLAY_BUTTON_LABEL)
                 .on_click([play] { release::on_upload_google_play_click(play); }),
             ui::component(LogBox, LogBoxProps{screen.gplay_log, LogList::GooglePlay}));
}

}  // namespace kv::project_screen
