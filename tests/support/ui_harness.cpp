/*
 * Drives a UI runtime in tests without a browser. FakePage keeps a node map that replays the
 * runtime's edit batches, logs each invalid edit as an error instead of throwing, and answers
 * queries by class, tag or text. FakeServices stands in for the host: posted callbacks, blocking
 * jobs, timers on a fake clock, file dialogs and scripts are queued for the test to run or answer.
 * UiHarness owns both and a runtime mounted on them. After every simulated event it pumps the
 * queues until they are empty, and at destruction it expects the page to have logged no errors.
 */
#include "support/ui_harness.hpp"

#include <algorithm>

#include <fmt/core.h>
#include <gtest/gtest.h>

namespace kv::ui_test {

using ui::Edit;
using ui::EditOp;

namespace {

bool has_class(const std::vector<ui::Attribute>& attrs, std::string_view cls) {
    for (const auto& a : attrs) {
        if (a.name != "class") continue;
        std::string_view list = a.value;
        while (!list.empty()) {
            auto space = list.find(' ');
            auto word = list.substr(0, space);
            if (word == cls) return true;
            if (space == std::string_view::npos) break;
            list.remove_prefix(space + 1);
        }
    }
    return false;
}

std::string escape(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

// ---- FakePage

FakePage::FakePage() {
    // The root exists from the start, as a "main" element, so the first batch can insert into it.
    PageNode root;
    root.id = ui::ROOT_NODE;
    root.tag = "main";
    nodes_.emplace(ui::ROOT_NODE, std::move(root));
}

// While held, batches are queued unapplied and unrecorded, as if they had not reached the page
// yet.
void FakePage::apply(std::span<const Edit> batch) {
    if (holding_) {
        held_.emplace_back(batch.begin(), batch.end());
        return;
    }
    // Each applied batch is kept whole in batches_, in arrival order.
    batches_.emplace_back(batch.begin(), batch.end());
    for (const auto& e : batch) apply_one(e);
}

void FakePage::hold() { holding_ = true; }

// Queued batches are dropped as if lost; nothing of them is applied.
void FakePage::lose_held() {
    holding_ = false;
    held_.clear();
}

// Clearing holding_ first makes apply take each queued batch at once, in the order received; the
// moved-from queue is cleared so it is known to be empty.
void FakePage::release() {
    holding_ = false;
    auto held = std::move(held_);
    held_.clear();
    for (auto& b : held) apply(b);
}

// Reset and the creation ops need no existing node; every other op looks up e.id first and logs
// "unknown node" when it is absent.
void FakePage::apply_one(const Edit& e) {
    auto fail = [&](std::string_view what) { errors_.push_back(fmt::format("{} (id {})", what, e.id)); };
    if (e.op == EditOp::Reset) {
        // Reset discards every node, attached or not, and rebuilds a bare root.
        nodes_.clear();
        PageNode root;
        root.id = ui::ROOT_NODE;
        root.tag = "main";
        nodes_.emplace(ui::ROOT_NODE, std::move(root));
        return;
    }
    if (e.op == EditOp::CreateTree) {
        auto tree = nlohmann::json::parse(e.value, nullptr, false);
        if (tree.is_discarded()) return fail("tree: not JSON");
        // Tree nodes are numbered depth-first from e.id: ["div","",[],"a",["b","",[]]] makes the
        // div e.id, the text "a" e.id+1 and b e.id+2.
        NodeId next = e.id;
        if (!create_tree(tree, next)) return fail("tree: malformed or id in use");
        return;
    }
    if (e.op == EditOp::CreateElement || e.op == EditOp::CreateText) {
        if (nodes_.contains(e.id)) return fail("create: id in use");
        PageNode n;
        n.id = e.id;
        n.is_text = e.op == EditOp::CreateText;
        // A text node keeps its text in tag; for an element, value carries the namespace.
        n.tag = n.is_text ? e.value : e.name;
        if (!n.is_text) n.ns = e.value;
        nodes_.emplace(e.id, std::move(n));
        return;
    }
    auto it = nodes_.find(e.id);
    if (it == nodes_.end()) return fail("unknown node");
    PageNode& n = it->second;
    switch (e.op) {
        case EditOp::Insert: {
            auto parent = nodes_.find(e.parent);
            if (parent == nodes_.end() || parent->second.is_text) return fail("insert: bad parent");
            // Walking up from the new parent catches cycles: putting a node under its own
            // descendant would cut that branch off from the root.
            for (NodeId p = e.parent; p != ui::NO_NODE; p = nodes_.at(p).parent) {
                if (p == e.id) return fail("insert: into itself");
            }
            // Detaching first makes a move within the same parent a remove-then-reinsert, so
            // before is looked up among the remaining children.
            detach(e.id);
            auto& kids = parent->second.children;
            if (e.before == ui::NO_NODE) {
                kids.push_back(e.id);
            } else {
                auto pos = std::find(kids.begin(), kids.end(), e.before);
                if (pos == kids.end()) return fail("insert: before is not a child");
                kids.insert(pos, e.id);
            }
            n.parent = e.parent;
            break;
        }
        case EditOp::Remove:
            // Remove deletes the node and all its descendants from the map, not just from the
            // tree.
            detach(e.id);
            drop_subtree(e.id);
            break;
        case EditOp::SetAttribute: {
            if (n.is_text) return fail("attr on text");
            // Attributes keep the order they were first set in; setting an existing name updates
            // it in place.
            auto a = std::find_if(n.attrs.begin(), n.attrs.end(), [&](const auto& x) { return x.name == e.name; });
            if (a == n.attrs.end()) {
                n.attrs.push_back({e.name, e.value});
            } else {
                a->value = e.value;
            }
            break;
        }
        case EditOp::RemoveAttribute:
            std::erase_if(n.attrs, [&](const auto& x) { return x.name == e.name; });
            break;
        case EditOp::SetProperty:
            if (n.is_text) return fail("prop on text");
            // Only these three live form properties are accepted; any other name is logged as an
            // error.
            if (e.name != "value" && e.name != "checked" && e.name != "selected") return fail("unknown property");
            n.props[e.name] = e.value;
            break;
        case EditOp::SetText:
            if (!n.is_text) return fail("settext on element");
            n.tag = e.value;
            break;
        case EditOp::Listen:
            n.listens.insert(e.name);
            break;
        case EditOp::Unlisten:
            n.listens.erase(e.name);
            break;
        default:
            break;
    }
}

// Accepts a string as a text node, or an array [tag, ns, [name, value, …], child…]. next moves on
// once per node created, so the caller's counter ends just past the last id used; an odd trailing
// attribute name is ignored.
bool FakePage::create_tree(const nlohmann::json& tree, NodeId& next) {
    const NodeId id = next++;
    if (nodes_.contains(id)) return false;
    PageNode n;
    n.id = id;
    if (tree.is_string()) {
        n.is_text = true;
        n.tag = tree.get<std::string>();
        nodes_.emplace(id, std::move(n));
        return true;
    }
    if (!tree.is_array() || tree.size() < 3 || !tree[0].is_string() || !tree[1].is_string() || !tree[2].is_array())
        return false;
    n.tag = tree[0].get<std::string>();
    n.ns = tree[1].get<std::string>();
    const auto& attrs = tree[2];
    for (std::size_t i = 0; i + 1 < attrs.size(); i += 2) {
        n.attrs.push_back({attrs[i].get<std::string>(), attrs[i + 1].get<std::string>()});
    }
    nodes_.emplace(id, std::move(n));
    for (std::size_t i = 3; i < tree.size(); ++i) {
        const NodeId child = next;
        if (!create_tree(tree[i], next)) return false;
        // child was captured before the call because by now next has moved past the child's own
        // descendants.
        nodes_.at(child).parent = id;
        nodes_.at(id).children.push_back(child);
    }
    return true;
}

// The node stays in the map with no parent; a parent already gone from the map is tolerated.
void FakePage::detach(NodeId id) {
    PageNode& n = nodes_.at(id);
    if (n.parent == ui::NO_NODE) return;
    if (auto p = nodes_.find(n.parent); p != nodes_.end()) std::erase(p->second.children, id);
    n.parent = ui::NO_NODE;
}

void FakePage::drop_subtree(NodeId id) {
    auto it = nodes_.find(id);
    if (it == nodes_.end()) return;
    // The child list is copied before erasing, since erasing destroys the node that holds it.
    auto kids = it->second.children;
    nodes_.erase(it);
    for (NodeId k : kids) drop_subtree(k);
}

const FakePage::PageNode* FakePage::node(NodeId id) const {
    auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : &it->second;
}

// A node counts as attached only if its parent chain reaches the root; nodes never inserted, and
// subtrees under them, do not.
bool FakePage::attached(NodeId id) const {
    for (const PageNode* n = node(id); n != nullptr; n = node(n->parent)) {
        if (n->id == ui::ROOT_NODE) return true;
    }
    return false;
}

std::optional<std::string> FakePage::attr(NodeId id, std::string_view name) const {
    if (const PageNode* n = node(id)) {
        for (const auto& a : n->attrs) {
            if (a.name == name) return a.value;
        }
    }
    return std::nullopt;
}

// Returns "" both for an unset property and for an unknown node.
std::string FakePage::prop(NodeId id, std::string_view name) const {
    if (const PageNode* n = node(id)) {
        if (auto it = n->props.find(std::string(name)); it != n->props.end()) return it->second;
    }
    return {};
}

// Writes a property as the user would change it, with no edit and without the text-node and name
// checks that SetProperty makes.
void FakePage::set_live(NodeId id, std::string_view name, std::string value) {
    auto it = nodes_.find(id);
    if (it != nodes_.end()) it->second.props[std::string(name)] = std::move(value);
}

// Joins the text of all descendant text nodes in document order.
std::string FakePage::text_content(NodeId id) const {
    const PageNode* n = node(id);
    if (n == nullptr) return {};
    if (n->is_text) return n->tag;
    std::string out;
    for (NodeId k : n->children) out += text_content(k);
    return out;
}

// Every listed child must exist in the map; only element children are returned, in order.
std::vector<NodeId> FakePage::element_children(NodeId id) const {
    std::vector<NodeId> out;
    if (const PageNode* n = node(id)) {
        for (NodeId k : n->children) {
            if (!node(k)->is_text) out.push_back(k);
        }
    }
    return out;
}

// Visits elements depth-first in document order, skipping the root itself and never descending
// into text nodes.
void FakePage::collect(NodeId id, const std::function<void(const PageNode&)>& f) const {
    const PageNode* n = node(id);
    if (n == nullptr || n->is_text) return;
    if (id != ui::ROOT_NODE) f(*n);
    for (NodeId k : n->children) collect(k, f);
}

std::vector<NodeId> FakePage::find_by_class(std::string_view cls) const {
    std::vector<NodeId> out;
    collect(ui::ROOT_NODE, [&](const PageNode& n) {
        if (has_class(n.attrs, cls)) out.push_back(n.id);
    });
    return out;
}

std::vector<NodeId> FakePage::find_by_tag(std::string_view tag) const {
    std::vector<NodeId> out;
    collect(ui::ROOT_NODE, [&](const PageNode& n) {
        if (n.tag == tag) out.push_back(n.id);
    });
    return out;
}

// Returns the innermost elements whose whole text equals text: for <p><b>Hi</b></p> only b
// matches, while for <p>Hi<b></b></p> p matches because b's text is empty.
std::vector<NodeId> FakePage::find_by_text(std::string_view text) const {
    std::vector<NodeId> out;
    collect(ui::ROOT_NODE, [&](const PageNode& n) {
        if (text_content(n.id) != text) return;
        for (NodeId k : n.children) {
            if (!node(k)->is_text && text_content(k) == text) return;  // a child matches: take that one
        }
        out.push_back(n.id);
    });
    return out;
}

// Serialises a subtree as markup-like text: attributes as name="value", then live properties
// marked by a leading dot, so .value="x" shows the field's current content.
std::string FakePage::html(NodeId id) const {
    const PageNode* n = node(id);
    if (n == nullptr) return {};
    if (n->is_text) return escape(n->tag);
    std::string out = "<" + n->tag;
    for (const auto& a : n->attrs) out += fmt::format(" {}=\"{}\"", a.name, escape(a.value));
    for (const auto& [k, v] : n->props) out += fmt::format(" .{}=\"{}\"", k, escape(v));
    out += ">";
    for (NodeId k : n->children) out += html(k);
    out += "</" + n->tag + ">";
    return out;
}

// ---- FakeServices

void FakeServices::post(ui::MainThreadFn fn) {
    // posted_ is the only queue guarded by a mutex; post and take_posted both lock it, and
    // callbacks come out first in, first out.
    std::lock_guard lock(posted_mutex_);
    posted_.push_back(std::move(fn));
}

std::optional<ui::MainThreadFn> FakeServices::take_posted() {
    std::lock_guard lock(posted_mutex_);
    if (posted_.empty()) return std::nullopt;
    auto fn = std::move(posted_.front());
    posted_.pop_front();
    return fn;
}
// Blocking jobs are only queued; they run when the harness pumps them.
void FakeServices::run_blocking(std::move_only_function<void()> job) { jobs.push_back(std::move(job)); }
void FakeServices::start_timer(std::chrono::milliseconds delay, ui::MainThreadFn fn) {
    // Timers are keyed by their due time on the fake clock now; advance fires them in due-time
    // order.
    timers.emplace(now + delay, std::move(fn));
}

void FakeServices::open_file(ui::FileDialog dialog, OnePath done) {
    // Each dialog is logged in dialogs_opened and also queued with its callback until answer_path
    // or answer_paths pops it.
    dialogs_opened.push_back(dialog);
    dialogs.push_back({DialogKind::OpenFile, std::move(dialog), std::move(done)});
}
void FakeServices::open_files(ui::FileDialog dialog, ManyPaths done) {
    dialogs_opened.push_back(dialog);
    dialogs.push_back({DialogKind::OpenFiles, std::move(dialog), std::move(done)});
}
void FakeServices::open_folder(ui::FileDialog dialog, OnePath done) {
    dialogs_opened.push_back(dialog);
    dialogs.push_back({DialogKind::OpenFolder, std::move(dialog), std::move(done)});
}
void FakeServices::save_file(ui::FileDialog dialog, OnePath done) {
    dialogs_opened.push_back(dialog);
    dialogs.push_back({DialogKind::SaveFile, std::move(dialog), std::move(done)});
}

void FakeServices::evaluate_script(std::string script, std::move_only_function<void(ScriptResult)> done) {
    // The result is worked out now, from script_result or the default "null", but delivered
    // through the posted queue, so done runs only when the harness pumps.
    ScriptResult result = script_result ? script_result(script) : ScriptResult("null");
    scripts.push_back(std::move(script));
    post([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
}

void FakeServices::apply_edits(std::span<const ui::Edit> batch) {
    page.apply(batch);
    // With busy_after_each_batch, each batch marks the page busy, so post_when_page_ready
    // callbacks wait until page_ready is called.
    if (busy_after_each_batch) page_busy = true;
}

void FakeServices::post_when_page_ready(ui::MainThreadFn fn) {
    if (page_busy) {
        waiting_for_page.push_back(std::move(fn));
    } else {
        post(std::move(fn));
    }
}

// Hands every waiting callback to the posted queue in arrival order; they run on the next pump,
// not here.
void FakeServices::page_ready() {
    page_busy = false;
    auto waiting = std::move(waiting_for_page);
    waiting_for_page.clear();
    for (auto& fn : waiting) post(std::move(fn));
}

// ---- UiHarness

UiHarness::UiHarness(ui::Node root) : runtime_(std::make_unique<ui::Runtime>(services_)) {
    // Mounting and then pumping means the initial render's edits are applied before the
    // constructor returns.
    runtime_->mount(std::move(root));
    run_until_idle();
}

UiHarness::~UiHarness() {
    runtime_.reset();
    // The page must end with no logged errors; the first one is shown in the failure.
    EXPECT_TRUE(services_.page.errors().empty()) << services_.page.errors().front();
}

void UiHarness::run_until_idle() {
    // Posted callbacks run before blocking jobs, and jobs run here only when auto_run_jobs is set.
    // The 100000-step guard turns a callback that keeps re-posting itself into a test failure
    // instead of a hang.
    for (int guard = 0; guard < 100000; ++guard) {
        if (auto fn = services_.take_posted()) {
            (*fn)();
        } else if (services_.auto_run_jobs && !services_.jobs.empty()) {
            auto job = std::move(services_.jobs.front());
            services_.jobs.pop_front();
            job();
        } else {
            return;
        }
    }
    ADD_FAILURE() << "the runtime never became idle";
}

// Runs queued jobs even without auto_run_jobs, including jobs queued by earlier jobs, then pumps;
// jobs queued by callbacks during that pump stay queued.
void UiHarness::run_jobs() {
    while (!services_.jobs.empty()) {
        auto job = std::move(services_.jobs.front());
        services_.jobs.pop_front();
        job();
    }
    run_until_idle();
}

// Fires every timer due by now+by in order, setting the clock to each due time before it runs and
// pumping after it, so timers set by a timer also fire inside the window. At now 0, advance(100)
// with a 50 ms timer that sets a 30 ms one fires both, at 50 and 80, and ends at 100.
void UiHarness::advance(std::chrono::milliseconds by) {
    auto until = services_.now + by;
    run_until_idle();
    while (!services_.timers.empty() && services_.timers.begin()->first <= until) {
        auto it = services_.timers.begin();
        services_.now = it->first;
        auto fn = std::move(it->second);
        services_.timers.erase(it);
        fn();
        run_until_idle();
    }
    services_.now = until;
}

// Logs a failure and returns NO_NODE unless exactly one element has the class.
NodeId UiHarness::find(std::string_view cls) const {
    auto found = all(cls);
    if (found.size() != 1) {
        ADD_FAILURE() << "expected one element of class \"" << cls << "\", found " << found.size();
        return ui::NO_NODE;
    }
    return found.front();
}

std::vector<NodeId> UiHarness::all(std::string_view cls) const { return services_.page.find_by_class(cls); }

NodeId UiHarness::find_text(std::string_view text) const {
    auto found = services_.page.find_by_text(text);
    if (found.size() != 1) {
        ADD_FAILURE() << "expected one element with the text \"" << text << "\", found " << found.size();
        return ui::NO_NODE;
    }
    return found.front();
}

void UiHarness::send(ui::EventKind kind, NodeId id, std::string value) {
    runtime_->dispatch(ui::PageEvent{id, kind, std::move(value)});
    run_until_idle();
}

void UiHarness::click(NodeId id) { send(ui::EventKind::Click, id, {}); }

void UiHarness::input(NodeId id, std::string value) {
    // The live value is set before the event is sent, so the field already holds the text when the
    // runtime handles input.
    services_.page.set_live(id, "value", value);
    send(ui::EventKind::Input, id, std::move(value));
}

void UiHarness::change(NodeId id, std::string value) {
    auto& page = services_.page;
    page.set_live(id, "value", value);
    // Only a select has its options' selected states updated; walk descends through any non-option
    // element under it.
    if (const auto* n = page.node(id); n != nullptr && n->tag == "select") {
        // Choosing an option selects it and no other, as in a browser.
        std::function<void(NodeId)> walk = [&](NodeId at) {
            for (NodeId k : page.node(at)->children) {
                const auto* c = page.node(k);
                if (c->is_text) continue;
                if (c->tag == "option") {
                    // An option's value is its live value property, else its value attribute, else
                    // its text.
                    std::string v = c->props.contains("value") ? c->props.at("value")
                                                               : page.attr(k, "value").value_or(page.text_content(k));
                    page.set_live(k, "selected", v == value ? "true" : "false");
                } else {
                    walk(k);
                }
            }
        };
        walk(id);
    }
    send(ui::EventKind::Change, id, std::move(value));
}

void UiHarness::set_checked(NodeId id, bool on) {
    std::string value = on ? "true" : "false";
    services_.page.set_live(id, "checked", value);
    // The change event carries "true" or "false" as its value.
    send(ui::EventKind::Change, id, value);
}

void UiHarness::type_fast(NodeId id, std::string_view chars) {
    // Each input event reaches the runtime one keystroke late, while the page
    // applies the runtime's edits as soon as they arrive.
    std::deque<std::string> in_flight;
    // Typing "ab" sets the field to "a" then "ab", sends "a" after the second key and "ab" at the
    // end, so the runtime's answer to "a" lands while the field already reads "ab".
    for (char c : chars) {
        std::string live = services_.page.prop(id, "value") + c;
        services_.page.set_live(id, "value", live);
        in_flight.push_back(std::move(live));
        if (in_flight.size() > 1) {
            send(ui::EventKind::Input, id, std::move(in_flight.front()));
            in_flight.pop_front();
        }
    }
    for (auto& live : in_flight) send(ui::EventKind::Input, id, std::move(live));
}

// Answers the oldest open dialog, which is removed from the queue even when its callback is of the
// wrong kind; the callback is posted rather than called, so it runs from the pump.
void UiHarness::answer_path(std::optional<std::filesystem::path> path) {
    if (services_.dialogs.empty()) {
        ADD_FAILURE() << "no dialog is open";
        return;
    }
    auto d = std::move(services_.dialogs.front());
    services_.dialogs.pop_front();
    if (auto* one = std::get_if<FakeServices::OnePath>(&d.done)) {
        services_.post([f = std::move(*one), path = std::move(path)]() mutable { f(std::move(path)); });
    } else {
        ADD_FAILURE() << "the open dialog returns several paths";
    }
    run_until_idle();
}

// Same as answer_path, for a dialog whose callback takes several paths.
void UiHarness::answer_paths(std::vector<std::filesystem::path> paths) {
    if (services_.dialogs.empty()) {
        ADD_FAILURE() << "no dialog is open";
        return;
    }
    auto d = std::move(services_.dialogs.front());
    services_.dialogs.pop_front();
    if (auto* many = std::get_if<FakeServices::ManyPaths>(&d.done)) {
        services_.post([f = std::move(*many), paths = std::move(paths)]() mutable { f(std::move(paths)); });
    } else {
        ADD_FAILURE() << "the open dialog returns one path";
    }
    run_until_idle();
}

}  // namespace kv::ui_test
