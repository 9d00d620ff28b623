#pragma once

// Runs components headless: fake platform services (posted closures, a
// blocking pool run on demand, a fake clock, scripted dialogs, a script host
// that records what it evaluates) and a fake page that applies the edits the
// way the page's applier does.
//
//   kv::ui_test::UiHarness h(kv::ui::component(ProjectPicker, props));
//   h.click(h.find("picker-open-btn"));
//   h.answer_folder(std::filesystem::path("/tmp/p"));
//   EXPECT_EQ(h.text(h.find("picker-recent-name")), "p");

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>
#include "ui/edits.hpp"
#include "ui/hooks.hpp"
#include "ui/node.hpp"
#include "ui/runtime.hpp"
#include "ui/services.hpp"

namespace kv::ui_test {

using ui::NodeId;

// The page as the applier would build it from the edits.
class FakePage {
public:
    struct PageNode {
        NodeId id = ui::NO_NODE;
        bool is_text = false;
        std::string tag;  // or the text of a text node
        std::string ns;
        std::vector<ui::Attribute> attrs;
        std::map<std::string, std::string> props;  // live values
        std::set<std::string> listens;
        std::vector<NodeId> children;
        NodeId parent = ui::NO_NODE;
    };

    FakePage();

    void apply(std::span<const ui::Edit> batch);
    // While held, batches wait (as if still on their way to the page).
    void hold();
    void release();
    // Forgets the held batches, as a page that failed to apply them would.
    void lose_held();

    const PageNode* node(NodeId id) const;
    bool attached(NodeId id) const;  // reachable from the mount point
    std::optional<std::string> attr(NodeId id, std::string_view name) const;
    std::string prop(NodeId id, std::string_view name) const;
    std::string text_content(NodeId id) const;
    // Element children (text nodes left out).
    std::vector<NodeId> element_children(NodeId id) const;
    // Attached elements in document order.
    std::vector<NodeId> find_by_class(std::string_view cls) const;
    std::vector<NodeId> find_by_tag(std::string_view tag) const;
    // Innermost attached elements whose text content equals text.
    std::vector<NodeId> find_by_text(std::string_view text) const;
    // Markup of a subtree, for readable expectations: attributes in the order
    // set, properties as .name="value", text escaped.
    std::string html(NodeId id = ui::ROOT_NODE) const;

    // What the user does to a control before the page reports it.
    void set_live(NodeId id, std::string_view name, std::string value);

    const std::vector<ui::EditBatch>& batches() const { return batches_; }
    // Edits that could not be applied (unknown ids, bad moves); a correct
    // runtime never produces any.
    const std::vector<std::string>& errors() const { return errors_; }

private:
    void apply_one(const ui::Edit& e);
    void detach(NodeId id);
    void drop_subtree(NodeId id);
    // Makes the nodes of one CreateTree value, taking ids from next on.
    bool create_tree(const nlohmann::json& tree, NodeId& next);
    void collect(NodeId id, const std::function<void(const PageNode&)>& f) const;

    std::unordered_map<NodeId, PageNode> nodes_;
    std::vector<ui::EditBatch> batches_;
    std::vector<ui::EditBatch> held_;
    bool holding_ = false;
    std::vector<std::string> errors_;
};

class FakeServices final : public ui::Services {
public:
    enum class DialogKind { OpenFile, OpenFiles, OpenFolder, SaveFile };
    using OnePath = std::move_only_function<void(std::optional<std::filesystem::path>)>;
    using ManyPaths = std::move_only_function<void(std::vector<std::filesystem::path>)>;
    struct Dialog {
        DialogKind kind;
        ui::FileDialog dialog;
        std::variant<OnePath, ManyPaths> done;
    };
    using ScriptResult = std::expected<std::string, std::string>;

    void post(ui::MainThreadFn fn) override;
    void run_blocking(std::move_only_function<void()> job) override;
    void start_timer(std::chrono::milliseconds delay, ui::MainThreadFn fn) override;
    void open_file(ui::FileDialog dialog, OnePath done) override;
    void open_files(ui::FileDialog dialog, ManyPaths done) override;
    void open_folder(ui::FileDialog dialog, OnePath done) override;
    void save_file(ui::FileDialog dialog, OnePath done) override;
    void evaluate_script(std::string script, std::move_only_function<void(ScriptResult)> done) override;
    void apply_edits(std::span<const ui::Edit> batch) override;
    // While page_busy, holds fn until page_ready().
    void post_when_page_ready(ui::MainThreadFn fn) override;
    void page_ready();

    // Thread-safe, like the real one: worker threads post too.
    std::optional<ui::MainThreadFn> take_posted();

    FakePage page;
    std::deque<std::move_only_function<void()>> jobs;
    bool auto_run_jobs = true;  // run_until_idle runs blocking jobs too
    std::chrono::milliseconds now{0};
    std::multimap<std::chrono::milliseconds, ui::MainThreadFn> timers;
    std::deque<Dialog> dialogs;                  // open, oldest first
    std::vector<ui::FileDialog> dialogs_opened;  // every dialog, in order
    std::vector<std::string> scripts;            // every evaluated script
    // Answer for each evaluation; default: the JSON null.
    std::function<ScriptResult(const std::string&)> script_result;
    // The page is still applying what it was given; with
    // busy_after_each_batch, it becomes so with every batch.
    bool page_busy = false;
    bool busy_after_each_batch = false;
    std::vector<ui::MainThreadFn> waiting_for_page;

private:
    std::mutex posted_mutex_;
    std::deque<ui::MainThreadFn> posted_;
};

namespace detail {
template <class T>
struct ContextProps {
    T value;
    std::shared_ptr<const ui::Node> child;
};
template <class T>
ui::Node ContextHost(const ContextProps<T>& p) {
    ui::provide_context(p.value);
    return *p.child;
}
}  // namespace detail

// Mounts child below a provider of value, as an ancestor would offer it:
//   UiHarness h(with_context(settings_signal, component(ProjectPicker, props)));
template <class T>
ui::Node with_context(T value, ui::Node child) {
    return ui::component(detail::ContextHost<T>,
                         detail::ContextProps<T>{std::move(value), std::make_shared<const ui::Node>(std::move(child))});
}

class UiHarness {
public:
    explicit UiHarness(ui::Node root);
    ~UiHarness();

    FakeServices& services() { return services_; }
    FakePage& page() { return services_.page; }
    ui::Runtime& runtime() { return *runtime_; }

    // Runs posted closures (and blocking jobs, unless held) until none is left.
    void run_until_idle();
    // Runs the held blocking jobs, oldest first, then runs until idle.
    void run_jobs();
    // Moves the fake clock, firing due timers in order.
    void advance(std::chrono::milliseconds by);

    // The one attached element with this class; a test failure otherwise.
    NodeId find(std::string_view cls) const;
    std::vector<NodeId> all(std::string_view cls) const;
    NodeId find_text(std::string_view text) const;
    bool exists(std::string_view cls) const { return !all(cls).empty(); }
    std::string text(NodeId id) const { return services_.page.text_content(id); }

    void click(NodeId id);
    void input(NodeId id, std::string value);
    void change(NodeId id, std::string value);
    void set_checked(NodeId id, bool on);
    // A fast typist: each character is appended to what the field shows, and
    // its input event reaches the runtime one keystroke late.
    void type_fast(NodeId id, std::string_view chars);

    // Open dialogs: answer the oldest one.
    void answer_path(std::optional<std::filesystem::path> path);
    void answer_paths(std::vector<std::filesystem::path> paths);
    const std::vector<std::string>& scripts() const { return services_.scripts; }

private:
    void send(ui::EventKind kind, NodeId id, std::string value);
    FakeServices services_;
    std::unique_ptr<ui::Runtime> runtime_;
};

}  // namespace kv::ui_test
