// Rendering components and turning the difference between two trees into
// page edits. Work is proportional to the re-rendered components' trees; the
// edits to what changed in them.

#include <algorithm>
#include <type_traits>
#include <unordered_map>

#include "ui/internal/runtime_impl.hpp"

namespace kv::ui::detail {

namespace {

// A clear of more rows than this that are their element's only children
// rebuilds the element: one removal instead of one per row.
constexpr std::size_t REBUILD_AFTER_ROWS = 16;

// A kept subtree of at most this many elements and texts, none with a
// listener or a property, is mounted compact (see Mounted).
constexpr std::size_t MAX_STATIC_NODES = 64;

// Rows go to the page in batches of about this many edits at most: a long
// list that grows fast reaches the page over several cycles, each waiting
// for the page to take the one before, so neither side stalls on one batch
// and other changes are not held up behind it.
constexpr std::size_t MAX_ROW_EDITS_PER_CYCLE = 4096;

// What a node stands for: the kept subtree of a shared node, else itself.
const Node& resolved(const Node& node) { return node.kind() == Node::Kind::Shared ? *node.shared_target() : node; }

const std::string& key_of(const Mounted& m) { return m.compact ? m.source->key_value() : m.parts->key; }

// Counts the nodes of a static subtree into `count`; false when it is not
// static or has more than MAX_STATIC_NODES nodes.
bool count_static(const Node& node, std::size_t& count) {
    if (++count > MAX_STATIC_NODES) return false;
    if (node.kind() == Node::Kind::Text) return true;
    if (node.kind() != Node::Kind::Element || !node.listeners().empty() || !node.properties().empty()) return false;
    return std::all_of(node.child_nodes().begin(), node.child_nodes().end(),
                       [&](const Node& c) { return count_static(c, count); });
}

bool is_static(const Node& node) {
    std::size_t count = 0;
    return count_static(node, count);
}

std::size_t static_size(const Node& node) {
    std::size_t count = 1;
    for (const auto& c : node.child_nodes()) count += static_size(c);
    return count;
}

bool same_identity(const Mounted& old, const Node& placed) {
    const Node& node = resolved(placed);
    if (old.compact) {
        const Node& kept = *old.source;
        return kept.kind() == node.kind() && kept.key_value() == node.key_value() && kept.tag() == node.tag() &&
               (node.kind() == Node::Kind::Text || kept.ns() == node.ns());
    }
    if (old.kind != node.kind() || old.parts->key != node.key_value()) return false;
    switch (node.kind()) {
        case Node::Kind::Element:
            return old.parts->tag == node.tag() && old.parts->ns == node.ns();
        case Node::Kind::Component:
            return old.scope && old.scope->spec->type() == node.component_spec()->type();
        default:
            return true;
    }
}

bool has_kind(const std::vector<Listener>& list, EventKind kind) {
    return std::any_of(list.begin(), list.end(), [&](const Listener& l) { return l.kind == kind; });
}

bool all_keyed(const std::vector<std::unique_ptr<Mounted>>& old, const std::vector<Node>& nodes) {
    if (old.empty() || nodes.empty()) return false;
    for (const auto& m : old) {
        if (key_of(*m).empty()) return false;
    }
    for (const auto& n : nodes) {
        if (resolved(n).key_value().empty()) return false;
    }
    return true;
}

// The parts of a node to take over: movable from a temporary, else copied.
template <class N>
auto& attributes_of(N& node) {
    if constexpr (std::is_const_v<N>) {
        return node.attributes();
    } else {
        return node.mutable_attributes();
    }
}
template <class N>
std::vector<Listener> listeners_of(N& node) {
    if constexpr (std::is_const_v<N>) {
        return node.listeners();
    } else {
        return node.take_listeners();
    }
}
template <class N>
std::vector<Attribute> properties_of(N& node) {
    if constexpr (std::is_const_v<N>) {
        return node.properties();
    } else {
        return node.take_properties();
    }
}

// Positions (into `seq`) of one longest strictly increasing subsequence.
std::vector<std::size_t> longest_increasing(const std::vector<std::size_t>& seq) {
    std::vector<std::size_t> tails;  // indices into seq
    std::vector<std::size_t> prev(seq.size(), SIZE_MAX);
    for (std::size_t i = 0; i < seq.size(); ++i) {
        auto it = std::lower_bound(tails.begin(), tails.end(), seq[i],
                                   [&](std::size_t t, std::size_t v) { return seq[t] < v; });
        if (it != tails.begin()) prev[i] = *(it - 1);
        if (it == tails.end()) {
            tails.push_back(i);
        } else {
            *it = i;
        }
    }
    std::vector<std::size_t> out(tails.size());
    std::size_t k = tails.empty() ? SIZE_MAX : tails.back();
    for (std::size_t n = out.size(); n-- > 0;) {
        out[n] = k;
        k = prev[k];
    }
    return out;
}

}  // namespace

std::optional<Node> RuntimeImpl::render_scope(Scope& scope) {
    scope.dirty = false;
    ++scope.gen;
    scope.hook_cursor = 0;
    std::optional<Node> out;
    try {
        CurrentGuard guard(Current{this, &scope, Subscriber{scope.id, scope.gen}, true});
        out = scope.spec->render();
    } catch (...) {
        // The page keeps what it showed; the next change renders it again.
        report_error("a component's render", std::current_exception());
        return std::nullopt;
    }
    if (scope.rendered_once && scope.hook_cursor != scope.hooks.size()) {
        fail("a component called fewer hooks than on its first render");
    }
    scope.rendered_once = true;
    return out;
}

void RuntimeImpl::rerender(Scope& scope) {
    if (auto out = render_scope(scope)) diff(*scope.host->children.front(), std::move(*out), &scope);
}

std::unique_ptr<Mounted> RuntimeImpl::create(Node&& node, Mounted* parent, std::size_t index, Scope* owner) {
    return create_node(std::move(node), parent, index, owner, nullptr);
}

// A temporary node is moved from; a kept one (a shared subtree, a stored
// row) is copied from, without copying the node first, or not at all when
// it is static.
template <class N>
std::unique_ptr<Mounted> RuntimeImpl::create_node(N&& node, Mounted* parent, std::size_t index, Scope* owner,
                                                  const SharedNode* keeper) {
    if (node.kind() == Node::Kind::Shared) {
        SharedNode source = node.shared_target();
        auto m = create_node(*source, parent, index, owner, &source);
        if (!m->compact) m->source = std::move(source);
        return m;
    }
    auto m = std::make_unique<Mounted>();
    m->kind = node.kind();
    m->parent = parent;
    m->index = index;
    m->owner = owner;
    if constexpr (std::is_const_v<std::remove_reference_t<N>>) {
        if (keeper != nullptr && is_static(node)) {
            m->compact = true;
            m->source = SharedNode(*keeper, &node);  // holds the whole kept subtree
            m->dom = emit_static(node);
            by_dom_[m->dom] = m.get();
            return m;
        }
    }
    m->parts = std::make_unique<MountedParts>();
    m->parts->key = node.key_value();
    switch (node.kind()) {
        case Node::Kind::Empty:
        case Node::Kind::Shared:  // taken care of above
            break;
        case Node::Kind::Rows:
            m->parts->rows = node.row_store();
            m->parts->row_target = node.row_count();
            add_rows(*m, node.row_count(), owner);
            break;
        case Node::Kind::Text:
            m->dom = new_id();
            m->parts->tag = node.text_value();
            by_dom_[m->dom] = m.get();
            emit(EditOp::CreateText, m->dom, {}, m->parts->tag);
            break;
        case Node::Kind::Element: {
            m->dom = new_id();
            m->parts->tag = node.tag();
            m->parts->ns = node.ns();
            by_dom_[m->dom] = m.get();
            emit(EditOp::CreateElement, m->dom, m->parts->tag, m->parts->ns);
            m->parts->attrs = std::move(attributes_of(node));
            for (const auto& a : m->parts->attrs) emit(EditOp::SetAttribute, m->dom, a.name, a.value);
            m->parts->listeners = listeners_of(node);
            for (std::size_t i = 0; i < m->parts->listeners.size(); ++i) {
                auto kind = m->parts->listeners[i].kind;
                bool first = std::none_of(m->parts->listeners.begin(), m->parts->listeners.begin() + i,
                                          [&](const Listener& l) { return l.kind == kind; });
                if (first) emit(EditOp::Listen, m->dom, std::string(event_kind_name(kind)));
            }
            auto& kids = node.child_nodes();
            m->children.reserve(kids.size());
            for (std::size_t i = 0; i < kids.size(); ++i) {
                m->children.push_back(create_node(std::move(kids[i]), m.get(), i, owner, keeper));
                insert_dom(*m->children.back(), m->dom, NO_NODE);
            }
            m->parts->props = properties_of(node);
            for (const auto& p : m->parts->props) emit(EditOp::SetProperty, m->dom, p.name, p.value);
            break;
        }
        case Node::Kind::Fragment: {
            auto& kids = node.child_nodes();
            m->children.reserve(kids.size());
            for (std::size_t i = 0; i < kids.size(); ++i) {
                m->children.push_back(create_node(std::move(kids[i]), m.get(), i, owner, keeper));
            }
            break;
        }
        case Node::Kind::Component: {
            m->scope = std::make_unique<Scope>(*this, owner, node.component_spec());
            m->scope->host = m.get();
            auto out = render_scope(*m->scope);
            m->children.push_back(create(out ? std::move(*out) : Node(), m.get(), 0, m->scope.get()));
            break;
        }
    }
    return m;
}

// The page nodes of a static subtree, made and put together in one edit; its
// root is left to insert. The ids go in document order.
NodeId RuntimeImpl::emit_static(const Node& node, NodeId* reuse) {
    const auto size = static_cast<NodeId>(static_size(node));
    NodeId id = 0;
    if (reuse != nullptr) {
        id = *reuse;
        *reuse += size;
    } else {
        id = next_node_id_;
        next_node_id_ += size;
    }
    if (node.kind() == Node::Kind::Text) {
        emit(EditOp::CreateText, id, {}, node.text_value());
    } else {
        emit(EditOp::CreateTree, id, {}, static_tree_json(node));
    }
    return id;
}

void RuntimeImpl::emit_mounted(const Mounted& m) {
    if (m.compact) {
        NodeId next = m.dom;
        emit_static(*m.source, &next);
        return;
    }
    if (m.kind == Node::Kind::Text) {
        emit(EditOp::CreateText, m.dom, {}, m.parts->tag);
        return;
    }
    if (m.kind == Node::Kind::Element) {
        emit(EditOp::CreateElement, m.dom, m.parts->tag, m.parts->ns);
        for (const auto& a : m.parts->attrs) emit(EditOp::SetAttribute, m.dom, a.name, a.value);
        for (auto kind : {EventKind::Click, EventKind::Input, EventKind::Change}) {
            if (has_kind(m.parts->listeners, kind)) emit(EditOp::Listen, m.dom, std::string(event_kind_name(kind)));
        }
    }
    for (const auto& c : m.children) emit_mounted(*c);
    if (m.kind == Node::Kind::Element) {
        for (const auto& c : m.children) insert_dom(*c, m.dom, NO_NODE);
        for (const auto& p : m.parts->props) emit(EditOp::SetProperty, m.dom, p.name, p.value);
    }
}

void RuntimeImpl::resync() {
    emit(EditOp::Reset, NO_NODE);
    for (const auto& c : root_.children) {
        emit_mounted(*c);
        insert_dom(*c, ROOT_NODE, NO_NODE);
    }
    schedule();
}

// Makes a compact node whole, as if it had been mounted from its kept
// subtree the usual way; the page does not change.
void RuntimeImpl::expand(Mounted& node) {
    if (!node.compact) return;
    node.compact = false;
    NodeId next = node.dom;
    fill(node, *node.source, next);
}

void RuntimeImpl::expand_all(Mounted& node) {
    expand(node);
    for (auto& c : node.children) expand_all(*c);
}

void RuntimeImpl::fill(Mounted& m, const Node& node, NodeId& next) {
    m.dom = next++;
    m.parts = std::make_unique<MountedParts>();
    m.parts->key = node.key_value();
    m.parts->tag = node.kind() == Node::Kind::Text ? node.text_value() : node.tag();
    m.parts->ns = node.ns();
    m.parts->attrs = node.attributes();
    by_dom_[m.dom] = &m;
    const auto& kids = node.child_nodes();
    m.children.reserve(kids.size());
    for (std::size_t i = 0; i < kids.size(); ++i) {
        auto c = std::make_unique<Mounted>();
        c->kind = kids[i].kind();
        c->parent = &m;
        c->index = i;
        c->owner = m.owner;
        fill(*c, kids[i], next);
        m.children.push_back(std::move(c));
    }
}

// The node the page means by id: one of ours, or one inside a compact node,
// which is made whole first.
Mounted* RuntimeImpl::find_page_node(NodeId id) {
    if (auto it = by_dom_.find(id); it != by_dom_.end()) {
        expand(*it->second);
        return it->second;
    }
    if (id <= ROOT_NODE) return nullptr;
    // The ids of a compact node's inner nodes follow its own, unregistered.
    for (NodeId d = id - 1; d > ROOT_NODE && id - d < MAX_STATIC_NODES; --d) {
        auto it = by_dom_.find(d);
        if (it == by_dom_.end()) continue;
        Mounted& m = *it->second;
        if (!m.compact || id - d >= static_size(*m.source)) return nullptr;
        expand(m);
        auto inner = by_dom_.find(id);
        return inner == by_dom_.end() ? nullptr : inner->second;
    }
    return nullptr;
}

void RuntimeImpl::diff(Mounted& old, Node&& node, Scope* owner) {
    if (!same_identity(old, node)) {
        replace(old, std::move(node), owner);
        return;
    }
    if (node.kind() == Node::Kind::Shared) {
        diff_shared(old, node.shared_target(), owner);
        return;
    }
    expand(old);
    old.source.reset();
    old.owner = owner;
    switch (node.kind()) {
        case Node::Kind::Empty:
        case Node::Kind::Shared:  // taken care of above
            break;
        case Node::Kind::Text:
            if (old.parts->tag != node.text_value()) {
                old.parts->tag = node.text_value();
                emit(EditOp::SetText, old.dom, {}, old.parts->tag);
            }
            break;
        case Node::Kind::Element:
            if (rebuild_beats_clearing(old, node)) {
                replace(old, std::move(node), owner);
                return;
            }
            diff_element(old, std::move(node));
            break;
        case Node::Kind::Fragment:
            diff_children(old, std::move(node.child_nodes()), owner);
            break;
        case Node::Kind::Rows:
            diff_rows(old, node, owner);
            break;
        case Node::Kind::Component: {
            Scope& s = *old.scope;
            if (!s.dirty && s.spec->same_props(*node.component_spec())) break;
            s.spec = node.component_spec();
            rerender(s);
            break;
        }
    }
}

// The same kept subtree at the same place: the page holds it already.
void RuntimeImpl::diff_shared(Mounted& old, const SharedNode& node, Scope* owner) {
    if (old.source == node) return;
    diff(old, Node(*node), owner);  // same identity: old stays in place
    old.source = node;
}

void RuntimeImpl::diff_element(Mounted& old, Node&& node) {
    auto& attrs = node.mutable_attributes();
    for (auto& a : attrs) {
        auto it = std::find_if(old.parts->attrs.begin(), old.parts->attrs.end(),
                               [&](const Attribute& o) { return o.name == a.name; });
        if (it == old.parts->attrs.end() || it->value != a.value) emit(EditOp::SetAttribute, old.dom, a.name, a.value);
    }
    for (const auto& o : old.parts->attrs) {
        bool kept = std::any_of(attrs.begin(), attrs.end(), [&](const Attribute& a) { return a.name == o.name; });
        if (!kept) emit(EditOp::RemoveAttribute, old.dom, o.name);
    }
    old.parts->attrs = std::move(attrs);

    auto listeners = node.take_listeners();
    for (auto kind : {EventKind::Click, EventKind::Input, EventKind::Change}) {
        bool had = has_kind(old.parts->listeners, kind);
        bool has = has_kind(listeners, kind);
        if (has && !had) emit(EditOp::Listen, old.dom, std::string(event_kind_name(kind)));
        if (had && !has) emit(EditOp::Unlisten, old.dom, std::string(event_kind_name(kind)));
    }
    old.parts->listeners = std::move(listeners);

    diff_children(old, std::move(node.child_nodes()), old.owner);

    // After the children, so a select's value finds its options. Only values
    // that differ from what the page holds are sent: the caret stays put.
    for (auto& p : node.take_properties()) {
        auto it = std::find_if(old.parts->props.begin(), old.parts->props.end(),
                               [&](const Attribute& o) { return o.name == p.name; });
        if (it == old.parts->props.end()) {
            emit(EditOp::SetProperty, old.dom, p.name, p.value);
            old.parts->props.push_back(std::move(p));
        } else if (it->value != p.value) {
            emit(EditOp::SetProperty, old.dom, p.name, p.value);
            it->value = std::move(p.value);
        }
    }
}

void RuntimeImpl::diff_children(Mounted& parent, std::vector<Node>&& nodes, Scope* owner) {
    if (all_keyed(parent.children, nodes)) {
        diff_children_keyed(parent, std::move(nodes), owner);
        return;
    }
    auto& kids = parent.children;
    std::size_t common = std::min(kids.size(), nodes.size());
    for (std::size_t i = 0; i < common; ++i) diff(*kids[i], std::move(nodes[i]), owner);
    if (nodes.size() > kids.size()) {
        NodeId into = parent.kind == Node::Kind::Element ? parent.dom : dom_parent(parent);
        NodeId before =
            kids.empty() ? (parent.kind == Node::Kind::Element ? NO_NODE : dom_after(parent)) : dom_after(*kids.back());
        for (std::size_t i = common; i < nodes.size(); ++i) {
            kids.push_back(create(std::move(nodes[i]), &parent, i, owner));
            insert_dom(*kids.back(), into, before);
        }
    } else {
        while (kids.size() > nodes.size()) {
            remove(*kids.back());
            kids.pop_back();
        }
    }
}

void RuntimeImpl::diff_children_keyed(Mounted& parent, std::vector<Node>&& nodes, Scope* owner) {
    auto& kids = parent.children;
    std::unordered_map<std::string_view, std::size_t> old_by_key;
    old_by_key.reserve(kids.size());
    for (std::size_t i = 0; i < kids.size(); ++i) old_by_key.emplace(key_of(*kids[i]), i);

    // For each new child: its old position, or SIZE_MAX when it is new.
    std::vector<std::size_t> source(nodes.size(), SIZE_MAX);
    std::vector<bool> reused(kids.size(), false);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        auto it = old_by_key.find(resolved(nodes[i]).key_value());
        if (it != old_by_key.end() && !reused[it->second] && same_identity(*kids[it->second], nodes[i])) {
            source[i] = it->second;
            reused[it->second] = true;
        }
    }
    NodeId tail = parent.kind == Node::Kind::Element ? NO_NODE : dom_after(parent);
    for (std::size_t i = 0; i < kids.size(); ++i) {
        if (!reused[i]) remove(*kids[i]);
    }

    std::vector<std::size_t> kept_positions;  // new positions of reused children
    std::vector<std::size_t> kept_sources;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (source[i] != SIZE_MAX) {
            kept_positions.push_back(i);
            kept_sources.push_back(source[i]);
        }
    }
    std::vector<bool> stays(nodes.size(), false);
    for (auto k : longest_increasing(kept_sources)) stays[kept_positions[k]] = true;

    // Put the children in their new order first, so nested diffs see the
    // final siblings; reused children are diffed once all are in place.
    std::vector<std::unique_ptr<Mounted>> next(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (source[i] != SIZE_MAX) {
            next[i] = std::move(kids[source[i]]);
            next[i]->index = i;
        } else {
            next[i] = create(std::move(nodes[i]), &parent, i, owner);
        }
    }
    kids = std::move(next);
    NodeId into = parent.kind == Node::Kind::Element ? parent.dom : dom_parent(parent);
    NodeId before = tail;
    for (std::size_t i = kids.size(); i-- > 0;) {
        if (source[i] == SIZE_MAX || !stays[i]) insert_dom(*kids[i], into, before);
        if (NodeId first = first_dom(*kids[i]); first != NO_NODE) before = first;
    }
    for (std::size_t i = 0; i < kids.size(); ++i) {
        if (source[i] != SIZE_MAX) diff(*kids[i], std::move(nodes[i]), owner);
    }
}

// Rows of one store are only ever appended, so what the page holds is a
// prefix: only the rows past it are made. Another store means a clear.
void RuntimeImpl::diff_rows(Mounted& old, const Node& node, Scope* owner) {
    auto& kids = old.children;
    if (old.parts->rows != node.row_store()) {
        for (auto& k : kids) remove(*k);
        kids.clear();
        old.parts->rows = node.row_store();
    }
    std::size_t count = old.parts->rows ? node.row_count() : 0;
    old.parts->row_target = count;
    while (kids.size() > count) {  // an older render of the same list placed again
        remove(*kids.back());
        kids.pop_back();
    }
    if (kids.size() == count) {
        add_rows(old, count, owner);  // marks it finished
        return;
    }
    const std::size_t first = kids.size();
    const NodeId into = dom_parent(old);
    const NodeId before = dom_after(old);
    add_rows(old, count, owner);
    for (std::size_t i = first; i < kids.size(); ++i) insert_dom(*kids[i], into, before);
}

// Makes the rows of the store from the first one not yet mounted up to
// count, as many as this cycle's batch has room for; the rest wait.
void RuntimeImpl::add_rows(Mounted& rows, std::size_t count, Scope* owner) {
    if (!rows.parts->rows) return;
    const RowStore& store = *rows.parts->rows;
    const std::size_t first = rows.children.size();
    std::size_t end = first;
    if (first < count) {
        const std::size_t edits_before = edits_.size();
        // Each row's insert comes after: end - first of them.
        for (; end < count && (end == first || edits_.size() + (end - first) < MAX_ROW_EDITS_PER_CYCLE); ++end) {
            const SharedNode& row = store.row(end);
            rows.children.push_back(create_node(*row, &rows, end, owner, &row));
            if (end == first) {
                // Rows of a list are alike: room for the rest by the first
                // one's edits and its insert.
                const std::size_t per_row = edits_.size() - edits_before + 1;
                const std::size_t room =
                    MAX_ROW_EDITS_PER_CYCLE > edits_.size() ? MAX_ROW_EDITS_PER_CYCLE - edits_.size() : 0;
                edits_.reserve(edits_.size() + std::min(per_row * (count - first), room + per_row));
            }
        }
    }
    const bool unfinished = end < count;
    if (unfinished && !rows.parts->unfinished) unfinished_rows_.push_back(&rows);
    if (!unfinished && rows.parts->unfinished) std::erase(unfinished_rows_, &rows);
    rows.parts->unfinished = unfinished;
}

void RuntimeImpl::continue_rows() {
    auto waiting = unfinished_rows_;  // add_rows changes the list
    for (Mounted* rows : waiting) {
        if (!rows->parts->unfinished) continue;
        const std::size_t first = rows->children.size();
        add_rows(*rows, rows->parts->row_target, rows->owner);
        const NodeId into = dom_parent(*rows);
        const NodeId before = dom_after(*rows);
        for (std::size_t i = first; i < rows->children.size(); ++i) insert_dom(*rows->children[i], into, before);
    }
}

bool RuntimeImpl::rebuild_beats_clearing(const Mounted& old, const Node& node) const {
    if (old.children.size() != 1 || node.child_nodes().size() != 1) return false;
    const Mounted& rows = *old.children.front();
    const Node& next = resolved(node.child_nodes().front());
    return rows.kind == Node::Kind::Rows && next.kind() == Node::Kind::Rows && key_of(rows) == next.key_value() &&
           rows.parts->rows != next.row_store() && rows.children.size() > REBUILD_AFTER_ROWS;
}

void RuntimeImpl::replace(Mounted& old, Node&& node, Scope* owner) {
    Mounted* parent = old.parent;
    std::size_t index = old.index;
    NodeId before = first_dom(old);
    if (before == NO_NODE) before = dom_after(old);
    auto fresh = create(std::move(node), parent, index, owner);
    insert_dom(*fresh, dom_parent(old), before);
    remove(old);
    parent->children[index] = std::move(fresh);  // destroys old
}

void RuntimeImpl::remove(Mounted& node) {
    remove_dom(node);
    forget(node);
}

// Drops the subtree's ids and unmounts its components (with their signals,
// effects and tasks); the page removed it with its top nodes.
void RuntimeImpl::forget(Mounted& node) {
    if (node.dom != NO_NODE) by_dom_.erase(node.dom);
    if (node.parts && node.parts->unfinished) {
        node.parts->unfinished = false;
        std::erase(unfinished_rows_, &node);
    }
    for (auto& c : node.children) forget(*c);
    if (node.scope) {
        node.children.clear();
        node.scope.reset();
    }
}

void RuntimeImpl::insert_dom(Mounted& node, NodeId into, NodeId before) {
    if (node.dom != NO_NODE) {
        edits_.push_back(Edit{EditOp::Insert, node.dom, into, before, {}, {}});
        return;
    }
    for (auto& c : node.children) insert_dom(*c, into, before);
}

void RuntimeImpl::remove_dom(Mounted& node) {
    if (node.dom != NO_NODE) {
        emit(EditOp::Remove, node.dom);
        return;
    }
    for (auto& c : node.children) remove_dom(*c);
}

NodeId RuntimeImpl::dom_parent(const Mounted& node) const {
    for (const Mounted* m = node.parent; m != nullptr; m = m->parent) {
        if (m->kind == Node::Kind::Element) return m->dom;
    }
    return ROOT_NODE;
}

NodeId RuntimeImpl::first_dom(const Mounted& node) {
    if (node.dom != NO_NODE) return node.dom;
    for (const auto& c : node.children) {
        if (NodeId id = first_dom(*c); id != NO_NODE) return id;
    }
    return NO_NODE;
}

// The page node that follows node's nodes in their page parent, or NO_NODE
// when they are the last ones there.
NodeId RuntimeImpl::dom_after(const Mounted& node) const {
    const Mounted* m = &node;
    while (m->parent != nullptr) {
        const Mounted& p = *m->parent;
        for (std::size_t i = m->index + 1; i < p.children.size(); ++i) {
            if (NodeId id = first_dom(*p.children[i]); id != NO_NODE) return id;
        }
        if (p.kind == Node::Kind::Element) return NO_NODE;
        m = &p;
    }
    return NO_NODE;
}

}  // namespace kv::ui::detail
