/*
 * Wraps platform services (a timer, file and folder dialogs, script evaluation) as awaitables a UI
 * task can co_await. Each function builds a PlatformAwait from a lambda that takes the Services
 * and a move-only completion callback, starts the service call and hands the callback on, so the
 * awaited value is whatever the service passes to it. Arguments are captured by value, so the
 * lambda holds its own copy rather than a reference to the caller's.
 */
#include "ui/task.hpp"

namespace kv::ui {

using detail::PlatformAwait;
using Path = std::filesystem::path;

PlatformAwait<Elapsed> sleep_for(std::chrono::milliseconds delay) {
    return PlatformAwait<Elapsed>([delay](Services& s, std::move_only_function<void(Elapsed)> done) {
        // The timer carries no result; completion yields an empty Elapsed. The lambda is mutable
        // because invoking a move_only_function needs a non-const object.
        s.start_timer(delay, [done = std::move(done)]() mutable { done(Elapsed{}); });
    });
}

PlatformAwait<std::optional<Path>> open_file_dialog(const FileDialog& dialog) {
    return PlatformAwait<std::optional<Path>>(
        [dialog = FileDialog(dialog)](Services& s, std::move_only_function<void(std::optional<Path>)> done) mutable {
            // The lambda is mutable so its captured copy can be moved into the service rather than
            // copied again.
            s.open_file(std::move(dialog), std::move(done));
        });
}

PlatformAwait<std::vector<Path>> open_files_dialog(const FileDialog& dialog) {
    return PlatformAwait<std::vector<Path>>(
        [dialog = FileDialog(dialog)](Services& s, std::move_only_function<void(std::vector<Path>)> done) mutable {
            s.open_files(std::move(dialog), std::move(done));
        });
}

PlatformAwait<std::optional<Path>> open_folder_dialog(const FileDialog& dialog) {
    return PlatformAwait<std::optional<Path>>(
        [dialog = FileDialog(dialog)](Services& s, std::move_only_function<void(std::optional<Path>)> done) mutable {
            s.open_folder(std::move(dialog), std::move(done));
        });
}

PlatformAwait<std::optional<Path>> save_file_dialog(const FileDialog& dialog) {
    return PlatformAwait<std::optional<Path>>(
        [dialog = FileDialog(dialog)](Services& s, std::move_only_function<void(std::optional<Path>)> done) mutable {
            s.save_file(std::move(dialog), std::move(done));
        });
}

PlatformAwait<std::expected<std::string, std::string>> evaluate_script(std::string script) {
    using R = std::expected<std::string, std::string>;
    // The script is taken by value, so callers can move it in; it then moves into the capture and
    // on to the service.
    return PlatformAwait<R>([script = std::move(script)](Services& s, std::move_only_function<void(R)> done) mutable {
        s.evaluate_script(std::move(script), std::move(done));
    });
}

}  // namespace kv::ui
