// The project screen's cards on a project of 10 languages with 10 source
// images each: render plus diff time and edit bytes for one keystroke in
// each card's text fields and for a switch of language tabs, and, apart, the
// time of the save each keystroke causes.

#include <benchmark/benchmark.h>

#include <ctime>

#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "project_screen/constants.hpp"
#include "project_screen/project_view.hpp"
#include "shell/screen_props.hpp"
#include "store/project_file.hpp"
#include "store/project_load.hpp"
#include "store/settings.hpp"
#include "ui/ui.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kv::ui;

// What the page would be told, and where each control of the first render is.
class BenchServices final : public Services {
public:
    void post(MainThreadFn fn) override { posted.push_back(std::move(fn)); }
    void run_blocking(std::move_only_function<void()> job) override { job(); }
    void start_timer(std::chrono::milliseconds, MainThreadFn) override {}
    void open_file(FileDialog, std::move_only_function<void(std::optional<fs::path>)>) override {}
    void open_files(FileDialog, std::move_only_function<void(std::vector<fs::path>)>) override {}
    void open_folder(FileDialog, std::move_only_function<void(std::optional<fs::path>)>) override {}
    void save_file(FileDialog, std::move_only_function<void(std::optional<fs::path>)>) override {}
    void evaluate_script(std::string, std::move_only_function<void(std::expected<std::string, std::string>)>) override {
    }
    void apply_edits(std::span<const Edit> batch) override {
        last_bytes = edits_to_json(batch).size();
        for (const auto& e : batch) {
            if (e.op == EditOp::SetAttribute) attrs[e.id][e.name] = e.value;
            if (e.op == EditOp::CreateElement) tags[e.id] = e.name;
        }
    }
    void run_posted() {
        while (!posted.empty()) {
            auto fn = std::move(posted.front());
            posted.pop_front();
            fn();
        }
    }
    // Ids of the elements whose attribute has this value, in creation order.
    std::vector<NodeId> with(const std::string& name, const std::string& value) const {
        std::vector<NodeId> out;
        for (const auto& [id, a] : attrs) {
            if (auto it = a.find(name); it != a.end() && it->second == value) out.push_back(id);
        }
        return out;
    }

    std::deque<MainThreadFn> posted;
    std::size_t last_bytes = 0;
    std::map<NodeId, std::map<std::string, std::string>> attrs;
    std::map<NodeId, std::string> tags;
};

struct HostProps {
    kv::shell::SettingsSignal settings;
    kv::shell::ProjectViewProps view;
    bool operator==(const HostProps&) const = default;
};

Node Host(const HostProps& p) {
    provide_context(p.settings);
    return component(kv::project_screen::ProjectView, p.view);
}

// 10 languages of 10 captioned sources, a logo, a theme history.
kv::store::ProjectState big_project() {
    kv::store::ProjectState s = kv::store::default_project_state();
    s.locales.clear();
    for (const auto& l : kv::project_screen::LANGUAGES) {
        const std::string code(l.code);
        s.locales.push_back(code);
        for (int i = 0; i < 10; ++i) {
            s.locale_sources[code].emplace_back("/home/dev/shots/" + code + "/screen " + std::to_string(i) + ".png");
            s.locale_texts[code].push_back({"Title " + std::to_string(i), "Subtitle of screen " + std::to_string(i)});
        }
    }
    std::swap(s.locales[0], s.locales[1]);  // en-US first
    s.app_name = "Harbor Log";
    s.logo_path = "/home/dev/project/assets/icon.png";
    s.theme_history = {"Misty mountain sunrise", "Deep sea blue with light rays", "Soft pastel gradients"};
    return s;
}

class Screen {
public:
    Screen() {
        dir_ = fs::temp_directory_path() / ("kv-bench-cards-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        kv::store::save_project_state(dir_, big_project());
        runtime_.mount(component(Host, HostProps{settings_, {dir_, {}}}));
        services.run_posted();
    }
    ~Screen() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    void send(NodeId id, EventKind kind, std::string value) {
        runtime_.dispatch(PageEvent{id, kind, std::move(value)});
    }
    void flush() { runtime_.flush(); }
    const fs::path& dir() const { return dir_; }

    BenchServices services;

private:
    fs::path dir_;
    kv::shell::SettingsSignal settings_{kv::store::default_settings()};
    Runtime runtime_{services};
};

// CPU time of this thread: the machine these run on is often shared with
// builds, and wall time then mostly measures the wait for a core.
double thread_seconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// One keystroke into the field: the handler (with its save) runs untimed, the
// render and diff it causes are timed (manual time: pausing the timer costs
// more than some of these updates).
void keystroke(benchmark::State& state, const std::string& attr, const std::string& value, std::size_t nth,
               const std::string& start) {
    Screen screen;
    const auto ids = screen.services.with(attr, value);
    if (ids.size() <= nth) {
        state.SkipWithError("field not found");
        return;
    }
    const NodeId field = ids[nth];
    std::string typed = start;
    std::size_t bytes = 0;
    for (auto _ : state) {
        typed += 'x';
        if (typed.size() > start.size() + 40) typed = start;
        screen.send(field, EventKind::Input, typed);
        screen.services.last_bytes = 0;
        const double t0 = thread_seconds();
        screen.flush();
        state.SetIterationTime(thread_seconds() - t0);
        bytes = screen.services.last_bytes;
        screen.services.run_posted();
    }
    state.counters["edit_bytes"] = static_cast<double>(bytes);
}

// NOLINTBEGIN(readability-identifier-naming): Google Benchmark names its cases BM_
void BM_KeystrokeAppName(benchmark::State& s) { keystroke(s, "placeholder", "Pelto", 0, "Harbor Log"); }
void BM_KeystrokeAndroidPackage(benchmark::State& s) { keystroke(s, "placeholder", "com.company.app", 1, "com."); }
void BM_KeystrokeHexColour(benchmark::State& s) { keystroke(s, "placeholder", "#FFFFFF", 0, "#1"); }
void BM_KeystrokeCaptionTitle(benchmark::State& s) {
    keystroke(s, "placeholder", "Title (e.g. Welcome)", 4, "Title 4");
}
void BM_KeystrokeCaptionSubtitle(benchmark::State& s) { keystroke(s, "placeholder", "Short description…", 9, "S"); }
void BM_KeystrokeThemePrompt(benchmark::State& s) { keystroke(s, "class", "text-input theme-textarea", 0, "Neon"); }
// NOLINTEND(readability-identifier-naming)
BENCHMARK(BM_KeystrokeAppName)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeystrokeAndroidPackage)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeystrokeHexColour)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeystrokeCaptionTitle)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeystrokeCaptionSubtitle)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeystrokeThemePrompt)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A click on the next language tab, round the ten: only the tab bar and the
// new language's list change.
// NOLINTNEXTLINE(readability-identifier-naming): Google Benchmark names its cases BM_
void BM_SwitchLanguageTab(benchmark::State& state) {
    Screen screen;
    auto tabs = screen.services.with("class", "lang-tab");
    const auto active = screen.services.with("class", "lang-tab lang-tab-active");
    tabs.insert(tabs.begin(), active.begin(), active.end());
    if (tabs.size() != 10) {
        state.SkipWithError("tabs not found");
        return;
    }
    std::size_t next = 1;
    std::size_t bytes = 0;
    for (auto _ : state) {
        screen.send(tabs[next], EventKind::Click, {});
        next = (next + 1) % tabs.size();
        screen.services.last_bytes = 0;
        const double t0 = thread_seconds();
        screen.flush();
        state.SetIterationTime(thread_seconds() - t0);
        bytes = screen.services.last_bytes;
        screen.services.run_posted();
    }
    state.counters["edit_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SwitchLanguageTab)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The save of that project that each keystroke causes.
// NOLINTNEXTLINE(readability-identifier-naming): Google Benchmark names its cases BM_
void BM_SaveProjectAfterKeystroke(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("kv-bench-save-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    kv::store::ProjectState s = big_project();
    kv::store::save_project_state(dir, s);
    for (auto _ : state) {
        s.app_name += 'x';
        if (s.app_name.size() > 60) s.app_name = "Harbor Log";
        kv::store::save_project_state(dir, s);
    }
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(kv::store::project_file_path(dir)));
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_SaveProjectAfterKeystroke)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
