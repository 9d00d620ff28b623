#include <cstdio>
#include <cstdlib>

#include "platform/diagnostic_line.hpp"
#include "platform/gtk/library_log.hpp"
#include "platform/known_folders.hpp"
#include "project_screen/project_view.hpp"
#include "shell/desktop_app.hpp"
#include "shell/diagnostic_log.hpp"

int main() {
    // Before anything opens a file: one that took a closed descriptor 2 would receive our diagnostics.
    kv::platform::reopen_closed_standard_descriptors();
    auto log_setup = kv::shell::log_setup_from_process_env();
    if (log_setup.warning) std::fprintf(stderr, "%s\n", log_setup.warning->c_str());
    if (auto installed = kv::shell::install_diagnostic_log(log_setup); !installed) {
        std::fprintf(stderr, "Unable to install global subscriber: %s\n", installed.error().c_str());
        return EXIT_FAILURE;
    }

    kv::gtk::route_library_log([](kv::gtk::LibraryLogLevel level, std::string_view domain, std::string_view message) {
        using L = kv::gtk::LibraryLogLevel;
        auto to = level == L::Critical  ? kv::shell::LogLevel::critical
                  : level == L::Error   ? kv::shell::LogLevel::err
                  : level == L::Warning ? kv::shell::LogLevel::warn
                  : level == L::Info    ? kv::shell::LogLevel::info
                                        : kv::shell::LogLevel::debug;
        kv::shell::log_event(domain.empty() ? std::string_view("glib") : domain, to, message);
    });

    auto program_dir = kv::platform::program_dir();
    kv::shell::AppEnv env;
    env.project = kv::project_screen::ProjectView;
    auto app = kv::shell::launch_desktop_app(env, program_dir.value_or("."));
    if (!app) {
        std::fprintf(stderr, "%s\n", app.error().c_str());
        return EXIT_FAILURE;
    }
    (*app)->window().run();
    // Closing the window ends the program at once: blocking jobs still queued or
    // running have no screen left to report to, and are not waited for.
    std::fflush(nullptr);
    std::_Exit(EXIT_SUCCESS);
}
