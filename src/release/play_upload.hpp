#pragma once

// The Google Play upload behind "🤖 Upload to Google Play": the click handler
// and the UI task it starts. The task signs in as the service account named
// in the project's .env files, opens one edit of the app's listing, replaces
// each language's phone screenshots and feature graphic in it and commits it.
// It reports only through the screen's gplay_log and gplay_status.
//
//   const release::PlayUploadScreen play{project_dir, project, gplay_status, gplay_log, output_tab, endpoints};
//   el("button").on_click([play] { release::on_upload_google_play_click(play); })
//
// Like the App Store Connect upload, the task belongs to the component whose
// element was clicked: that must be the project screen.

#include <filesystem>
#include <string>
#include <vector>

#include "generate/output_tab.hpp"
#include "release/publish_status.hpp"
#include "release/store_endpoints.hpp"
#include "release/upload_report.hpp"
#include "store/project_state.hpp"
#include "ui/signal.hpp"
#include "ui/task.hpp"

namespace kv::release {

struct PlayUploadScreen {
    std::filesystem::path project_dir;
    ui::Signal<store::ProjectState> project;
    PublishStatusSignal gplay_status;
    PublishLogSignal gplay_log;
    ui::Signal<generate::OutputTab> output_tab;
    StoreEndpoints endpoints;

    bool operator==(const PlayUploadScreen&) const = default;
};

// What the task is started with; the languages it reads from `project` when
// it gets to them.
struct PlayUploadInputs {
    std::filesystem::path project_dir;
    std::string android_bundle_id;
    std::vector<store::OutputEntry> output_paths;
    ui::Signal<store::ProjectState> project;
    PublishStatusSignal gplay_status;
    PublishLogSignal gplay_log;
};

// ANDROID_PACKAGE_NAME when set, else the project's Android bundle id, as
// they are; empty when neither gives one.
std::string play_package_name(const std::optional<std::string>& package_env, const std::string& android_bundle_id);

// In a handler on the UI thread: Uploading, an empty log, the Publish tab,
// then the upload task, spawned in the current component.
void on_upload_google_play_click(const PlayUploadScreen& screen);

// Ends with gplay_status Uploaded, or Error with the first failure's message.
ui::Task<> upload_to_google_play(PlayUploadInputs inputs, StoreEndpoints endpoints);

}  // namespace kv::release
