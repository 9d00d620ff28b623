#pragma once

// The element tree a component renders, and the builders for it:
//
//   el("div").cls("card").add(
//       el("h2").add("1. Build Config"),
//       el("button").cls("btn").disabled(busy).on_click([=] { ... }),
//       show ? component(SettingsPopup, SettingsPopupProps{close}) : none())
//
//   el("button").cls("output-tab").cls_if("active", selected)     // "output-tab active"
//   el("div").classes({"output-tab", {"active", selected}, "output-tab-publish"})
//   el("ul").children(paths, [](const fs::path& p) { return el("li").add(p.string()); })
//   el("div").add(header, each(items, [](const Item& it, std::size_t i) { ... }), footer)
//
// Strings given to add() become text nodes. none() keeps its place among its
// siblings without putting anything into the page, so a conditional part does
// not shift the identity of what follows it; a list built in a loop goes into
// a fragment() (or is the element's only children) for the same reason.
// Children are matched by position, or by key when every child has one.
// Inside an svg_el, children are svg_el too.
//
// A subtree that stays the same across renders can be built once, kept with
// share() and placed again with shared(): while the same object comes back
// at the same place, the diff skips it whole without looking inside.

#include <concepts>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "ui/edits.hpp"

namespace kv::ui {

// An event as a handler sees it. value: the control's live value for input
// and change ("true"/"false" for a checkbox), empty for click.
class Event {
public:
    Event(EventKind kind, std::string value) : kind_(kind), value_(std::move(value)) {}
    EventKind kind() const { return kind_; }
    const std::string& value() const { return value_; }
    // Keeps the event from reaching handlers of the ancestors.
    void stop_propagation() { stopped_ = true; }
    bool propagation_stopped() const { return stopped_; }

private:
    EventKind kind_;
    std::string value_;
    bool stopped_ = false;
};

using Handler = std::function<void(Event&)>;

class Node;

namespace detail {

struct RowStore;

// A component with its props, as placed in a parent's tree.
class ComponentSpec {
public:
    virtual ~ComponentSpec() = default;
    virtual const void* type() const = 0;  // same type = same render function
    virtual Node render() const = 0;
    virtual bool same_props(const ComponentSpec& other) const = 0;
};

template <class F>
Handler make_handler(F&& f) {
    if constexpr (std::invocable<F&, Event&>) {
        return Handler(std::forward<F>(f));
    } else {
        return [g = std::forward<F>(f)](Event&) mutable { g(); };
    }
}

}  // namespace detail

struct Attribute {
    std::string name;
    std::string value;
    bool operator==(const Attribute&) const = default;
};

struct Listener {
    EventKind kind;
    Handler handler;
};

// One entry of classes({...}): a class that is always there, or {name, on}
// for one present only while on.
struct ClassItem {
    ClassItem(const char* class_name, bool present = true) : name(class_name), on(present) {}
    ClassItem(std::string_view class_name, bool present = true) : name(class_name), on(present) {}
    std::string_view name;
    bool on;
};

// The class attribute text of the items that are on, in order, one space apart.
inline std::string class_list(std::initializer_list<ClassItem> items) {
    std::string out;
    for (const auto& item : items) {
        if (!item.on || item.name.empty()) continue;
        if (!out.empty()) out += ' ';
        out += item.name;
    }
    return out;
}

namespace detail {

// The parts of a node that few nodes have.
struct NodeExtra {
    std::string ns;
    std::string key;
    std::vector<Attribute> props;
    std::vector<Listener> listeners;
    std::shared_ptr<const ComponentSpec> component;
    std::shared_ptr<const Node> shared;
    std::shared_ptr<const RowStore> rows;
    std::size_t row_count = 0;
};

// make(item) or make(item, position) for each item of range, in order.
template <class R, class F>
void build_each(R&& range, F& make, std::vector<Node>& out);

}  // namespace detail

// Expands to member function definitions, which take no parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define KV_UI_BUILDER(name, params, body) \
    Node& name params& {                  \
        body;                             \
        return *this;                     \
    }                                     \
    Node&& name params&& {                \
        body;                             \
        return std::move(*this);          \
    }
// NOLINTEND(bugprone-macro-parentheses)

class Node {
public:
    enum class Kind : std::uint8_t { Empty, Element, Text, Fragment, Component, Shared, Rows };

    Node() = default;
    Node(const Node& other)
        : tag_(other.tag_),
          attrs_(other.attrs_),
          children_(other.children_),
          extra_(other.extra_ ? std::make_unique<detail::NodeExtra>(*other.extra_) : nullptr),
          kind_(other.kind_) {}
    Node(Node&&) noexcept = default;
    Node& operator=(const Node& other) {
        if (this != &other) *this = Node(other);
        return *this;
    }
    Node& operator=(Node&&) noexcept = default;
    ~Node() = default;

    // Sets the whole class list; cls_if and classes add to or replace it, so
    // call cls first.
    KV_UI_BUILDER(cls, (std::string classes), set_attr("class", std::move(classes)))
    // Adds one class after those set so far, while on.
    KV_UI_BUILDER(cls_if, (std::string_view name, bool on), if (on) add_class(name))
    // Sets the class list from items (see class_list).
    KV_UI_BUILDER(classes, (std::initializer_list<ClassItem> items), set_attr("class", class_list(items)))
    KV_UI_BUILDER(attr, (std::string name, std::string value), set_attr(std::move(name), std::move(value)))
    // A boolean attribute: present (value "") while on, absent otherwise.
    KV_UI_BUILDER(flag, (std::string name, bool on), if (on) set_attr(std::move(name), ""))
    KV_UI_BUILDER(disabled, (bool on), if (on) set_attr("disabled", ""))
    // Controlled form properties, set only when the page's live value differs.
    KV_UI_BUILDER(value, (std::string v), set_prop("value", std::move(v)))
    KV_UI_BUILDER(checked, (bool on), set_prop("checked", on ? "true" : "false"))
    KV_UI_BUILDER(selected, (bool on), set_prop("selected", on ? "true" : "false"))
    // Identity among siblings; keyed children are matched by key.
    KV_UI_BUILDER(key, (std::string k), own_extra().key = std::move(k))
    KV_UI_BUILDER(on, (EventKind kind, Handler h), own_extra().listeners.push_back({kind, std::move(h)}))
    KV_UI_BUILDER(children, (std::vector<Node> nodes), append_all(std::move(nodes)))
    KV_UI_BUILDER(text, (std::string t), children_.push_back(make_text(std::move(t))))

    // One child per item of range, made by make(item) or make(item, position),
    // after the children added so far. When other children follow or come
    // and go beside the list, wrap it in each() instead so it keeps its place.
    template <std::ranges::input_range R, class F>
    Node& children(R&& range, F&& make) & {
        detail::build_each(std::forward<R>(range), make, children_);
        return *this;
    }
    template <std::ranges::input_range R, class F>
    Node&& children(R&& range, F&& make) && {
        detail::build_each(std::forward<R>(range), make, children_);
        return std::move(*this);
    }

    template <class F>
    Node& on_click(F&& f) & {
        return on(EventKind::Click, detail::make_handler(std::forward<F>(f)));
    }
    template <class F>
    Node&& on_click(F&& f) && {
        return std::move(on(EventKind::Click, detail::make_handler(std::forward<F>(f))));
    }
    template <class F>
    Node& on_input(F&& f) & {
        return on(EventKind::Input, detail::make_handler(std::forward<F>(f)));
    }
    template <class F>
    Node&& on_input(F&& f) && {
        return std::move(on(EventKind::Input, detail::make_handler(std::forward<F>(f))));
    }
    template <class F>
    Node& on_change(F&& f) & {
        return on(EventKind::Change, detail::make_handler(std::forward<F>(f)));
    }
    template <class F>
    Node&& on_change(F&& f) && {
        return std::move(on(EventKind::Change, detail::make_handler(std::forward<F>(f))));
    }

    // Children: nodes, or strings (text nodes).
    template <class... C>
    Node& add(C&&... items) & {
        (add_one(std::forward<C>(items)), ...);
        return *this;
    }
    template <class... C>
    Node&& add(C&&... items) && {
        (add_one(std::forward<C>(items)), ...);
        return std::move(*this);
    }

    Kind kind() const { return kind_; }
    const std::string& tag() const { return tag_; }
    const std::string& ns() const { return extra().ns; }
    const std::string& text_value() const { return tag_; }  // Text nodes keep their text here
    const std::string& key_value() const { return extra().key; }
    const std::vector<Attribute>& attributes() const { return attrs_; }
    const std::vector<Attribute>& properties() const { return extra().props; }
    const std::vector<Listener>& listeners() const { return extra().listeners; }
    const std::vector<Node>& child_nodes() const { return children_; }
    std::vector<Node>& child_nodes() { return children_; }
    std::vector<Attribute>& mutable_attributes() { return attrs_; }
    std::vector<Attribute>& mutable_properties() { return own_extra().props; }
    std::vector<Listener>& mutable_listeners() { return own_extra().listeners; }
    // The properties or listeners, moved out; none left behind.
    std::vector<Attribute> take_properties() { return extra_ ? std::move(extra_->props) : std::vector<Attribute>{}; }
    std::vector<Listener> take_listeners() { return extra_ ? std::move(extra_->listeners) : std::vector<Listener>{}; }
    const std::shared_ptr<const detail::ComponentSpec>& component_spec() const { return extra().component; }
    // Shared: the subtree placed here; never itself a Shared node.
    const std::shared_ptr<const Node>& shared_target() const { return extra().shared; }
    // Rows: the first row_count() rows of row_store() (see append_rows.hpp).
    const std::shared_ptr<const detail::RowStore>& row_store() const { return extra().rows; }
    std::size_t row_count() const { return extra().row_count; }

    static Node make_element(std::string tag, std::string ns = {}) {
        Node n;
        n.kind_ = Kind::Element;
        n.tag_ = std::move(tag);
        if (!ns.empty()) n.own_extra().ns = std::move(ns);
        return n;
    }
    static Node make_text(std::string text) {
        Node n;
        n.kind_ = Kind::Text;
        n.tag_ = std::move(text);
        return n;
    }
    static Node make_fragment(std::vector<Node> nodes) {
        Node n;
        n.kind_ = Kind::Fragment;
        n.children_ = std::move(nodes);
        return n;
    }
    static Node make_component(std::shared_ptr<const detail::ComponentSpec> spec) {
        Node n;
        n.kind_ = Kind::Component;
        n.own_extra().component = std::move(spec);
        return n;
    }
    static Node make_shared_ref(std::shared_ptr<const Node> target) {
        while (target && target->kind() == Kind::Shared) target = target->shared_target();
        Node n;
        if (!target) return n;
        n.kind_ = Kind::Shared;
        n.own_extra().shared = std::move(target);
        return n;
    }

    static Node make_rows(std::shared_ptr<const detail::RowStore> store, std::size_t count) {
        Node n;
        n.kind_ = Kind::Rows;
        n.own_extra().rows = std::move(store);
        n.own_extra().row_count = count;
        return n;
    }

private:
    void set_attr(std::string name, std::string value) { upsert(attrs_, std::move(name), std::move(value)); }
    void add_class(std::string_view name) {
        if (name.empty()) return;
        for (auto& a : attrs_) {
            if (a.name == "class") {
                if (!a.value.empty()) a.value += ' ';
                a.value += name;
                return;
            }
        }
        attrs_.push_back({"class", std::string(name)});
    }
    void set_prop(std::string name, std::string value) { upsert(own_extra().props, std::move(name), std::move(value)); }
    static void upsert(std::vector<Attribute>& list, std::string name, std::string value) {
        for (auto& a : list) {
            if (a.name == name) {
                a.value = std::move(value);
                return;
            }
        }
        list.push_back({std::move(name), std::move(value)});
    }
    void append_all(std::vector<Node> nodes) {
        if (children_.empty()) {
            children_ = std::move(nodes);
        } else {
            for (auto& n : nodes) children_.push_back(std::move(n));
        }
    }
    void add_one(Node&& n) { children_.push_back(std::move(n)); }
    void add_one(const Node& n) { children_.push_back(n); }
    void add_one(std::vector<Node>&& nodes) { append_all(std::move(nodes)); }
    template <class S>
    requires std::convertible_to<S, std::string_view> &&
        (!std::same_as<std::remove_cvref_t<S>, Node>)void add_one(S&& s) {
        children_.push_back(make_text(std::string(std::string_view(s))));
    }

    const detail::NodeExtra& extra() const {
        static const detail::NodeExtra NONE;
        return extra_ ? *extra_ : NONE;
    }
    detail::NodeExtra& own_extra() {
        if (!extra_) extra_ = std::make_unique<detail::NodeExtra>();
        return *extra_;
    }

    // What most nodes (a paragraph, a text) have inline; the rest apart, so
    // the many small nodes of a long list stay small.
    std::string tag_;  // tag, or the text of a text node
    std::vector<Attribute> attrs_;
    std::vector<Node> children_;
    std::unique_ptr<detail::NodeExtra> extra_;
    Kind kind_ = Kind::Empty;
};

#undef KV_UI_BUILDER

inline Node el(std::string tag) { return Node::make_element(std::move(tag)); }
inline Node svg_el(std::string tag) { return Node::make_element(std::move(tag), std::string(SVG_NAMESPACE)); }
inline Node text(std::string t) { return Node::make_text(std::move(t)); }
inline Node fragment(std::vector<Node> nodes) { return Node::make_fragment(std::move(nodes)); }
inline Node none() { return Node(); }

// A subtree kept between renders (see shared()). Among its siblings it is
// matched by its own key; a key set on the shared() node is not used. Never
// changed once shared: build a new one instead.
using SharedNode = std::shared_ptr<const Node>;
inline SharedNode share(Node n) { return std::make_shared<const Node>(std::move(n)); }
// Places a kept subtree. The page ends as if the subtree were built afresh,
// except that what is inside is not looked at again while the same object
// comes back: a component in it renders again only on its own signals, as
// one whose props compare equal would. A null subtree is none().
inline Node shared(SharedNode n) { return Node::make_shared_ref(std::move(n)); }

namespace detail {

// Rows kept for one list, only ever appended to (see append_rows.hpp).
struct RowStore {
    // Row i, made by `make` when first asked for; rows are asked for in order.
    const SharedNode& row(std::size_t i) const {
        while (rows.size() <= i) rows.push_back(make(rows.size()));
        return rows[i];
    }
    // The rows made so far.
    mutable std::vector<SharedNode> rows;
    std::function<SharedNode(std::size_t)> make;
};

template <class R, class F>
void build_each(R&& range, F& make, std::vector<Node>& out) {
    if constexpr (std::ranges::sized_range<R>) out.reserve(out.size() + std::ranges::size(range));
    std::size_t position = 0;
    for (auto&& item : range) {
        if constexpr (std::invocable<F&, decltype(item), std::size_t>) {
            out.push_back(make(item, position));
        } else {
            out.push_back(make(item));
        }
        ++position;
    }
}

}  // namespace detail

// A fragment with one node per item of range, made by make(item) or
// make(item, position): a list that keeps its place among its siblings.
template <std::ranges::input_range R, class F>
Node each(R&& range, F&& make) {
    std::vector<Node> nodes;
    detail::build_each(std::forward<R>(range), make, nodes);
    return fragment(std::move(nodes));
}

namespace detail {

template <class Props>
class PropsComponent final : public ComponentSpec {
public:
    using Fn = Node (*)(const Props&);
    PropsComponent(Fn fn, Props props) : fn_(fn), props_(std::move(props)) {}
    const void* type() const override { return reinterpret_cast<const void*>(fn_); }
    Node render() const override { return fn_(props_); }
    bool same_props(const ComponentSpec& other) const override {
        if constexpr (std::equality_comparable<Props>) {
            return other.type() == type() && static_cast<const PropsComponent&>(other).props_ == props_;
        } else {
            return false;
        }
    }

private:
    Fn fn_;
    Props props_;
};

class PlainComponent final : public ComponentSpec {
public:
    using Fn = Node (*)();
    explicit PlainComponent(Fn fn) : fn_(fn) {}
    const void* type() const override { return reinterpret_cast<const void*>(fn_); }
    Node render() const override { return fn_(); }
    bool same_props(const ComponentSpec& other) const override { return other.type() == type(); }

private:
    Fn fn_;
};

}  // namespace detail

// A component: a function of its props with hooks in a fixed order. Its
// identity is its place among its siblings (or its key) and its function.
// When the parent renders again, the child renders again unless its props
// compare equal (props without operator== always render again).
template <class Props>
Node component(Node (*fn)(const Props&), Props props) {
    return Node::make_component(std::make_shared<detail::PropsComponent<Props>>(fn, std::move(props)));
}
inline Node component(Node (*fn)()) { return Node::make_component(std::make_shared<detail::PlainComponent>(fn)); }

}  // namespace kv::ui
