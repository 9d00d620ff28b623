#include "platform/gtk/gtk_services.hpp"

namespace kv::gtk {

namespace {

DialogSpec to_spec(DialogKind kind, ui::FileDialog dialog) {
    DialogSpec spec;
    spec.kind = kind;
    spec.title = std::move(dialog.title);
    for (auto& f : dialog.filters) spec.filters.push_back({std::move(f.name), std::move(f.extensions)});
    return spec;
}

}  // namespace

std::string apply_edits_script(std::span<const ui::Edit> batch) {
    return "window.kv.apply(" + ui::edits_to_json(batch) + ")";
}

void GtkServices::post(ui::MainThreadFn fn) { post_to_main(std::move(fn)); }

void GtkServices::run_blocking(std::move_only_function<void()> job) { shell_.run_blocking(std::move(job)); }

void GtkServices::start_timer(std::chrono::milliseconds delay, ui::MainThreadFn fn) {
    shell_.start_timer(delay, std::move(fn));
}

void GtkServices::single(DialogKind kind, ui::FileDialog dialog,
                         std::move_only_function<void(std::optional<std::filesystem::path>)> done) {
    shell_.show_dialog(to_spec(kind, std::move(dialog)),
                       [done = std::move(done)](std::vector<std::filesystem::path> paths) mutable {
                           if (paths.empty())
                               done(std::nullopt);
                           else
                               done(std::move(paths.front()));
                       });
}

void GtkServices::open_file(ui::FileDialog dialog,
                            std::move_only_function<void(std::optional<std::filesystem::path>)> done) {
    single(DialogKind::OpenFile, std::move(dialog), std::move(done));
}

void GtkServices::open_files(ui::FileDialog dialog,
                             std::move_only_function<void(std::vector<std::filesystem::path>)> done) {
    shell_.show_dialog(to_spec(DialogKind::OpenFiles, std::move(dialog)), std::move(done));
}

void GtkServices::open_folder(ui::FileDialog dialog,
                              std::move_only_function<void(std::optional<std::filesystem::path>)> done) {
    single(DialogKind::OpenFolder, std::move(dialog), std::move(done));
}

void GtkServices::save_file(ui::FileDialog dialog,
                            std::move_only_function<void(std::optional<std::filesystem::path>)> done) {
    single(DialogKind::SaveFile, std::move(dialog), std::move(done));
}

void GtkServices::evaluate_script(std::string script,
                                  std::move_only_function<void(std::expected<std::string, std::string>)> done) {
    shell_.evaluate_script(std::move(script), std::move(done));
}

void GtkServices::apply_edits(std::span<const ui::Edit> batch) {
    if (batch.empty()) return;
    shell_.evaluate_script(apply_edits_script(batch), [](ScriptResult) {});
}

}  // namespace kv::gtk
