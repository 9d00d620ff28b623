#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/gtk/desktop_window.hpp"
#include "shell/app.hpp"
#include "ui/services.hpp"

namespace kv::ui {
class Runtime;
}

namespace kv::shell {

class ShellAssetHost;

// The window with App mounted in its page. Destroy it on the main thread.
class DesktopApp {
public:
    ~DesktopApp();
    gtk::DesktopWindow& window() { return *window_; }
    ui::Runtime& runtime() { return *runtime_; }

private:
    friend std::expected<std::unique_ptr<DesktopApp>, std::string> launch_desktop_app(
        AppEnv env, const std::filesystem::path& program_dir);
    DesktopApp() = default;
    std::unique_ptr<gtk::DesktopWindow> window_;
    std::unique_ptr<ui::Services> services_;
    std::unique_ptr<ShellAssetHost> host_;
    std::unique_ptr<ui::Runtime> runtime_;
};

// Builds the window description with the icon, opens the window, serves the
// page and stylesheet installed in program_dir and mounts App. env.host is
// replaced by the window's. Errors: "Failed to load icon: …",
// "Failed to create icon: …", or the window's own.
std::expected<std::unique_ptr<DesktopApp>, std::string> launch_desktop_app(AppEnv env,
                                                                           const std::filesystem::path& program_dir);

}  // namespace kv::shell
