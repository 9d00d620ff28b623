// Crafted project files with huge lists, and hostile source images, opened in
// the real window (run it under Xvfb: xvfb-run -a build/bench_huge_project).
// Each iteration goes back to the picker and opens the project again; its
// time runs from the click to the page holding the project screen's language
// tabs. Counters: the peak resident memory, in MB, since the project was
// first opened, of the program and of its web process together (peak_MB),
// and of each. Target: under 2 s and 500 MB for every file within the
// loader's size cap.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "generate/png_encode.hpp"
#include "platform/gtk/desktop_window_probe.hpp"
#include "platform/known_folders.hpp"
#include "project_screen/project_view.hpp"
#include "shell/desktop_app.hpp"
#include "store/settings.hpp"
#include "support/jpeg_scan_bomb.hpp"
#include "ui/ui.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path g_project;
fs::path g_settings;

kv::ui::Node BenchPicker(const kv::shell::ProjectPickerProps& props) {
    auto on_open = props.on_open;
    return kv::ui::el("div")
        .cls("picker-screen")
        .add(kv::ui::el("button").cls("btn btn-primary test-open").add("Open project").on_click([on_open] {
            on_open(g_project);
        }));
}

std::string json_list(std::size_t count, const std::function<std::string(std::size_t)>& item) {
    std::string out = "[";
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out += ',';
        out += item(i);
    }
    return out + "]";
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The crafted files: one huge list each.
struct Crafted {
    const char* name;
    std::function<std::string()> text;
};

const std::vector<Crafted>& crafted() {
    static const std::vector<Crafted> files = {
        {"100000 languages",
         [] {
             return "{\"locales\":" + json_list(100000, [](std::size_t i) { return quoted("l" + std::to_string(i)); }) +
                    "}";
         }},
        {"3000000 languages",
         [] {
             return "{\"locales\":" +
                    json_list(3000000, [](std::size_t i) { return quoted("l" + std::to_string(i)); }) + "}";
         }},
        {"100000 sources",
         [] {
             return "{\"locale_sources\":{\"en-US\":" +
                    json_list(100000, [](std::size_t i) { return quoted("/no/such/" + std::to_string(i) + ".png"); }) +
                    "}}";
         }},
        {"1000000 legacy sources",
         [] {
             return "{\"source_paths\":" +
                    json_list(1000000, [](std::size_t i) { return quoted("/no/" + std::to_string(i) + ".png"); }) + "}";
         }},
        {"3000000 theme-history entries",
         [] {
             return "{\"theme_history\":" +
                    json_list(3000000, [](std::size_t i) { return quoted("theme " + std::to_string(i)); }) + "}";
         }},
    };
    return files;
}

// The program's process and every process below it (the web processes).
std::vector<int> own_processes() {
    std::vector<int> all{static_cast<int>(::getpid())};
    std::vector<std::pair<int, int>> parents;  // pid, parent
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* e = ::readdir(proc)) {
            const int pid = std::atoi(e->d_name);
            if (pid <= 0) continue;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            std::getline(stat, line);
            const auto close = line.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(line.substr(close + 2));
            char state = 0;
            int parent = 0;
            rest >> state >> parent;
            parents.emplace_back(pid, parent);
        }
        ::closedir(proc);
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
        for (const auto& [pid, parent] : parents) {
            if (parent == all[i]) all.push_back(pid);
        }
    }
    return all;
}

// Peak resident memory (VmHWM) in kB; 0 when the process is gone.
long peak_kb(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
    }
    return 0;
}

// Starts every peak anew, so that each file is measured on its own.
void reset_peaks() {
    for (int pid : own_processes()) std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

std::string command_of(int pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// The program, its web process, and the other processes it started
// (WebKit's network process); peak_MB is the program and the web process.
void report_peaks(benchmark::State& state) {
    long program = 0;
    long web = 0;
    long others = 0;
    for (int pid : own_processes()) {
        long& sum = pid == ::getpid() ? program : command_of(pid).starts_with("WebKitWebProces") ? web : others;
        sum += peak_kb(pid);
    }
    state.counters["program_MB"] = static_cast<double>(program) / 1024.0;
    state.counters["web_MB"] = static_cast<double>(web) / 1024.0;
    state.counters["others_MB"] = static_cast<double>(others) / 1024.0;
    state.counters["peak_MB"] = static_cast<double>(program + web) / 1024.0;
}

class Window {
public:
    Window() {
        ::setenv("GSETTINGS_BACKEND", "memory", 0);
        dir_ = fs::temp_directory_path() / ("kv-bench-huge-" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "config");
        g_settings = dir_ / "config" / "settings.json";
        kv::store::save_settings_to(g_settings, kv::store::default_settings());
        kv::shell::AppEnv env;
        env.picker = BenchPicker;
        env.project = kv::project_screen::ProjectView;
        env.load_settings = [] { return kv::store::load_settings_from(g_settings); };
        env.save_settings = [](const kv::store::Settings& s) { kv::store::save_settings_to(g_settings, s); };
        env.settings_path = [] { return g_settings; };
        auto program_dir = kv::platform::executable_path();
        auto app = kv::shell::launch_desktop_app(env, program_dir ? program_dir->parent_path() : fs::path("."));
        if (!app) throw std::runtime_error(app.error());
        app_ = std::move(*app);
        probe().run_until(60s, [this] { return probe().page_loaded(); });
    }
    const fs::path& dir() const { return dir_; }
    kv::gtk::DesktopWindowProbe probe() { return kv::gtk::DesktopWindowProbe(app_->window()); }

    std::string eval(const std::string& script) {
        // Shared: a page that is frozen answers after the wait has given up.
        struct Outcome {
            bool done = false;
            std::string result;
        };
        auto outcome = std::make_shared<Outcome>();
        app_->window().evaluate_script(script, [outcome](kv::gtk::ScriptResult r) {
            outcome->result = r ? *r : "error: " + r.error();
            outcome->done = true;
        });
        probe().run_until(600s, [&] { return outcome->done; });
        return outcome->result;
    }
    bool until(const std::string& script, const std::string& expected, std::chrono::seconds timeout = 120s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (eval(script) == expected) return true;
            probe().run_until(5ms, [] { return false; });
        }
        return false;
    }
    void click(const std::string& selector) {
        eval("(() => { const e = document.querySelector('" + selector + "'); if (e) e.click(); return !!e; })()");
    }

private:
    fs::path dir_;
    std::unique_ptr<kv::shell::DesktopApp> app_;
};

// Never destroyed: the window must go before GTK does, and the process ends anyway.
Window& window() {
    static Window* w = new Window;
    return *w;
}

// Each iteration: back to the picker, the project file written anew (not the
// previous opening's save of it), then the time from the click until `shown`
// returns. The peaks cover every opening.
void time_openings(benchmark::State& state, Window& w, const std::string& project_file,
                   const std::function<void()>& shown) {
    reset_peaks();
    for (auto _ : state) {
        if (w.eval("document.querySelectorAll('.btn-back').length") == "1") w.click(".btn-back");
        if (!w.until("document.querySelectorAll('.test-open').length", "1")) state.SkipWithError("no picker");
        std::ofstream(g_project / "korvalinth.json", std::ios::binary) << project_file;
        const auto start = std::chrono::steady_clock::now();
        w.click(".test-open");
        shown();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    report_peaks(state);
}

void open_crafted_project(benchmark::State& state) {
    const Crafted& file = crafted()[static_cast<std::size_t>(state.range(0))];
    Window& w = window();
    g_project = w.dir() / ("project-" + std::to_string(state.range(0)));
    fs::create_directories(g_project);
    const std::string text = file.text();
    state.SetLabel(std::string(file.name) + ", " + std::to_string(text.size() / 1024) + " KiB");
    time_openings(state, w, text, [&w, &state] {
        if (!w.until("document.querySelectorAll('.app-container .lang-tab').length > 0", "true")) {
            state.SkipWithError("the project screen never showed");
        }
    });
}
BENCHMARK(open_crafted_project)->DenseRange(0, 4)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// One source the page would have to read whole or decode itself: a file of
// 255 MiB that starts as a PNG (just under the cap on source images), a
// sparse file of 1 GiB, and a progressive JPEG of endless scans. The time
// runs from the click to the thumbnail being decoded or refused; the
// counters are the peak memory as above.
void show_hostile_source(benchmark::State& state) {
    Window& w = window();
    g_project = w.dir() / ("source-" + std::to_string(state.range(0)));
    fs::create_directories(g_project);
    const fs::path source = g_project / (state.range(0) == 2 ? "bomb.jpg" : "big.png");
    {
        std::ofstream out(source, std::ios::binary);
        if (state.range(0) == 2) {
            const auto bomb = kv::testing::progressive_scan_bomb(4096, 4096, 20000);
            out.write(reinterpret_cast<const char*>(bomb.data()), static_cast<std::streamsize>(bomb.size()));
        } else {
            const std::vector<std::uint8_t> rgba(4 * 4 * 4, 200);
            const auto png = kv::generate::encode_png(rgba, 4, 4, kv::generate::PngColour::Rgba).value();
            out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        }
    }
    if (state.range(0) == 0) {
        // Written, not sparse: the page gets what a real file of that size gives.
        std::ofstream out(source, std::ios::binary | std::ios::app);
        const std::string block(1 << 20, '\x01');
        while (fs::file_size(source) < std::uintmax_t{255} << 20) out.write(block.data(), block.size()), out.flush();
    } else if (state.range(0) == 1) {
        fs::resize_file(source, std::uintmax_t{1} << 30);
    }
    state.SetLabel(source.filename().string() + ", " + std::to_string(fs::file_size(source) >> 10) + " KiB");
    const std::string text = "{\"locale_sources\":{\"en-US\":[\"" + source.string() + "\"]}}";
    time_openings(state, w, text, [&w, &state] {
        // Loaded, then decoded (or refused): a page decodes an image when it
        // first paints it, and its decoding is what can freeze the page.
        if (!w.until("(() => { const i = document.querySelector('.source-thumb'); return !!i && i.complete; })()",
                     "true", 600s)) {
            state.SkipWithError("the thumbnail never loaded");
        }
        w.eval(
            "window.kvSettled = false; document.querySelector('.source-thumb').decode().then(() => "
            "{ window.kvSettled = true; }, () => { window.kvSettled = true; }); true");
        if (!w.until("window.kvSettled", "true", 600s)) state.SkipWithError("the thumbnail never settled");
    });
    state.counters["shown"] = w.eval("document.querySelector('.source-thumb').naturalWidth > 0") == "true" ? 1 : 0;
}
BENCHMARK(show_hostile_source)->DenseRange(0, 2)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(window().dir(), ignored);
    return 0;
}
