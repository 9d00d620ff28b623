#pragma once

// Starts the real program for a window test: its settings in a file of the
// test's own (never the user's), the page loaded before the first case.

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/gtk/desktop_window_probe.hpp"
#include "shell/desktop_app.hpp"
#include "store/settings.hpp"

namespace kv::testing {

// `env` with the settings loaded from, saved to and shown as `file`.
inline shell::AppEnv with_settings_file(shell::AppEnv env, const std::filesystem::path& file) {
    env.load_settings = [file] { return store::load_settings_from(file); };
    env.save_settings = [file](const store::Settings& s) { store::save_settings_to(file, s); };
    env.settings_path = [file] { return file; };
    return env;
}

// The program started with `env` and its page loaded, or why not. Generous
// waits: several windows start at once while the tests run in parallel.
inline std::expected<std::unique_ptr<shell::DesktopApp>, std::string> launch_loaded(
    const shell::AppEnv& env, std::chrono::milliseconds wait = std::chrono::seconds(60)) {
    auto app = shell::launch_desktop_app(env, KV_BINARY_DIR);
    if (!app) return std::unexpected(app.error());
    gtk::DesktopWindowProbe probe((*app)->window());
    if (!probe.run_until(wait, [&] { return probe.page_loaded(); })) {
        return std::unexpected(std::string("the page never loaded"));
    }
    return app;
}

}  // namespace kv::testing
