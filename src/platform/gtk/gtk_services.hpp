#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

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
    // Sends the batch in pieces of bounded size, one at a time.
    void apply_edits(std::span<const ui::Edit> batch) override;
    void post_when_page_ready(ui::MainThreadFn fn) override;

    // Called when the page could not apply a piece (after the pieces still
    // waiting are dropped): the runtime sends it the whole tree again. Once
    // three such repairs in a row have failed themselves, never again.
    void on_page_out_of_sync(std::function<void()> resync) { resync_ = std::move(resync); }

private:
    void single(DialogKind kind, const ui::FileDialog& dialog,
                std::move_only_function<void(std::optional<std::filesystem::path>)> done);
    void piece_done(bool repair, const ScriptResult& result);

    DesktopWindow& window_;
    std::function<void()> resync_;
    static constexpr int MAX_FAILED_REPAIRS = 3;
    int failed_repairs_ = 0;
    // A failure seen since the last batch was given: the pieces after it are moot.
    bool out_of_sync_ = false;
    // Expires with this object: a piece's answer may come after it.
    std::shared_ptr<void> alive_ = std::make_shared<char>();
};

// The JSON text of a batch at most this long (roughly) goes to the page as
// one piece: its cost in the page stays bounded, so the page answers between
// pieces however large the batch.
inline constexpr std::size_t PAGE_PIECE_BYTES = 256 * 1024;

// The script that applies one batch (or piece) in the page; its value is the
// number of edits that did not fit.
std::string apply_edits_script(std::span<const ui::Edit> batch);
// Where the batch is cut into pieces: the index each piece after the first starts at.
std::vector<std::size_t> page_piece_starts(std::span<const ui::Edit> batch);

}  // namespace kv::gtk
