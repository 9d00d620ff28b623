#pragma once

// The edit list the runtime sends to the page, and the events the page sends
// back. This header is the whole contract between the runtime and the page's
// JavaScript applier.
//
// Nodes
//   Every node the runtime creates has a NodeId, unique for the run and never
//   reused. Id 1 (ROOT_NODE) is the page's mount point, the element with the id
//   "main", which exists before the first batch; 0 (NO_NODE) means "none".
//   Text is always text: the applier uses createTextNode / nodeValue and
//   setAttribute, never innerHTML or any other markup parser.
//
// Batches
//   Edits come in batches; apply a batch's edits in order, one batch after the
//   other. Within a batch a new subtree is built detached and inserted last,
//   and for every element the runtime emits its children before its
//   properties, so a select's `value` arrives after its options exist.
//   A batch may reach the page in consecutive pieces of bounded size, and the
//   page may draw and take input between them. The applier counts the edits
//   that do not fit the page as it is (an unknown node, a `before` that is not
//   a child of `parent`, a DOM error); when any did, the runtime sends the
//   whole tree again (Runtime::resync), starting with a Reset.
//
// Operations (fields used by each; unused fields are empty / 0)
//   CreateElement   id, name = tag, value = namespace URI ("" for HTML; SVG
//                   elements carry "http://www.w3.org/2000/svg" and need
//                   createElementNS; attribute names such as viewBox keep
//                   their case).
//   CreateText      id, value = the text.
//   CreateTree      id, value = a static subtree (no listeners, no properties)
//                   as JSON: an element is [tag, namespace ("" for HTML),
//                   [name, value, name, value, ...], child, ...], a text node
//                   is its text. Its nodes take the ids id, id + 1, ... in
//                   document order; like CreateElement it is built detached.
//   Insert          id, parent, before: insert node `id` into `parent` before
//                   the child `before`, or at the end when before is NO_NODE.
//                   A node that is already in the page is moved.
//   Remove          id: detach the node; it and its whole subtree are gone
//                   (forget their ids). Only the top of a removed subtree is
//                   named.
//   SetAttribute    id, name, value: setAttribute(name, value). Boolean
//                   attributes such as "disabled" are set with value "" and
//                   cleared with RemoveAttribute.
//   RemoveAttribute id, name.
//   SetProperty     id, name, value: a live form property. name is one of
//                   "value", "checked", "selected". "value": assign el.value
//                   only when it differs from it; on a select whose options
//                   hold no such value, also set selectedIndex = -1.
//                   "checked" / "selected": el[name] = (value === "true").
//   SetText         id, value: replace the text of a text node.
//   Listen          id, name = event kind ("click", "input", "change"): the
//                   node has a handler for that kind.
//   Unlisten        id, name: it no longer has one.
//   Reset           (no fields): forget every node and empty the mount point
//                   (and the document head of what was put there); the edits
//                   after it build the page again, with the same ids.
//
// JSON form (UTF-8, one array per batch, sent compact):
//   [{"op":"element","id":7,"tag":"div"},
//    {"op":"element","id":8,"tag":"svg","ns":"http://www.w3.org/2000/svg"},
//    {"op":"text","id":9,"text":"Hello"},
//    {"op":"tree","id":10,"tree":["p","",["class","log-line"],"Hi"]},
//    {"op":"insert","id":9,"parent":7,"before":0},
//    {"op":"remove","id":9},
//    {"op":"attr","id":7,"name":"class","value":"card"},
//    {"op":"unattr","id":7,"name":"class"},
//    {"op":"prop","id":7,"name":"value","value":"abc"},
//    {"op":"settext","id":9,"text":"Bye"},
//    {"op":"listen","id":7,"kind":"click"},
//    {"op":"unlisten","id":7,"kind":"click"},
//    {"op":"reset"}]
//   "ns" is present only when not empty; "tree" is the value as it stands
//   (JSON already). Runs go as one: consecutive CreateTree edits as
//   {"op":"trees","ids":[10,12],"trees":[..., ...]}, consecutive Inserts
//   into the same parent before the same node as
//   {"op":"insert","ids":[10,12],"parent":7,"before":0}, in that order. Strings use JSON escapes (\" \\ \n
//   \u001f ...); everything else stays raw UTF-8.
//
// Events from the page
//   The page listens once, at the mount point, for click, input and change.
//   For an event whose target is (inside) a runtime node, it takes the
//   nearest runtime node t at or above event.target; if t or one of its
//   ancestors has a Listen for that kind, it sends
//     {"id":<t>,"kind":"click"|"input"|"change","value":"..."}
//   value: for click the empty text; for input and change the target's live
//   value: String(el.checked), i.e. "true"/"false", for a checkbox or radio,
//   else el.value (input, textarea, select). The runtime does the bubbling
//   (nearest handler first, stopPropagation, clicks on disabled elements
//   dropped), so the page never calls handlers itself and never
//   stopPropagation()s. Events for ids already removed are ignored.
//   Keyboard: Enter or Space on the focused element with role "tab" clicks
//   it (so it reports a click as above); the arrow keys, Home and End move
//   the focus to the next, previous, first or last role "tab" element of
//   its role "tablist".

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv::ui {

using NodeId = std::uint32_t;

inline constexpr NodeId NO_NODE = 0;
inline constexpr NodeId ROOT_NODE = 1;
inline constexpr std::string_view SVG_NAMESPACE = "http://www.w3.org/2000/svg";

enum class EditOp : std::uint8_t {
    CreateElement,
    CreateText,
    CreateTree,
    Insert,
    Remove,
    SetAttribute,
    RemoveAttribute,
    SetProperty,
    SetText,
    Listen,
    Unlisten,
    Reset,
};

struct Edit {
    EditOp op = EditOp::CreateElement;
    NodeId id = NO_NODE;
    NodeId parent = NO_NODE;
    NodeId before = NO_NODE;
    std::string name;
    std::string value;

    bool operator==(const Edit&) const = default;
};

using EditBatch = std::vector<Edit>;

enum class EventKind : std::uint8_t { Click, Input, Change };

std::string_view event_kind_name(EventKind kind);

// One event as the page reports it.
struct PageEvent {
    NodeId target = NO_NODE;
    EventKind kind = EventKind::Click;
    std::string value;
};

// The JSON text of one batch, as documented above.
std::string edits_to_json(std::span<const Edit> edits);

// Reads {"id":..,"kind":..,"value":..}; the error says what is wrong.
std::expected<PageEvent, std::string> parse_page_event(std::string_view json);

}  // namespace kv::ui
