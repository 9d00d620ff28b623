// The real page under load: the program's own App and project screen in the
// real window (run it under Xvfb), driven through the page as a user would.
//
//   bench_page_load log N   A build whose script prints N lines as fast as
//                           bash can, shown in the build view's log box.
//                           --wait S: how long rows may stop coming after the
//                           build has ended (default 30); --max-web-mb M: stop
//                           once the web process holds more (default 3000).
//   bench_page_load keys    One keystroke in every text and number field of
//                           the project screen and its settings popup, on a
//                           project of 10 languages x 10 sources.
//
// Prints one "name value" line per figure (bench/page_load.py runs it and
// sums up the rounds):
//   log:  rows_shown (the script's lines in the log box at the end),
//         in_order (1 when they are the lines 1..N in order), exit_to_last_row_s
//         (from the script's exit until the page holds its last line; -1 when
//         it never did within --wait seconds), probe_max_ms (the longest round
//         trip of a script evaluation, sent every 10 ms while the lines
//         stream), page_gap_max_ms (the longest gap between two runs of a
//         10 ms timer in the page: how long the page did not answer at all),
//         web_rss_mb / web_peak_mb (the web process's resident memory at the
//         end, and its peak), web_kb_per_line (its growth over the build, per
//         shown line)
//   keys: key_median_ms / key_worst_ms (from the key event to the new value
//         in the page's DOM, laid out), key_worst_field, keys;
//         burst_key_median_ms / burst_key_worst_ms (ten keys pressed back to
//         back in one field: the time until all ten are in, over ten)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include "generate/png_encode.hpp"
#include "generated_images.hpp"
#include "platform/gtk/desktop_window_probe.hpp"
#include "platform/known_folders.hpp"
#include "project_screen/constants.hpp"
#include "project_screen/project_view.hpp"
#include "shell/desktop_app.hpp"
#include "store/project_file.hpp"
#include "store/settings.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double now_epoch_s() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::string js_string(const std::string& text) { return nlohmann::json(text).dump(); }

// A scratch home, settings and project folder, removed at the end.
class Scratch {
public:
    Scratch() {
        root_ = fs::temp_directory_path() / ("kv-bench-page-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "home");
        fs::create_directories(root_ / "config");
        ::setenv("HOME", (root_ / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        ::setenv("GSETTINGS_BACKEND", "memory", 0);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const fs::path& root() const { return root_; }
    fs::path project() const { return root_ / "bench-project"; }

    // The picker lists the project first.
    void open_first(const kv::store::ProjectState& state) const {
        fs::create_directories(project());
        kv::store::save_project_state(project(), state);
        kv::store::Settings settings = kv::store::default_settings();
        settings.recent_projects = {project()};
        kv::store::save_settings(settings);
    }

private:
    fs::path root_;
};

class Page {
public:
    explicit Page(std::unique_ptr<kv::shell::DesktopApp> app) : app_(std::move(app)) {}
    kv::gtk::DesktopWindow& window() { return app_->window(); }
    kv::gtk::DesktopWindowProbe probe() { return kv::gtk::DesktopWindowProbe(window()); }

    bool run_until(std::chrono::milliseconds timeout, const std::function<bool()>& pred) {
        return probe().run_until(timeout, pred);
    }
    void settle(std::chrono::milliseconds time) {
        run_until(time, [] { return false; });
    }
    // The result as JSON text, or "error: …".
    std::string eval(const std::string& script, std::chrono::milliseconds timeout = 60s) {
        auto out = std::make_shared<std::optional<std::string>>();
        window().evaluate_script(script, [out](kv::gtk::ScriptResult r) { *out = r ? *r : "error: " + r.error(); });
        run_until(timeout, [&] { return out->has_value(); });
        return out->value_or("error: no answer in time");
    }
    bool until(const std::string& script, const std::string& expected, std::chrono::milliseconds timeout = 60s) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            if (eval(script) == expected) return true;
            settle(20ms);
        }
        return false;
    }
    bool click(const std::string& selector) {
        return eval("(() => { const e = document.querySelector(" + js_string(selector) +
                    "); if (!e) return false; e.click(); return true; })()") == "true";
    }

private:
    std::unique_ptr<kv::shell::DesktopApp> app_;
};

std::unique_ptr<Page> open_project(const Scratch& scratch, const kv::store::ProjectState& state) {
    scratch.open_first(state);
    kv::shell::AppEnv env;
    env.project = kv::project_screen::ProjectView;
    auto app = kv::shell::launch_desktop_app(env, kv::platform::program_dir().value_or("."));
    if (!app) {
        std::fprintf(stderr, "%s\n", app.error().c_str());
        std::exit(2);
    }
    auto page = std::make_unique<Page>(std::move(*app));
    if (!page->run_until(60s, [&] { return page->probe().page_loaded(); }) ||
        !page->until("document.querySelectorAll('.picker-recent-item').length", "1") ||
        !page->click(".picker-recent-item") ||
        !page->until("document.querySelectorAll('.app-container').length", "1")) {
        std::fprintf(stderr, "the project screen did not open\n");
        std::exit(2);
    }
    return page;
}

// The web process WebKit started for us (a descendant of this process).
std::optional<int> web_process() {
    const int self = ::getpid();
    auto parent_of = [](int pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        const auto close = text.rfind(')');
        if (close == std::string::npos) return 0;
        int ppid = 0;
        std::sscanf(text.c_str() + close + 2, "%*c %d", &ppid);
        return ppid;
    };
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        std::ifstream comm(entry.path() / "comm");
        std::string command;
        std::getline(comm, command);
        if (!command.starts_with("WebKitWebProces")) continue;
        for (int p = std::stoi(name); p > 1; p = parent_of(p))
            if (p == self) return std::stoi(name);
    }
    return std::nullopt;
}

// VmRSS or VmHWM of a process, in MiB.
double memory_mb(int pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field + ":")) return std::stod(line.substr(field.size() + 1)) / 1024.0;
    return -1;
}

// The CPU time a process has used, in seconds.
double cpu_seconds(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    unsigned long user = 0, system = 0;
    // After the name: state, then fields 4 to 13, then utime and stime.
    std::sscanf(text.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system);
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void print(const char* name, double value) { std::printf("%s %.3f\n", name, value); }

// ---- log

int run_log(long lines, double wait_s, double max_web_mb) {
    Scratch scratch;
    kv::store::ProjectState state = kv::store::default_project_state();
    state.app_name = "Bench";
    state.project_slug = "bench";
    state.android_bundle_id = "dev.bench.app";
    const fs::path tools = scratch.root() / "tools";
    const fs::path exit_file = scratch.root() / "exit_time";
    fs::create_directories(tools);
    // The build script's first tool: prints the lines as fast as bash can, notes when it is done, fails.
    std::ofstream(tools / "dx") << "#!/bin/bash\nprintf 'bench line %d\\n' $(seq 1 " << lines << ")\n"
                                << "echo \"$EPOCHREALTIME\" >" << exit_file << "\nexit 3\n";
    fs::permissions(tools / "dx", fs::perms::owner_all);
    fs::create_directories(scratch.project());
    std::ofstream(scratch.project() / ".env") << "PATH=" << tools.string() << ":/usr/bin:/bin\n";

    auto page = open_project(scratch, state);
    if (!page->click(".output-tab-build") ||
        !page->until("document.querySelector('.output-tab-build').classList.contains('active')", "true")) {
        std::fprintf(stderr, "no build tab\n");
        return 2;
    }
    const auto web = web_process();
    const double rss_before = web ? memory_mb(*web, "VmRSS") : -1;
    const double web_cpu_before = web ? cpu_seconds(*web) : 0;
    const double program_cpu_before = cpu_seconds(::getpid());
    page->eval(
        "window.__kvGap = {max: 0, last: performance.now()}; setInterval(() => { const t = performance.now(); "
        "window.__kvGap.max = Math.max(window.__kvGap.max, t - window.__kvGap.last); window.__kvGap.last = t; }, "
        "10); 0");
    if (!page->click(".btn-build-android-secondary")) {
        std::fprintf(stderr, "no APK button\n");
        return 2;
    }

    // One probe at a time, 10 ms after the last answer.
    const std::string probe_js =
        "(() => { const b = document.querySelector('.build-log-scroll'); const s = "
        "document.querySelector('.build-status'); return [b ? b.childElementCount : 0, s ? s.className : '']; })()";
    double probe_max_ms = 0;
    double exit_at = 0;
    double last_row_at = -1;
    long last_count = -1;
    auto last_change = Clock::now();
    bool finished = false;
    while (!finished) {
        const auto sent = Clock::now();
        const std::string answer = page->eval(probe_js, 3600s);
        probe_max_ms = std::max(probe_max_ms, ms_since(sent));
        long count = 0;
        std::string status;
        try {
            const auto j = nlohmann::json::parse(answer);
            count = j.at(0).get<long>();
            status = j.at(1).get<std::string>();
        } catch (...) {
            std::fprintf(stderr, "probe: %s\n", answer.c_str());
            return 2;
        }
        if (exit_at == 0 && fs::exists(exit_file)) {
            std::ifstream in(exit_file);
            in >> exit_at;
        }
        if (count != last_count) {
            last_count = count;
            last_change = Clock::now();
        }
        if (web && memory_mb(*web, "VmRSS") > max_web_mb) {
            std::fprintf(stderr, "stopped: the web process outgrew %.0f MiB with %ld rows\n", max_web_mb, count);
            print("stopped_at_rows", static_cast<double>(count));
            break;
        }
        const bool ended = status.find("build-error") != std::string::npos;
        // Every line and the nine the build writes before them (four scripts, the start, four lines of its own).
        if (ended && count >= lines + 9) {
            last_row_at = now_epoch_s();
            finished = true;
        } else if (ended && std::chrono::duration<double>(Clock::now() - last_change).count() > wait_s) {
            finished = true;  // rows stopped coming
        }
        page->settle(10ms);
    }

    const std::string check = page->eval(
        "(() => { const b = document.querySelector('.build-log-scroll'); let n = 0, ok = true; for (const p of "
        "b.children) { const t = p.textContent; if (t.startsWith('bench line ')) { n++; if (t !== 'bench line ' + "
        "n) ok = false; } } return [n, ok, window.__kvGap.max]; })()",
        600s);
    long shown = 0;
    bool in_order = false;
    double gap = -1;
    try {
        const auto j = nlohmann::json::parse(check);
        shown = j.at(0).get<long>();
        in_order = j.at(1).get<bool>();
        gap = j.at(2).get<double>();
    } catch (...) {
        std::fprintf(stderr, "check: %s\n", check.c_str());
    }
    print("lines", static_cast<double>(lines));
    print("rows_shown", static_cast<double>(shown));
    print("in_order", in_order && shown == lines ? 1 : 0);
    print("exit_to_last_row_s", last_row_at > 0 && exit_at > 0 ? last_row_at - exit_at : -1);
    print("probe_max_ms", probe_max_ms);
    print("page_gap_max_ms", gap);
    print("program_cpu_s", cpu_seconds(::getpid()) - program_cpu_before);
    if (web) {
        print("web_cpu_s", cpu_seconds(*web) - web_cpu_before);
        const double rss = memory_mb(*web, "VmRSS");
        print("web_rss_mb", rss);
        print("web_peak_mb", memory_mb(*web, "VmHWM"));
        print("web_kb_per_line", shown > 0 ? (rss - rss_before) * 1024.0 / static_cast<double>(shown) : -1);
    }
    print("program_peak_mb", memory_mb(::getpid(), "VmHWM"));
    return 0;
}

// ---- keys

// Every source a store-sized app screen, as a user's would be.
kv::store::ProjectState ten_by_ten(const fs::path& shots) {
    kv::store::ProjectState s = kv::store::default_project_state();
    s.locales.clear();
    fs::create_directories(shots);
    const auto screen = kv::bench::generated_screenshot();
    const auto png =
        kv::generate::encode_png(screen.pixels, screen.width, screen.height, kv::generate::PngColour::Rgba).value();
    for (const auto& l : kv::project_screen::LANGUAGES) {
        const std::string code(l.code);
        s.locales.push_back(code);
        for (int i = 0; i < 10; ++i) {
            const fs::path file = shots / (code + "-screen-" + std::to_string(i) + ".png");
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
            s.locale_sources[code].push_back(file);
            s.locale_texts[code].push_back({"Title " + std::to_string(i), "Subtitle of screen " + std::to_string(i)});
        }
    }
    std::swap(s.locales[0], s.locales[1]);  // en-US first
    s.app_name = "Harbor Log";
    s.project_slug = "harbor";
    s.theme_history = {"Misty mountain sunrise", "Deep sea blue with light rays", "Soft pastel gradients"};
    return s;
}

struct Keystroke {
    std::string field;
    double ms;
    bool burst = false;  // one of ten keys pressed back to back: the ten's time over ten
};

// Every text and number field under `scope`: a few keys each, from the key to the new value in the laid-out DOM.
void type_into_fields(Page& page, const std::string& scope, std::vector<Keystroke>& out) {
    const std::string all =
        "document.querySelectorAll(" +
        js_string(scope + " input[type=text], " + scope + " input[type=number], " + scope + " input[type=password], " +
                  scope + " input:not([type]), " + scope + " textarea") +
        ")";
    const int count = std::atoi(page.eval(all + ".length").c_str());
    for (int i = 0; i < count; ++i) {
        const std::string field = all + "[" + std::to_string(i) + "]";
        const std::string name = page.eval("(() => { const e = " + field +
                                           "; return (e.type || e.localName) + ' ' + (e.className || e.placeholder "
                                           "|| e.id || ''); })()");
        const bool number = name.find("number") != std::string::npos;
        page.eval("(() => { const e = " + field +
                  "; e.scrollIntoView({block: 'center'}); e.focus(); if (e.type !== 'number') "
                  "e.setSelectionRange(e.value.length, e.value.length); return 0; })()");
        page.settle(150ms);
        const std::string value_js = "(() => { document.body.getBoundingClientRect(); return " + field + ".value; })()";
        const unsigned key = number ? kv::gtk::keys::UP : kv::gtk::keys::LETTER_A;
        for (int k = 0; k < 3; ++k) {
            const std::string before = page.eval(value_js);
            const auto sent = Clock::now();
            page.probe().press_key(key);
            bool changed = page.run_until(10s, [&] { return page.eval(value_js) != before; });
            if (changed) out.push_back({name, ms_since(sent)});
            page.settle(50ms);
        }
        // Ten keys as fast as a held key repeats: the field must keep up.
        std::string length_and_value = "String(" + field;
        length_and_value += ".value.length) + ':' + ";
        length_and_value += field;
        length_and_value += ".value";
        const std::string start = page.eval(length_and_value);
        const std::string landed = number ? "String(Number(" + field + ".value) - 10)" : field + ".value.length - 10";
        const std::string was = number ? start.substr(start.find(':') + 1, start.size() - start.find(':') - 2)
                                       : start.substr(1, start.find(':') - 1);
        const auto sent = Clock::now();
        for (int k = 0; k < 10; ++k) page.probe().press_key(key);
        const bool all = page.run_until(30s, [&] {
            const std::string now =
                page.eval("(() => { document.body.getBoundingClientRect(); return String(" + landed + "); })()");
            return now == "\"" + was + "\"";
        });
        if (all) out.push_back({name, ms_since(sent) / 10, true});
        page.settle(100ms);
        page.eval(field + ".blur(); 0");
    }
}

int run_keys() {
    Scratch scratch;
    auto page = open_project(scratch, ten_by_ten(scratch.root() / "shots"));
    page->settle(500ms);
    std::vector<Keystroke> keys;
    type_into_fields(*page, ".app-container", keys);
    if (!page->click(".header-row .btn-icon[title=Settings]") ||
        !page->until("document.querySelectorAll('.settings-popup').length", "1")) {
        std::fprintf(stderr, "no settings popup\n");
        return 2;
    }
    page->settle(300ms);
    type_into_fields(*page, ".settings-popup", keys);
    if (keys.empty()) {
        std::fprintf(stderr, "no keystroke reached the page\n");
        return 2;
    }
    std::vector<double> ms;
    std::vector<double> burst;
    for (const auto& k : keys) (k.burst ? burst : ms).push_back(k.ms);
    std::sort(ms.begin(), ms.end());
    std::sort(burst.begin(), burst.end());
    const auto worst = std::max_element(keys.begin(), keys.end(),
                                        [](auto& a, auto& b) { return a.burst != b.burst ? a.burst : a.ms < b.ms; });
    print("keys", static_cast<double>(ms.size()));
    print("key_median_ms", ms[ms.size() / 2]);
    print("key_worst_ms", worst->ms);
    std::printf("key_worst_field %s\n", worst->field.c_str());
    if (!burst.empty()) {
        print("burst_key_median_ms", burst[burst.size() / 2]);
        print("burst_key_worst_ms", burst.back());
    }
    // The slowest key of each field kind.
    std::vector<std::pair<std::string, double>> by_field;
    for (const auto& k : keys) {
        if (k.burst) continue;
        auto it = std::find_if(by_field.begin(), by_field.end(), [&](auto& f) { return f.first == k.field; });
        if (it == by_field.end())
            by_field.emplace_back(k.field, k.ms);
        else
            it->second = std::max(it->second, k.ms);
    }
    for (const auto& [field, worst_ms] : by_field) std::printf("field_worst_ms %.3f %s\n", worst_ms, field.c_str());
    for (const auto& k : keys)
        if (k.burst) std::printf("field_burst_ms %.3f %s\n", k.ms, k.field.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    double wait_s = 30;
    double max_web_mb = 3000;
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--wait") wait_s = std::stod(args[i + 1]);
        if (args[i] == "--max-web-mb") max_web_mb = std::stod(args[i + 1]);
    }
    if (args.size() >= 2 && args[0] == "log") return run_log(std::stol(args[1]), wait_s, max_web_mb);
    if (!args.empty() && args[0] == "keys") return run_keys();
    std::fprintf(stderr, "usage: bench_page_load log N [--wait S] [--max-web-mb M] | keys\n");
    return 2;
}
