#pragma once

// Internals of the runtime: the mounted tree, component scopes, effects and
// task bookkeeping. Not for use outside src/ui.

#include <cstdint>
#include <exception>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/edits.hpp"
#include "ui/hooks.hpp"
#include "ui/node.hpp"
#include "ui/services.hpp"
#include "ui/task.hpp"
#include "ui/ui_thread.hpp"

namespace kv::ui::detail {

class RuntimeImpl;
struct Scope;

// What a mounted node says about its page node, kept apart so a compact
// node (below) goes without.
struct MountedParts {
    std::string key;
    std::string tag;  // or the text of a text node
    std::string ns;
    std::vector<Attribute> attrs;
    // Form properties as last set by us or reported by the page.
    std::vector<Attribute> props;
    std::vector<Listener> listeners;
    // Rows: the store its rows come from; they are its children.
    std::shared_ptr<const RowStore> rows;
    // Rows: how many the last render placed; more than the children while
    // the rest wait for a later cycle (RuntimeImpl::unfinished_rows_).
    std::size_t row_target = 0;
    bool unfinished = false;
};

// One node of the tree as the page has it. Elements and texts own a page
// node; fragments, components and empty places only group or hold a place.
//
// A static kept subtree (elements and texts only: no listeners, properties,
// components) stands compact as one node without parts: `source` is the kept
// node itself, its page nodes have the ids dom, dom + 1, ... in document
// order, only dom is in by_dom_, and nothing is copied. It is made whole
// (expand) before anything looks inside it.
struct Mounted {
    Node::Kind kind = Node::Kind::Empty;
    bool compact = false;
    NodeId dom = NO_NODE;
    Mounted* parent = nullptr;
    std::size_t index = 0;                // position in parent->children
    Scope* owner = nullptr;               // component whose render made this node
    std::unique_ptr<MountedParts> parts;  // null only while compact
    // The kept subtree this node was last diffed against, while the page
    // still holds exactly what it says; held so its address is not reused.
    SharedNode source;

    // Element, fragment, rows: the children. Component: its rendered root.
    std::vector<std::unique_ptr<Mounted>> children;
    std::unique_ptr<Scope> scope;  // component only
};

struct EffectSlot;

struct RootTask {
    std::shared_ptr<TaskContext> ctx;
    Task<> task;
};

struct Scope {
    Scope(RuntimeImpl& rt, Scope* parent, std::shared_ptr<const ComponentSpec> spec);
    ~Scope();

    RuntimeImpl& rt;
    std::uint64_t id;
    std::uint64_t gen = 0;  // render count; tells stale subscriptions apart
    Scope* parent;
    std::size_t depth;
    std::shared_ptr<const ComponentSpec> spec;
    Mounted* host = nullptr;  // the component node holding this scope

    std::vector<std::unique_ptr<HookSlot>> hooks;
    std::size_t hook_cursor = 0;
    bool rendered_once = false;
    bool dirty = false;
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> contexts;
    std::vector<EffectSlot*> effects;
    std::list<RootTask> tasks;
};

struct EffectSlot final : HookSlot {
    EffectSlot(RuntimeImpl& rt, Scope& scope, std::function<void()> run);
    ~EffectSlot() override;

    RuntimeImpl& rt;
    Scope& scope;
    std::uint64_t id;
    std::uint64_t gen = 0;
    std::function<void()> run;
    bool dirty = true;
};

struct TaskContext {
    RuntimeImpl* rt = nullptr;
    Scope* owner = nullptr;
    bool done = false;
    std::exception_ptr error;
};

// What is running on this thread: the render, effect, handler or task, its
// component, and the subscriber its reads subscribe.
struct Current {
    RuntimeImpl* rt = nullptr;
    Scope* scope = nullptr;
    Subscriber reader{};  // id 0: reads do not subscribe
    bool rendering = false;
};

Current& current();

class CurrentGuard {
public:
    explicit CurrentGuard(Current next) : saved_(current()) { current() = next; }
    ~CurrentGuard() { current() = saved_; }
    CurrentGuard(const CurrentGuard&) = delete;
    CurrentGuard& operator=(const CurrentGuard&) = delete;

private:
    Current saved_;
};

// A static subtree (elements and texts only) as the value of CreateTree.
std::string static_tree_json(const Node& node);

std::uint64_t next_subscriber_id();
[[noreturn]] void fail(const char* message);
// Code of the screens that throws is reported on standard error; the
// runtime carries on.
void report_error(const char* where, std::exception_ptr error);

class RuntimeImpl {
public:
    explicit RuntimeImpl(Services& services);
    ~RuntimeImpl();

    Services& services;

    void mount(Node root);
    void unmount();
    void dispatch(const PageEvent& event);
    void flush();
    void resync();

    // Subscriptions and scheduling.
    void mark_dirty(const Subscriber& sub);
    void schedule();
    void register_scope(Scope& scope);
    void unregister_scope(Scope& scope);
    void register_effect(EffectSlot& effect);
    void unregister_effect(EffectSlot& effect);

    // Tasks.
    void start_task(Scope& owner, Task<> task);
    void resume(const std::shared_ptr<TaskContext>& ctx, std::coroutine_handle<> h);

    const std::shared_ptr<PostTarget>& post_target() const { return post_target_; }

private:
    // Rendering and diffing (diff.cpp).
    std::optional<Node> render_scope(Scope& scope);
    void rerender(Scope& scope);
    std::unique_ptr<Mounted> create(Node&& node, Mounted* parent, std::size_t index, Scope* owner);
    // keeper: for a node inside a kept subtree, what holds that subtree.
    template <class N>
    std::unique_ptr<Mounted> create_node(N&& node, Mounted* parent, std::size_t index, Scope* owner,
                                         const SharedNode* keeper);
    // With `reuse`, the ids are taken from it (and it is advanced) instead of new ones.
    NodeId emit_static(const Node& node, NodeId* reuse = nullptr);
    // The edits that make a mounted subtree as it stands, under its own ids.
    void emit_mounted(const Mounted& node);
    void expand(Mounted& node);
    void expand_all(Mounted& node);
    void fill(Mounted& m, const Node& node, NodeId& next);
    Mounted* find_page_node(NodeId id);
    void diff(Mounted& old, Node&& node, Scope* owner);
    void diff_shared(Mounted& old, const SharedNode& node, Scope* owner);
    void diff_element(Mounted& old, Node&& node);
    void diff_children(Mounted& parent, std::vector<Node>&& nodes, Scope* owner);
    void diff_children_keyed(Mounted& parent, std::vector<Node>&& nodes, Scope* owner);
    void diff_rows(Mounted& old, const Node& node, Scope* owner);
    void add_rows(Mounted& rows, std::size_t count, Scope* owner);
    // Mounts rows that an earlier cycle left for later.
    void continue_rows();
    bool rebuild_beats_clearing(const Mounted& old, const Node& node) const;
    void replace(Mounted& old, Node&& node, Scope* owner);
    void remove(Mounted& node);
    void forget(Mounted& node);
    void insert_dom(Mounted& node, NodeId dom_parent, NodeId before);
    void remove_dom(Mounted& node);
    NodeId dom_parent(const Mounted& node) const;
    NodeId dom_after(const Mounted& node) const;
    static NodeId first_dom(const Mounted& node);
    NodeId new_id() { return next_node_id_++; }
    void emit(EditOp op, NodeId id, std::string name = {}, std::string value = {}) {
        edits_.push_back(Edit{op, id, NO_NODE, NO_NODE, std::move(name), std::move(value)});
    }

    void record_live_value(Mounted& target, const PageEvent& event);
    void run_effects();
    void reap(TaskContext& ctx);
    void start_deferred_tasks();

    Mounted root_;  // stands for ROOT_NODE
    NodeId next_node_id_ = ROOT_NODE + 1;
    std::unordered_map<NodeId, Mounted*> by_dom_;
    std::unordered_map<std::uint64_t, Scope*> scopes_;
    std::unordered_map<std::uint64_t, EffectSlot*> effect_slots_;
    std::vector<std::uint64_t> dirty_scopes_;
    std::vector<std::uint64_t> dirty_effects_;
    std::vector<std::pair<std::shared_ptr<TaskContext>, std::coroutine_handle<>>> deferred_starts_;
    EditBatch edits_;
    EditBatch sent_;  // the batch being applied; both keep their capacity
    std::vector<Mounted*> unfinished_rows_;
    bool scheduled_ = false;
    bool flushing_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<PostTarget> post_target_;
    Current previous_;  // what was current on this thread before us
};

}  // namespace kv::ui::detail
