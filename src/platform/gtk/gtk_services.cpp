/*
 * Implements the runtime's services on a DesktopWindow. Posting, blocking jobs, timers and scripts
 * go straight to the window or the main queue. The single-path dialogs reduce show_dialog's path
 * list to an optional. Edit batches are serialized to JSON, cut into pieces by estimated size and
 * sent as separate page updates; each piece's answer returns through piece_done. A failed piece
 * marks the page out of sync, drops the queued updates and asks the runtime to resend the whole
 * page, stopping after three failed repairs in a row.
 */
#include "platform/gtk/gtk_services.hpp"

#include <glib.h>

#include <algorithm>

#include "platform/gtk/main_queue.hpp"

namespace kv::gtk {

std::string apply_edits_script(std::span<const ui::Edit> batch) {
    // As a string the page parses: JSON.parse reads a large batch several
    // times faster than the script parser reads the same literal.
    const std::string json = ui::edits_to_json(batch);
    std::string out;
    // Reserves one sixteenth extra for escapes plus room for the 19-byte wrapper.
    out.reserve(json.size() + json.size() / 16 + 24);
    out += "window.kv.apply('";
    // Backslashes and single quotes get a backslash so the JSON survives a single-quoted literal,
    // e.g. it's becomes it\'s.
    for (char c : json) {
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    out += "')";
    return out;
}

// A cut falls before edit i when the running total is non-zero and adding i would pass
// PAGE_PIECE_BYTES. An oversized edit still forms its own piece, and an empty batch gives no
// starts. Example with 100 KiB edits: 100, then 200, then 300 > 256, so the result is {2}.
std::vector<std::size_t> page_piece_starts(std::span<const ui::Edit> batch) {
    std::vector<std::size_t> starts;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        // The fixed part of an edit's JSON is at most about 64 bytes; in a
        // run of trees or of inserts (edits_to_json) little more than its id.
        const ui::Edit& e = batch[i];
        const std::size_t size = e.op == ui::EditOp::CreateTree ? e.value.size() + 12
                                 : e.op == ui::EditOp::Insert   ? 16
                                                                : e.name.size() + e.value.size() + 64;
        if (bytes > 0 && bytes + size > PAGE_PIECE_BYTES) {
            starts.push_back(i);
            bytes = 0;
        }
        bytes += size;
    }
    return starts;
}

void GtkServices::post(ui::MainThreadFn fn) { post_to_main(std::move(fn)); }

void GtkServices::run_blocking(std::move_only_function<void()> job) { window_.run_blocking(std::move(job)); }

void GtkServices::start_timer(std::chrono::milliseconds delay, ui::MainThreadFn fn) {
    window_.start_timer(delay, std::move(fn));
}

void GtkServices::single(DialogKind kind, const ui::FileDialog& dialog,
                         std::move_only_function<void(std::optional<std::filesystem::path>)> done) {
    window_.show_dialog(kind, dialog, [done = std::move(done)](std::vector<std::filesystem::path> paths) mutable {
        // A cancelled dialog gives nullopt; otherwise only the first path is passed on.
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
    // Clearing out_of_sync_ lets a failure in this batch be handled anew.
    if (batch.empty()) return;
    out_of_sync_ = false;
    // A batch starting with Reset is a repair, and each of its pieces' answers counts towards
    // failed_repairs_.
    const bool repair = batch.front().op == ui::EditOp::Reset;
    std::size_t begin = 0;
    auto send = [&](std::size_t end) {
        window_.update_page(apply_edits_script(batch.subspan(begin, end - begin)),
                            [this, alive = std::weak_ptr<void>(alive_), repair](ScriptResult r) {
                                // The window answers what is still waiting as it closes, after we are gone.
                                if (alive.lock()) piece_done(repair, r);
                            });
        // send captures begin by reference, so each call sends [begin, end) and then advances. The
        // final call sends the rest, so a batch with no cut goes as one piece.
        begin = end;
    };
    for (std::size_t start : page_piece_starts(batch)) send(start);
    send(batch.size());
}

void GtkServices::piece_done(bool repair, const ScriptResult& result) {
    // "0" means no edit was left unapplied; a successful repair piece resets the run of failed
    // repairs.
    if (result && *result == "0") {
        if (repair) failed_repairs_ = 0;
        return;
    }
    // After the first failure in a batch, later pieces' answers are ignored until the next
    // apply_edits. Once the limit is reached, every failure is ignored.
    if (out_of_sync_ || failed_repairs_ >= MAX_FAILED_REPAIRS) return;  // seen already, or given up
    out_of_sync_ = true;
    window_.drop_queued_updates();
    // The third consecutive failed repair logs once and skips the resync.
    if (repair && ++failed_repairs_ == MAX_FAILED_REPAIRS) {
        g_log("korvalinth", G_LOG_LEVEL_CRITICAL,
              "The page keeps failing to apply its updates; it is not repaired again");
        return;
    }
    // The edits carry what the user typed and what the tasks wrote: only the count is logged.
    const bool count = result && !result->empty() && result->size() < 12 &&
                       std::all_of(result->begin(), result->end(), [](char c) { return c >= '0' && c <= '9'; });
    if (count) {
        g_log("korvalinth", G_LOG_LEVEL_WARNING, "The page could not apply %s edit(s); sending it the whole page again",
              result->c_str());
    } else {
        g_log("korvalinth", G_LOG_LEVEL_WARNING, "A page update failed; sending it the whole page again");
    }
    // Without a resync callback, nothing resends the page.
    if (resync_) resync_();
}

void GtkServices::post_when_page_ready(ui::MainThreadFn fn) {
    // While updates are still waiting, fn runs after the window has applied them; otherwise it is
    // posted to the main thread at once.
    if (window_.page_updates_waiting()) {
        window_.when_page_updated(std::move(fn));
    } else {
        post(std::move(fn));
    }
}

}  // namespace kv::gtk
