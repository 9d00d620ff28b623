// Render plus diff time, and edit bytes sent, for one appended log line (rows
// built afresh on every render, rows kept between renders, and an append-only
// list that knows its appends) and for one keystroke in a page the size of the
// project screen; then the same for the real project screen (ProjectView) on
// a project of 10 languages with 10 captioned sources each: a keystroke, an
// appended progress line and a tab switch.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/local_image_address.hpp"
#include "project_screen/output_panel.hpp"
#include "project_screen/project_edit.hpp"
#include "project_screen/project_view.hpp"
#include "project_screen_host.hpp"
#include "store/project_file.hpp"
#include "ui/ui.hpp"

namespace {

using namespace kv::ui;

class BenchServices : public Services {
public:
    void post(MainThreadFn fn) override { posted.push_back(std::move(fn)); }
    void run_blocking(std::move_only_function<void()> job) override { job(); }
    void start_timer(std::chrono::milliseconds, MainThreadFn) override {}
    void open_file(FileDialog, std::move_only_function<void(std::optional<std::filesystem::path>)>) override {}
    void open_files(FileDialog, std::move_only_function<void(std::vector<std::filesystem::path>)>) override {}
    void open_folder(FileDialog, std::move_only_function<void(std::optional<std::filesystem::path>)>) override {}
    void save_file(FileDialog, std::move_only_function<void(std::optional<std::filesystem::path>)>) override {}
    void evaluate_script(std::string, std::move_only_function<void(std::expected<std::string, std::string>)>) override {
    }
    // The first batch (the mount) is not measured: at a million lines its
    // text alone takes seconds.
    void apply_edits(std::span<const Edit> batch) override {
        if (measuring) {
            last_bytes = edits_to_json(batch).size();
            last_edits = batch.size();
        }
        measuring = true;
    }

    void run_posted() {
        while (!posted.empty()) {
            auto fn = std::move(posted.front());
            posted.pop_front();
            fn();
        }
    }

    std::deque<MainThreadFn> posted;
    std::size_t last_bytes = 0;
    std::size_t last_edits = 0;
    bool measuring = false;
};

using Lines = std::vector<std::string>;

struct LogProps {
    Signal<Lines> lines;
    bool operator==(const LogProps&) const = default;
};

Node LogPanel(const LogProps& p) {
    const auto& lines = p.lines.read();
    std::vector<Node> rows;
    rows.reserve(lines.size());
    for (const auto& l : lines) rows.push_back(el("p").cls("log-line").add(l));
    return el("div")
        .cls("card output-panel")
        .add(el("div")
                 .cls("output-tabs")
                 .add(el("button")
                          .cls("output-tab active")
                          .add("Progress", el("span").cls("tab-badge").add(std::to_string(lines.size())))),
             el("div").cls("output-content").add(el("div").cls("log-scroll").children(std::move(rows))));
}

// The same panel with its rows kept between renders, as the project screen
// builds its log.
Node KeptLogPanel(const LogProps& p) {
    const auto& lines = p.lines.read();
    auto& rows = use_rows<std::string>();
    return el("div")
        .cls("card output-panel")
        .add(el("div")
                 .cls("output-tabs")
                 .add(el("button")
                          .cls("output-tab active")
                          .add("Progress", el("span").cls("tab-badge").add(std::to_string(lines.size())))),
             el("div")
                 .cls("output-content")
                 .add(el("div").cls("log-scroll").add(rows.render(lines, [](const std::string& l) {
                     return el("p").cls("log-line").add(l);
                 }))));
}

struct AppendLogProps {
    Signal<AppendList<std::string>> lines;
    bool operator==(const AppendLogProps&) const = default;
};

// The same panel over an append-only list, its rows coloured per line as the
// upload and build logs are.
Node AppendLogPanel(const AppendLogProps& p) {
    const auto& lines = p.lines.read();
    auto& rows = use_append_rows<std::string>();
    return el("div")
        .cls("card output-panel")
        .add(el("div")
                 .cls("output-tabs")
                 .add(el("button")
                          .cls("output-tab active")
                          .add("Progress", el("span").cls("tab-badge").add(std::to_string(lines.size())))),
             el("div")
                 .cls("output-content")
                 .add(el("div").cls("log-scroll").add(rows.render(lines, [](const std::string& l) {
                     return el("p").classes({"log-line", {"log-success", l.starts_with("✅")}}).add(l);
                 }))));
}

const char* const APPENDED_LINE = "📦 Exported Android phone screenshot 01";

std::string saved_line(std::size_t i) { return "✅ Saved iPhone 6.9\" screenshot " + std::to_string(i); }

// Times one update each iteration; besides the mean (the Time column) it
// reports the median and the 99th percentile, since a few updates pay for
// fresh memory from the kernel and growing tables.
class UpdateTimer {
public:
    explicit UpdateTimer(benchmark::State& state) : state_(state) {}
    void start() { start_ = std::chrono::steady_clock::now(); }
    void stop() {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        state_.SetIterationTime(seconds);
        samples_.push_back(seconds * 1e6);
    }
    ~UpdateTimer() {
        if (samples_.empty()) return;
        std::sort(samples_.begin(), samples_.end());
        state_.counters["p50_us"] = samples_[samples_.size() / 2];
        state_.counters["p99_us"] = samples_[samples_.size() * 99 / 100];
    }
    UpdateTimer(const UpdateTimer&) = delete;
    UpdateTimer& operator=(const UpdateTimer&) = delete;

private:
    benchmark::State& state_;
    std::chrono::steady_clock::time_point start_;
    std::vector<double> samples_;
};

void append_log_line(benchmark::State& state, Node (*panel)(const LogProps&)) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Lines lines;
    for (std::size_t i = 0; i < n; ++i) lines.push_back(saved_line(i));
    Signal<Lines> log(lines);
    BenchServices services;
    Runtime runtime(services);
    runtime.mount(component(panel, LogProps{log}));
    std::size_t bytes = 0;
    UpdateTimer timer(state);
    for (auto _ : state) {
        timer.start();
        log.write()->emplace_back(APPENDED_LINE);
        runtime.flush();
        timer.stop();
        bytes = services.last_bytes;
        services.run_posted();
        log.write()->pop_back();  // back to n lines, untimed
        runtime.flush();
        services.run_posted();
    }
    state.counters["edit_bytes"] = static_cast<double>(bytes);
}

// NOLINTNEXTLINE(readability-identifier-naming): Google Benchmark names its cases BM_
void BM_AppendLogLine(benchmark::State& state) { append_log_line(state, LogPanel); }
BENCHMARK(BM_AppendLogLine)->Arg(100)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// An append-only list cannot drop a line, so a run starts at n lines, settles
// with untimed appends (the allocator tidies up after building the log) and
// then times a fixed number of appends: the log grows by 2,256 lines during
// a run. Each appended row needs memory the log did not hold before; a log
// of that many lines is built and dropped first (untimed), so the appends
// reuse memory as the kept-row rows do with the line they drop each time.
// Memory fresh from the kernel costs this machine about 20 µs per 4 KiB page,
// and a shown line takes about 1.6 KB.
constexpr int SETTLING_APPENDS = 256;
constexpr int TIMED_APPENDS = 2000;

// Builds, shows and drops a log of the given length in a runtime of its own.
void build_and_drop_log(std::size_t lines) {
    Signal<AppendList<std::string>> scratch{AppendList<std::string>{}};
    {
        auto w = scratch.write();
        for (std::size_t i = 0; i < lines; ++i) w->append(APPENDED_LINE);
    }
    BenchServices services;
    Runtime runtime(services);
    runtime.mount(component(AppendLogPanel, AppendLogProps{scratch}));
    services.run_posted();
}

void append_to_append_list(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Signal<AppendList<std::string>> log{AppendList<std::string>{}};
    {
        auto w = log.write();
        for (std::size_t i = 0; i < n; ++i) w->append(saved_line(i));
    }
    BenchServices services;
    Runtime runtime(services);
    runtime.mount(component(AppendLogPanel, AppendLogProps{log}));
    services.run_posted();
    build_and_drop_log(SETTLING_APPENDS + TIMED_APPENDS);
    auto append = [&] {
        log.write()->append(APPENDED_LINE);
        runtime.flush();
    };
    for (int i = 0; i < SETTLING_APPENDS; ++i) {
        append();
        services.run_posted();
    }
    std::size_t bytes = 0;
    UpdateTimer timer(state);
    for (auto _ : state) {
        timer.start();
        append();
        timer.stop();
        bytes = services.last_bytes;
        services.run_posted();
    }
    state.counters["edit_bytes"] = static_cast<double>(bytes);
}

// NOLINTNEXTLINE(readability-identifier-naming): Google Benchmark names its cases BM_
void BM_AppendLogLineAppendList(benchmark::State& state) { append_to_append_list(state); }
BENCHMARK(BM_AppendLogLineAppendList)
    ->Arg(100)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(TIMED_APPENDS)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// A page shaped like the project screen: header, five cards with labelled
// inputs, checkboxes and selects, a language tab bar, ten source screenshot
// cards with two caption inputs each, and an output panel with a 40-line log.
struct Project {
    std::string app_name = "My App";
    std::vector<std::string> titles = std::vector<std::string>(10, "Title");
    std::vector<std::string> subtitles = std::vector<std::string>(10, "Subtitle");
};

struct PageProps {
    Signal<Project> project;
    Signal<Lines> log;
    bool operator==(const PageProps&) const = default;
};

Node field(const std::string& label, const std::string& value, Handler on_input) {
    return el("div")
        .cls("build-config-field")
        .add(el("label").cls("build-config-label").add(label),
             el("input").cls("text-input").value(value).on(EventKind::Input, std::move(on_input)));
}

Node ProjectPage(const PageProps& p) {
    auto project = p.project;
    const Project& pr = project.read();
    std::vector<Node> cards;
    cards.reserve(5);
    for (int c = 0; c < 5; ++c) {
        std::vector<Node> fields;
        fields.reserve(8);
        for (int f = 0; f < 6; ++f) {
            fields.push_back(field("Field " + std::to_string(f), c == 0 && f == 0 ? pr.app_name : "value",
                                   [project](Event& e) { project.write()->app_name = e.value(); }));
        }
        fields.push_back(el("div")
                             .cls("export-platform-header")
                             .add(el("input").attr("type", "checkbox").checked(true).on_change([](Event&) {}),
                                  el("label").cls("export-platform-label").add("iOS")));
        std::vector<Node> options;
        options.reserve(4);
        for (int o = 0; o < 4; ++o) options.push_back(el("option").value(std::to_string(o)).add("Option"));
        fields.push_back(el("select").cls("text-input").value("1").children(std::move(options)));
        cards.push_back(el("div").cls("card").add(el("h2").add("Card " + std::to_string(c)),
                                                  el("div").cls("build-config-grid").children(std::move(fields))));
    }
    std::vector<Node> tabs;
    tabs.reserve(4);
    for (const char* code : {"en-US", "de-DE", "fr-FR", "ja"}) {
        tabs.push_back(
            el("button").cls("lang-tab").on_click([] {}).add(code, el("span").cls("lang-tab-remove").add("×")));
    }
    std::vector<Node> sources;
    sources.reserve(pr.titles.size());
    for (std::size_t i = 0; i < pr.titles.size(); ++i) {
        sources.push_back(
            el("div")
                .cls("source-card")
                .add(el("img")
                         .cls("source-thumb")
                         .attr("src", "/localimg/%2Fhome%2Fu%2Fshot" + std::to_string(i) + ".png"),
                     el("div")
                         .cls("source-info")
                         .add(el("span").cls("source-num").add(std::to_string(i + 1)),
                              el("span").cls("source-path").add("/home/u/shot" + std::to_string(i) + ".png"),
                              el("input").cls("text-input").value(pr.titles[i]).on_input([project, i](Event& e) {
                                  project.write()->titles[i] = e.value();
                              }),
                              el("input").cls("text-input").value(pr.subtitles[i]).on_input([project, i](Event& e) {
                                  project.write()->subtitles[i] = e.value();
                              })),
                     el("button").cls("btn btn-icon").on_click([] {}).add("✕")));
    }
    std::vector<Node> log_rows;
    for (const auto& l : p.log.read()) log_rows.push_back(el("p").cls("log-line").add(l));
    return el("div")
        .cls("app-container")
        .add(el("div")
                 .cls("header-row")
                 .add(el("div")
                          .cls("header-left")
                          .add(el("button").cls("btn btn-icon btn-back").add("‹"),
                               el("div").add(el("h1").add(pr.app_name), el("p").cls("subtitle").add("/x"))),
                      el("button")
                          .cls("btn btn-icon")
                          .add(svg_el("svg").attr("viewBox", "0 0 20 20").add(svg_el("path")))),
             fragment(std::move(cards)),
             el("div")
                 .cls("card card-screenshots")
                 .add(el("div").cls("lang-tabs").children(std::move(tabs)),
                      el("div").cls("source-list").children(std::move(sources))),
             el("div")
                 .cls("generate-row")
                 .add(el("button").cls("btn btn-primary btn-generate").add("✦ Generate AI Screenshots"),
                      el("button").cls("btn btn-generate btn-manual").add("⬛ Generate Manual Screenshots")),
             el("div").cls("card output-panel").add(el("div").cls("log-scroll").children(std::move(log_rows))));
}

// Finds the node id of the first caption input: the page numbers its nodes
// in creation order, so one mount tells where it is.
class IdFinder final : public BenchServices {
public:
    void apply_edits(std::span<const Edit> batch) override {
        for (const auto& e : batch) {
            if (e.op == EditOp::CreateElement) ++elements;
            if (e.op == EditOp::SetProperty && e.name == "value" && e.value == "Title" && caption == NO_NODE) {
                caption = e.id;
            }
        }
    }
    NodeId caption = NO_NODE;
    std::size_t elements = 0;
};

// NOLINTNEXTLINE(readability-identifier-naming): Google Benchmark names its cases BM_
void BM_KeystrokeInProjectPage(benchmark::State& state) {
    Lines log(40, "✅ Saved screenshot");
    Signal<Project> project(Project{});
    Signal<Lines> log_signal(log);
    IdFinder finder;
    {
        Runtime probe(finder);
        probe.mount(component(ProjectPage, PageProps{Signal<Project>(Project{}), Signal<Lines>(log)}));
    }
    BenchServices services;
    Runtime runtime(services);
    runtime.mount(component(ProjectPage, PageProps{project, log_signal}));
    std::string typed = "Title";
    std::size_t bytes = 0;
    for (auto _ : state) {
        typed += 'x';
        if (typed.size() > 64) typed = "Title";
        runtime.dispatch(PageEvent{finder.caption, EventKind::Input, typed});
        services.last_bytes = 0;
        runtime.flush();
        bytes = services.last_bytes;
        services.run_posted();
    }
    state.counters["edit_bytes"] = static_cast<double>(bytes);
    state.counters["elements"] = static_cast<double>(finder.elements);
}
BENCHMARK(BM_KeystrokeInProjectPage)->Unit(benchmark::kMicrosecond);

// ---- the real project screen

// Answers every script evaluation, as the page does, so the screen's effect
// tasks end.
class ScreenServices final : public BenchServices {
public:
    void evaluate_script(std::string,
                         std::move_only_function<void(std::expected<std::string, std::string>)> done) override {
        post([done = std::move(done)]() mutable { done(std::string("null")); });
    }
};

const char* const LANGUAGES[] = {"en-US", "de-DE", "fr-FR", "es-ES", "it", "ja", "ko", "pt-BR", "zh-Hans", "nl-NL"};

// 10 languages × 10 captioned sources, a preview per source and six saved
// files per source, as after a run.
kv::store::ProjectState big_project(const std::filesystem::path& dir) {
    kv::store::ProjectState s = kv::store::default_project_state();
    s.locales.clear();
    for (const char* locale : LANGUAGES) {
        s.locales.emplace_back(locale);
        for (int i = 1; i <= 10; ++i) {
            const auto shot = dir / "sources" / locale / ("screen-" + std::to_string(i) + ".png");
            s.locale_sources[locale].push_back(shot);
            s.locale_texts[locale].push_back(
                {"Title " + std::to_string(i), "A subtitle for screen " + std::to_string(i)});
            const auto ios = dir / "fastlane/screenshots/ios" / locale;
            s.generated_urls.push_back("/localimg/" +
                                       kv::platform::percent_encode_path(
                                           (ios / ("iPhone 6.7\" Display-0" + std::to_string(i) + ".png")).string()));
            for (const char* label :
                 {"iPhone 6.9\" Display", "iPhone 6.7\" Display", "iPhone 6.5\" Display", "iPad Pro (12.9-inch)"}) {
                s.output_paths.push_back({"iOS " + std::string(label) + " [" + locale + "] #" + std::to_string(i),
                                          ios / (std::string(label) + "-" + std::to_string(i) + ".png")});
            }
            s.output_paths.push_back(
                {"Screen " + std::to_string(i) + " → Android Phone",
                 dir / "output" / locale / ("screen_" + std::to_string(i) + "_android_phone.png")});
            s.output_paths.push_back(
                {"Screen " + std::to_string(i) + " → Android Feature",
                 dir / "output" / locale / ("screen_" + std::to_string(i) + "_android_feature.png")});
        }
    }
    return s;
}

// The real screen mounted on the big project, its signals in hand.
struct MountedScreen {
    kv::bench::TempFolder dir;
    ScreenServices services;
    Runtime runtime{services};
    kv::project_screen::ScreenSignals signals;

    MountedScreen() {
        kv::store::save_project_state(dir.path(), big_project(dir.path()));
        kv::project_screen::ScreenObserver observer{
            [this](const kv::project_screen::ScreenSignals& s) { signals = s; }};
        runtime.mount(component(kv::bench::Host,
                                kv::bench::HostProps{dir.path(), Signal<kv::store::Settings>(kv::store::Settings{}),
                                                     kv::project_screen::GenerationServices{}, observer}));
        services.run_posted();
    }
    void select(kv::generate::OutputTab tab) {
        signals.output_tab.set(tab);
        runtime.flush();
        services.run_posted();
    }
};

// One keystroke in a text field: the handler writes and saves the field
// (untimed), then the screen renders and diffs (timed). Arg: the tab shown
// (0 Progress, 1 Generated Images with 100 previews, 2 Saved Screenshots with
// 600 rows).
// NOLINTNEXTLINE(readability-identifier-naming): Google Benchmark names its cases BM_
void BM_ProjectViewKeystroke(benchmark::State& state) {
    MountedScreen screen;
    screen.select(static_cast<kv::generate::OutputTab>(state.range(0)));
    const kv::project_screen::ProjectEditor editor{screen.signals.project, screen.dir.path()};
    const Handler on_input = editor.text(&kv::store::ProjectState::app_name);
    std::string typed;
    std::size_t bytes = 0;
    std::size_t edits = 0;
    UpdateTimer timer(state);
    for (auto _ : state) {
        typed += 'x';
        if (typed.size() > 64) typed.clear();
        Event e(EventKind::Input, typed);
        on_input(e);
        screen.services.last_bytes = 0;
        screen.services.last_edits = 0;
        timer.start();
        screen.runtime.flush();
        timer.stop();
        bytes = screen.services.last_bytes;
        edits = screen.services.last_edits;
        screen.services.run_posted();
    }
    state.counters["edit_bytes"] = static_cast<double>(bytes);
    state.counters["edits"] = static_cast<double>(edits);
}
BENCHMARK(BM_ProjectViewKeystroke)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One line appended to the progress log while the Progress tab shows N lines.
// The batch is the same six edits at every N (the badge's text, the new row);
// its bytes differ only by the digits of the node ids and of the count.
// NOLINTNEXTLINE(readability-identifier-naming): Google Benchmark names its cases BM_
void BM_ProjectViewAppendProgressLine(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    MountedScreen screen;
    {
        auto w = screen.signals.progress_log.write();
        for (std::size_t i = 0; i < n; ++i) w->append(saved_line(i));
    }
    screen.runtime.flush();
    screen.services.run_posted();
    build_and_drop_log(SETTLING_APPENDS + TIMED_APPENDS);
    auto append = [&] {
        kv::generate::append_log_line(screen.signals.progress_log, APPENDED_LINE);
        screen.runtime.flush();
    };
    for (int i = 0; i < SETTLING_APPENDS; ++i) {
        append();
        screen.services.run_posted();
    }
    std::size_t bytes = 0;
    std::size_t edits = 0;
    UpdateTimer timer(state);
    for (auto _ : state) {
        screen.services.last_bytes = 0;
        screen.services.last_edits = 0;
        timer.start();
        append();
        timer.stop();
        bytes = screen.services.last_bytes;
        edits = screen.services.last_edits;
        screen.services.run_posted();
    }
    state.counters["edit_bytes"] = static_cast<double>(bytes);
    state.counters["edits"] = static_cast<double>(edits);
}
BENCHMARK(BM_ProjectViewAppendProgressLine)
    ->Arg(100)
    ->Arg(10000)
    ->Iterations(TIMED_APPENDS)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// One click on a tab, from Progress (40 lines) to the tab of Arg (1 Generated
// Images, 100 previews; 2 Saved Screenshots, 600 rows) and back, untimed.
// NOLINTNEXTLINE(readability-identifier-naming): Google Benchmark names its cases BM_
void BM_ProjectViewTabSwitch(benchmark::State& state) {
    const auto target = static_cast<kv::generate::OutputTab>(state.range(0));
    MountedScreen screen;
    {
        auto w = screen.signals.progress_log.write();
        for (std::size_t i = 0; i < 40; ++i) w->append(saved_line(i));
    }
    screen.select(kv::generate::OutputTab::Progress);
    std::size_t bytes = 0;
    std::size_t edits = 0;
    UpdateTimer timer(state);
    for (auto _ : state) {
        screen.services.last_bytes = 0;
        screen.services.last_edits = 0;
        timer.start();
        kv::project_screen::select_output_tab(screen.signals.output_tab, target);
        screen.runtime.flush();
        timer.stop();
        bytes = screen.services.last_bytes;
        edits = screen.services.last_edits;
        screen.services.run_posted();
        screen.select(kv::generate::OutputTab::Progress);
    }
    state.counters["edit_bytes"] = static_cast<double>(bytes);
    state.counters["edits"] = static_cast<double>(edits);
}
BENCHMARK(BM_ProjectViewTabSwitch)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Rows kept between renders, for comparison with the append-only list.
// NOLINTNEXTLINE(readability-identifier-naming): Google Benchmark names its cases BM_
void BM_AppendLogLineKeptRows(benchmark::State& state) { append_log_line(state, KeptLogPanel); }
BENCHMARK(BM_AppendLogLineKeptRows)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
// Fixed counts at a million lines: each run builds the whole log first. This
// row runs last: the heap it leaves behind (millions of free pieces) would
// slow the allocations of any row after it.
BENCHMARK(BM_AppendLogLineKeptRows)->Arg(1000000)->Iterations(20)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
