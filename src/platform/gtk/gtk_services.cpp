#include "platform/gtk/gtk_services.hpp"

#include "platform/gtk/main_queue.hpp"

namespace kv::gtk {

std::string apply_edits_script(std::span<const ui::Edit> batch) {
    return "window.kv.apply(" + ui::edits_to_json(batch) + ")";
}

void GtkServices::post(ui::MainThreadFn fn) { post_to_main(std::move(fn)); }

void GtkServices::run_blocking(std::move_only_function<void()> job) { window_.run_blocking(std::move(job)); }

void GtkServices::start_timer(std::chrono::milliseconds delay, ui::MainThreadFn fn) {
    window_.start_timer(delay, std::move(fn));
}

void GtkServices::single(DialogKind kind, const ui::FileDialog& dialog,
                         std::move_only_function<void(std::optional<std::filesystem::path>)> done) {
    window_.show_dialog(kind, dialog, [done = std::move(done)](std::vector<std::filesystem::path> paths) mutable {
        if (paths.empty())
            done(std::nullopt);
        else
            done(std::move(paths.front()));
    });
}

void GtkServices::open_file(ui::FileDialog dialog,
                            std::move_only_function<void(std::optional<std::filesystem::path>)> done) {
    single(DialogKind::OpenFile, dialog, std::move(done));
}

void GtkServices::open_files(ui::FileDialog dialog,
                             std::move_only_function<void(std::vector<std::filesystem::path>)> done) {
    window_.show_dialog(DialogKind::OpenFiles, dialog, std::move(done));
}

void GtkServices::open_folder(ui::FileDialog dialog,
                              std::move_only_function<void(std::optional<std::filesystem::path>)> done) {
    single(DialogKind::OpenFolder, dialog, std::move(done));
}

void GtkServices::save_file(ui::FileDialog dialog,
                            std::move_only_function<void(std::optional<std::filesystem::path>)> done) {
    single(DialogKind::SaveFile, dialog, std::move(done));
}

void GtkServices::evaluate_script(std::string script,
                                  std::move_only_function<void(std::expected<std::string, std::string>)> done) {
    window_.evaluate_script(std::move(script), std::move(done));
}

void GtkServices::apply_edits(std::span<const ui::Edit> batch) {
    if (batch.empty()) return;
    window_.update_page(apply_edits_script(batch));
}

}  // namespace kv::gtk
