#pragma once

#include "platform/gtk/desktop_window.hpp"
#include "ui/services.hpp"

namespace kv::gtk {

// The runtime's services on the desktop window: edits and scripts go to the
// page in order, dialogs are native and asynchronous.
class GtkServices final : public ui::Services {
public:
    explicit GtkServices(DesktopWindow& window) : window_(window) {}

    void post(ui::MainThreadFn fn) override;
    void run_blocking(std::move_only_function<void()> job) override;
    void start_timer(std::chrono::milliseconds delay, ui::MainThreadFn fn) override;
    void open_file(ui::FileDialog dialog,
                   std::move_only_function<void(std::optional<std::filesystem::path>)> done) override;
    void open_files(ui::FileDialog dialog,
                    std::move_only_function<void(std::vector<std::filesystem::path>)> done) override;
    void open_folder(ui::FileDialog dialog,
                     std::move_only_function<void(std::optional<std::filesystem::path>)> done) override;
    void save_file(ui::FileDialog dialog,
                   std::move_only_function<void(std::optional<std::filesystem::path>)> done) override;
    void evaluate_script(std::string script,
                         std::move_only_function<void(std::expected<std::string, std::string>)> done) override;
    void apply_edits(std::span<const ui::Edit> batch) override;

private:
    void single(DialogKind kind, const ui::FileDialog& dialog,
                std::move_only_function<void(std::optional<std::filesystem::path>)> done);
    DesktopWindow& window_;
};

// The script that applies one batch in the page.
std::string apply_edits_script(std::span<const ui::Edit> batch);

}  // namespace kv::gtk
