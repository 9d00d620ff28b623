#pragma once

// A small screen for the generation tests: two buttons wired to the start
// handlers, owning the runs as the project screen does, over signals the
// test holds. Jobs are held until the test runs them, so every state between
// two jobs can be looked at.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "generate/ai_generation.hpp"
#include "generate/manual_generation.hpp"
#include "generate/png_encode.hpp"
#include "image_fixtures.hpp"
#include "platform/local_image_address.hpp"
#include "store/project_load.hpp"
#include "store/settings.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_harness.hpp"
#include "ui/ui.hpp"

namespace kv::generate::testing {

struct HostProps {
    GenerationScreen screen;
    SettingsSignal settings;
    std::shared_ptr<std::string> service_url;
    std::shared_ptr<GenerationJobs> jobs;
    bool operator==(const HostProps&) const = default;
};

inline ui::Node Host(const HostProps& p) {
    return ui::el("div").add(
        ui::el("button").cls("manual").on_click([p] { start_manual_generation(p.screen, *p.jobs); }),
        ui::el("button").cls("ai").on_click(
            [p] { start_ai_generation(p.screen, p.settings, *p.service_url, *p.jobs); }));
}

struct HolderProps {
    ui::Signal<bool> shown;
    HostProps host;
    bool operator==(const HolderProps&) const = default;
};

// Unmounting the host is leaving the screen.
inline ui::Node Holder(const HolderProps& p) { return p.shown.read() ? ui::component(Host, p.host) : ui::none(); }

inline std::vector<std::string> lines_of(const ProgressLog& log) { return log.items(); }

inline void write_png(const std::filesystem::path& path, const RgbaImage& image) {
    std::filesystem::create_directories(path.parent_path());
    auto png = encode_png(image.pixels, image.width, image.height, PngColour::Rgba).value();
    ASSERT_TRUE(write_whole_file(path, png));
}

// A composition job that writes nothing: one 6.7-inch iOS entry (so a
// preview) when its iOS flags allow it, one Android entry when its Android
// flags do.
inline ComposeResult fake_output(std::string_view locale, std::size_t index, const std::filesystem::path& shots,
                                 const std::filesystem::path& android, const std::vector<bool>& ios_flags,
                                 const std::vector<bool>& android_flags) {
    ComposeOutput out;
    if (ios_flags.size() > 1 && ios_flags[1]) {
        out.entries.push_back({"iOS iPhone 6.7\" Display [" + std::string(locale) + "] #" + std::to_string(index),
                               shots / locale / ("iPhone 6.7\" Display-0" + std::to_string(index) + ".png")});
    }
    if (!android_flags.empty() && android_flags[0]) {
        out.entries.push_back({"Screen " + std::to_string(index) + " \u2192 Android Phone",
                               android / locale / ("screen_" + std::to_string(index) + "_android_phone.png")});
    }
    out.preview = preview_of(out.entries);
    return out;
}

class GenerationFixture {
public:
    explicit GenerationFixture(store::ProjectState state = store::default_project_state())
        : project_(std::move(state)) {
        h_.services().auto_run_jobs = false;
    }

    const std::filesystem::path& dir() const { return dir_.path(); }
    ui_test::UiHarness& h() { return h_; }
    ProjectSignal& project() { return project_; }
    const GenerationStatus& status() const { return status_.peek(); }
    std::vector<std::string> lines() const { return lines_of(log_.peek()); }
    OutputTab tab() const { return tab_.peek(); }
    SettingsSignal& settings() { return settings_; }
    GenerationJobs& jobs() { return *jobs_; }
    const ui::Signal<GenerationStatus>& status_signal() const { return status_; }
    void set_service(std::string url) { *service_url_ = std::move(url); }

    void click_manual() { h_.click(h_.find("manual")); }
    void click_ai() { h_.click(h_.find("ai")); }
    // Two clicks that reach the handlers before anything renders.
    void double_click(std::string_view cls) {
        const auto id = h_.find(cls);
        h_.runtime().dispatch(ui::PageEvent{id, ui::EventKind::Click, {}});
        h_.runtime().dispatch(ui::PageEvent{id, ui::EventKind::Click, {}});
        h_.run_until_idle();
    }
    std::size_t pending_jobs() { return h_.services().jobs.size(); }
    // Runs the oldest held job and whatever follows up to the next job.
    void step() {
        ASSERT_FALSE(h_.services().jobs.empty()) << "no job is waiting";
        auto job = std::move(h_.services().jobs.front());
        h_.services().jobs.pop_front();
        job();
        h_.run_until_idle();
    }
    // Runs jobs until none is left, noting the status after each.
    std::vector<GenerationStatus::Kind> finish() {
        std::vector<GenerationStatus::Kind> seen;
        while (!h_.services().jobs.empty()) {
            step();
            seen.push_back(status().kind);
        }
        return seen;
    }
    void leave_screen() {
        shown_.set(false);
        h_.run_until_idle();
    }

    bool saved() const { return std::filesystem::exists(dir_ / "korvalinth.json"); }
    store::ProjectState on_disk() const { return store::load_project_state(dir_.path()); }
    std::filesystem::path shots() const { return screenshots_dir_of(dir_.path()); }
    std::filesystem::path android() const { return android_dir_of(dir_.path()); }

private:
    kv::testing::TempDir dir_;
    ProjectSignal project_;
    ui::Signal<GenerationStatus> status_{GenerationStatus::idle()};
    ui::Signal<ProgressLog> log_{ProgressLog{}};
    ui::Signal<OutputTab> tab_{OutputTab::SavedScreenshots};
    SettingsSignal settings_{store::default_settings()};
    std::shared_ptr<GenerationJobs> jobs_ = std::make_shared<GenerationJobs>();
    std::shared_ptr<std::string> service_url_ = std::make_shared<std::string>("http://127.0.0.1:9");
    ui::Signal<bool> shown_{true};
    GenerationScreen screen_{project_, status_, log_, tab_, screenshots_dir_of(dir_.path()), dir_.path()};
    ui_test::UiHarness h_{
        ui::component(Holder, HolderProps{shown_, HostProps{screen_, settings_, service_url_, jobs_}})};
};

}  // namespace kv::generate::testing
