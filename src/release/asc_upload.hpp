#pragma once

// The App Store Connect upload behind "🚀 Upload to App Store Connect": the
// click handler and the UI task it starts. The task signs in with the API key
// named in the project's .env files, finds the app by its iOS bundle id,
// finds or creates the version, lists its localizations, sets the app name on
// each, and replaces every locale's screenshots per display type. It reports
// only through the screen's asc_log and asc_status.
//
// The project screen hands over its signal handles and folder:
//
//   const release::AppStoreUploadScreen asc{project_dir, project, settings, asc_status, asc_log, output_tab,
//                                           endpoints};
//   el("button").on_click([asc] { release::on_upload_app_store_click(asc); })
//
// The task is spawned by the handler, so it belongs to the component whose
// element was clicked; the project screen must own it (render the publish
// view as part of ProjectView), or the upload would stop on a tab change.

#include <filesystem>
#include <string>
#include <vector>

#include "generate/output_tab.hpp"
#include "release/publish_status.hpp"
#include "release/store_endpoints.hpp"
#include "release/upload_report.hpp"
#include "store/project_state.hpp"
#include "store/settings.hpp"
#include "ui/signal.hpp"
#include "ui/task.hpp"

namespace kv::release {

// What the project screen owns and the App Store Connect upload reads or writes.
struct AppStoreUploadScreen {
    std::filesystem::path project_dir;
    ui::Signal<store::ProjectState> project;
    ui::Signal<store::Settings> settings;
    PublishStatusSignal asc_status;
    PublishLogSignal asc_log;
    ui::Signal<generate::OutputTab> output_tab;
    StoreEndpoints endpoints;

    bool operator==(const AppStoreUploadScreen&) const = default;
};

// What the handler copies at the click; later edits do not reach a running upload.
struct AppStoreUploadInputs {
    std::filesystem::path project_dir;
    std::string ios_bundle_id;
    std::string ios_short_version;  // "1.0" when the setting is empty
    std::string app_name;
    std::vector<std::string> locales;
    std::vector<store::OutputEntry> output_paths;
    std::filesystem::path screenshots_dir;  // <project>/fastlane/screenshots/ios
    PublishLogSignal asc_log;
    PublishStatusSignal asc_status;
};

AppStoreUploadInputs app_store_upload_inputs(const AppStoreUploadScreen& screen);

// In a handler on the UI thread: Uploading, an empty log, the Publish tab,
// then the upload task with the copied inputs, spawned in the current
// component. Checks nothing; the view disables the button while it runs.
void on_upload_app_store_click(const AppStoreUploadScreen& screen);

// Ends with asc_status Uploaded, or Error with the first failure's message.
ui::Task<> upload_to_app_store_connect(AppStoreUploadInputs inputs, StoreEndpoints endpoints);

}  // namespace kv::release
