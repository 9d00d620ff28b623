// The page's edit applier and event bridge in the real web view, fed with the
// runtime's edit format.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include "page_driver.hpp"
#include "platform/gtk/gtk_services.hpp"
#include "ui/hooks.hpp"
#include "ui/node.hpp"
#include "ui/runtime.hpp"

namespace {

using namespace kv::testing;
using kv::ui::Edit;
using kv::ui::EditBatch;
using kv::ui::EditOp;

// Builders for single edits; the brace order is op, node id, parent, the node to insert before,
// then a name slot and a value slot, and an element carries its namespace in the value slot, left
// empty for an ordinary element.
Edit element(kv::ui::NodeId id, std::string tag, std::string ns = {}) {
    return {EditOp::CreateElement, id, 0, 0, std::move(tag), std::move(ns)};
}
Edit text(kv::ui::NodeId id, std::string t) { return {EditOp::CreateText, id, 0, 0, "", std::move(t)}; }
// A before of 0 appends at the end; parent id 1 is the page's #main element, as every probe below
// reads back.
Edit insert(kv::ui::NodeId id, kv::ui::NodeId parent, kv::ui::NodeId before = 0) {
    return {EditOp::Insert, id, parent, before, "", ""};
}
Edit remove(kv::ui::NodeId id) { return {EditOp::Remove, id, 0, 0, "", ""}; }
Edit attr(kv::ui::NodeId id, std::string n, std::string v) {
    return {EditOp::SetAttribute, id, 0, 0, std::move(n), std::move(v)};
}
Edit unattr(kv::ui::NodeId id, std::string n) { return {EditOp::RemoveAttribute, id, 0, 0, std::move(n), ""}; }
Edit prop(kv::ui::NodeId id, std::string n, std::string v) {
    return {EditOp::SetProperty, id, 0, 0, std::move(n), std::move(v)};
}
Edit settext(kv::ui::NodeId id, std::string t) { return {EditOp::SetText, id, 0, 0, "", std::move(t)}; }
// The value is a JSON tree such as ["p","",["class","a"],"one"]: tag, namespace, a flat name/value
// attribute list, then children, with a bare string as a text node; the nodes inside take the ids
// after the root's in document order.
Edit tree(kv::ui::NodeId id, std::string json) { return {EditOp::CreateTree, id, 0, 0, "", std::move(json)}; }
Edit reset() { return {EditOp::Reset, 0, 0, 0, "", ""}; }
Edit listen(kv::ui::NodeId id, std::string kind) { return {EditOp::Listen, id, 0, 0, std::move(kind), ""}; }
Edit unlisten(kv::ui::NodeId id, std::string kind) { return {EditOp::Unlisten, id, 0, 0, std::move(kind), ""}; }

// One window serves the whole suite, and SetUp empties #main and the message log before each test,
// so no test may rely on what another left behind.
class PageApplier : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        kv::gtk::WindowSpec spec{"applier", 800, 600, {}};
        auto window = kv::gtk::DesktopWindow::create(spec, std::filesystem::path(KV_BINARY_DIR) / "page");
        ASSERT_TRUE(window) << window.error();
        window_ = window->release();
        window_->on_page_message([](const std::string& m) { messages_.push_back(m); });
        window_->show();
        // Gives the page up to 20 s to load, because the edits and probes below need its scripts
        // and #main to be there.
        ASSERT_TRUE(run_until(*window_, 20s, [] { return kv::gtk::DesktopWindowProbe(*window_).page_loaded(); }));
    }
    static void TearDownTestSuite() {
        delete window_;
        window_ = nullptr;
    }
    void SetUp() override {
        messages_.clear();
        // The trailing 0 gives the script a plain result to read back instead of whatever the last
        // call returns.
        eval("document.getElementById('main').replaceChildren(); 0");
    }
    static std::string eval(const std::string& script) { return eval_text(*window_, script); }
    static void apply(const EditBatch& batch) {
        // eval returns the script's result as JSON text, so a batch that ran to its end yields
        // "ok" with its quotes; the count of failed edits the script would give is dropped here.
        std::string r = eval(kv::gtk::apply_edits_script(batch) + "; 'ok'");
        ASSERT_EQ(r, "\"ok\"");
    }

    static inline kv::gtk::DesktopWindow* window_ = nullptr;
    static inline std::vector<std::string> messages_;
};

TEST_F(PageApplier, AppliesTheEditFormat) {
    struct Case {
        const char* name;
        std::vector<EditBatch> batches;
        std::string probe;
        std::string expected;  // JSON
    };
    // Cases run in order in the same page; each empties #main first and uses its own id range.
    const std::string main = "document.getElementById('main')";
    // In the move case, batch one gives abc, inserting 42 before 40 moves c to the front (cab),
    // and inserting 40 with before 0 moves a to the end, leaving cba.
    const std::vector<Case> cases = {
        {"subtree built detached, inserted last",
         {{element(10, "div"), attr(10, "class", "card"), text(11, "Hello"), insert(11, 10), insert(10, 1)}},
         main + ".innerHTML",
         R"("<div class=\"card\">Hello</div>")"},
        {"text is never markup",
         {{element(20, "p"), attr(20, "title", "\"<i>\""), text(21, "<b>x</b> & y"), insert(21, 20), insert(20, 1)}},
         "[" + main + ".firstChild.getAttribute('title'), " + main + ".firstChild.childNodes.length, " + main +
             ".firstChild.textContent]",
         R"(["\"<i>\"",1,"<b>x</b> & y"])"},
        {"svg in its namespace keeps viewBox",
         {{element(30, "svg", std::string(kv::ui::SVG_NAMESPACE)), attr(30, "viewBox", "0 0 10 10"),
           element(31, "path", std::string(kv::ui::SVG_NAMESPACE)), insert(31, 30), insert(30, 1)}},
         "[" + main + ".firstChild.namespaceURI, " + main + ".firstChild.getAttribute('viewBox'), " + main +
             ".firstChild.firstChild.namespaceURI].join('|')",
         R"("http://www.w3.org/2000/svg|0 0 10 10|http://www.w3.org/2000/svg")"},
        {"insert before, and moving a node in the page",
         {{text(40, "a"), text(41, "b"), text(42, "c"), insert(40, 1), insert(41, 1), insert(42, 1)},
          {insert(42, 1, 40)},
          {insert(40, 1, 0)}},
         main + ".textContent",
         R"("cba")"},
        {"a removed subtree is forgotten",
         {{element(50, "div"), text(51, "inner"), insert(51, 50), insert(50, 1)},
          {remove(50), settext(51, "late"), insert(51, 1)}},
         main + ".innerHTML",
         R"("")"},
        {"attributes and text change",
         {{element(55, "button"), attr(55, "disabled", ""), attr(55, "class", "btn"), text(56, "Go"), insert(56, 55),
           insert(55, 1)},
          {unattr(55, "disabled"), settext(56, "Stop")}},
         main + ".innerHTML",
         R"("<button class=\"btn\">Stop</button>")"},
        {"select value after its options; an unknown value selects nothing",
         {{element(60, "select"), element(61, "option"), attr(61, "value", "a"), element(62, "option"),
           attr(62, "value", "b"), insert(61, 60), insert(62, 60), prop(60, "value", "b"), insert(60, 1)}},
         main + ".firstChild.selectedIndex",
         "1"},
        {"unknown select value",
         {{element(63, "select"), element(64, "option"), attr(64, "value", "a"), insert(64, 63),
           prop(63, "value", "zz"), insert(63, 1)}},
         main + ".firstChild.selectedIndex",
         "-1"},
        {"checked and selected are properties",
         {{element(70, "input"), attr(70, "type", "checkbox"), prop(70, "checked", "true"), insert(70, 1)},
          {prop(70, "checked", "false"), prop(70, "checked", "true")}},
         "[" + main + ".firstChild.checked, " + main + ".firstChild.hasAttribute('checked')]",
         "[true,false]"},
        {"rows of one text each: alike but each its own, the text found when an edit names it",
         {{tree(500, R"(["p","",["class","a"],"one"])"), tree(502, R"(["p","",["class","a"],"two"])"),
           tree(504, R"(["p","",["class","b"],"three"])"), insert(500, 1), insert(502, 1), insert(504, 1)},
          {attr(500, "title", "x"), attr(504, "title", "y"), settext(503, "TWO"), insert(505, 1)},
          {tree(506, R"(["p","",["class","b"],"four"])"), insert(506, 1)}},
         main + ".innerHTML",
         R"("<p class=\"a\" title=\"x\">one</p><p class=\"a\">TWO</p><p class=\"b\" title=\"y\"></p>three<p class=\"b\">four</p>")"},
        {"a removed row forgets its text",
         {{tree(510, R"(["p","",[],"gone"])"), insert(510, 1)}, {remove(510)}, {settext(511, "late"), insert(511, 1)}},
         main + ".innerHTML",
         R"("")"},
        {"an empty text is a node of its own",
         {{tree(520, R"(["p","",[],""])"), insert(520, 1)}, {settext(521, "filled")}},
         main + ".innerHTML",
         R"("<p>filled</p>")"},
        {"the stylesheet link goes into the head",
         {{element(90, "link"), attr(90, "rel", "stylesheet"), attr(90, "href", "/none.css"), insert(90, 1)}},
         "[" + main + ".innerHTML, document.head.querySelectorAll('link[href=\"/none.css\"]').length]",
         R"(["",1])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        eval(main + ".replaceChildren(); 0");
        for (const auto& b : c.batches) apply(b);
        EXPECT_EQ(eval(c.probe), c.expected);
    }
}

// The ul takes id 200, its first li 201 with text 202, the second li 203 with text 204; the li at
// 205 owns text 206 and the bare text takes 207.
TEST_F(PageApplier, TreesAndRunsBuildWhatTheirEditsWouldAndAResetEmptiesThePage) {
    apply({tree(200, R"(["ul","",["class","items"],["li","",[],"one"],["li","",["title","2"],"two"]])"),
           tree(205, R"(["li","",[],"three"])"), tree(207, R"("tail")"), insert(200, 1), insert(205, 200),
           insert(207, 1)});
    EXPECT_EQ(eval("document.getElementById('main').innerHTML"),
              R"("<ul class=\"items\"><li>one</li><li title=\"2\">two</li><li>three</li></ul>tail")");
    // The inner nodes took the ids after the root's, in document order.
    apply({settext(204, "TWO"), attr(203, "class", "second")});
    EXPECT_EQ(eval("document.querySelector('#main .second').textContent"), R"("TWO")");

    apply({element(210, "link"), attr(210, "rel", "stylesheet"), attr(210, "href", "/reset.css"), insert(210, 1)});
    EXPECT_EQ(eval("document.head.querySelectorAll('link[href=\"/reset.css\"]').length"), "1");
    // A reset counts as no failure; it empties #main and also drops the stylesheet link an edit
    // put into the head, before the rest of the same batch adds its text.
    EXPECT_EQ(eval(kv::gtk::apply_edits_script(std::vector<Edit>{reset(), text(211, "after"), insert(211, 1)})), "0");
    EXPECT_EQ(eval("[document.getElementById('main').innerHTML, "
                   "document.head.querySelectorAll('link[href=\"/reset.css\"]').length]"),
              R"(["after",0])");
    // The reset also forgot every id, so an edit naming node 204 now fails and counts as one.
    EXPECT_EQ(eval(kv::gtk::apply_edits_script(std::vector<Edit>{settext(204, "gone")})), "1") << "forgotten";
}

// The script returns how many edits failed; a failing edit is skipped and the rest of its batch is
// still applied, which the final probe checks.
TEST_F(PageApplier, CountsTheEditsThatDoNotFitThePage) {
    apply({element(300, "div"), element(301, "p"), text(302, "x"), insert(302, 301), insert(301, 300), insert(300, 1)});
    struct Case {
        const char* name;
        EditBatch batch;
        std::string failed;
    };
    // Node 302 is the text inside p 301, so inserting before 302 under div 300 fails, setting text
    // on element 301 fails, and moving 300 into 301 would put it inside itself.
    const std::vector<Case> cases = {
        {"all fit", {attr(300, "class", "box"), settext(302, "y"), text(303, "z"), insert(303, 300)}, "0"},
        {"a node the page does not know", {attr(399, "class", "x"), settext(302, "still applied")}, "1"},
        {"into a parent the page does not know", {text(304, "a"), insert(304, 398)}, "1"},
        {"before a node that is not the parent's child", {text(305, "b"), insert(305, 300, 302)}, "1"},
        {"new text for an element", {settext(301, "t")}, "1"},
        {"into its own child", {insert(300, 301)}, "1"},
        {"one of a run of inserts",
         {text(306, "c"), text(307, "d"), insert(306, 300), insert(397, 300), insert(307, 300)},
         "1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(eval(kv::gtk::apply_edits_script(c.batch)), c.failed) << c.name;
    }
    // Trace: the p keeps its text, now "still applied", then z from the first case, then c and d
    // from the run in which only the insert naming 397 failed.
    EXPECT_EQ(eval("document.querySelector('#main .box').textContent"), R"("still appliedzcd")");
}

// A log box as the views make it, with rows of the given texts.
EditBatch log_rows(kv::ui::NodeId box, kv::ui::NodeId first, int count, const std::string& prefix) {
    // Ids step by two because each row's text takes the id after its p; every tree is created
    // before the first insert, and five calls of 1000 rows at 1000 + 2000k never share an id.
    EditBatch out;
    for (int i = 0; i < count; ++i) {
        out.push_back(tree(first + 2 * i,
                           nlohmann::json::array({"p", "", {"class", "log-line"}, prefix + std::to_string(i)}).dump()));
    }
    for (int i = 0; i < count; ++i) out.push_back(insert(first + 2 * i, box));
    return out;
}

// Rows are 18 px lines in a 300 px box, so all 5000 rows must be children while fewer than 60
// carry data-drawn.
TEST_F(PageApplier, ALogBoxHoldsEveryRowDrawsThoseInViewAndFollowsItsNewestLine) {
    apply({element(400, "div"), attr(400, "class", "log-scroll"), insert(400, 1)});
    eval(
        "document.querySelector('.log-scroll').style.cssText = 'height: 300px; width: 600px; overflow-y: auto; "
        "font: 12px/18px monospace; white-space: pre-wrap'; const rows = new CSSStyleSheet(); "
        "rows.replaceSync('.log-scroll > p { margin: 0 }'); document.adoptedStyleSheets = "
        "[...document.adoptedStyleSheets, rows]; 0");
    // The prefix is 66 characters long, so textContent.slice(66) in the probes leaves only "k.i",
    // such as "2.500".
    const std::string line = std::string(60, '-') + " line ";
    for (int k = 0; k < 5; ++k) apply(log_rows(400, 1000 + 2000 * k, 1000, line + std::to_string(k) + "."));
    const std::string box = "document.querySelector('.log-scroll')";
    // The row at the box's middle, and whether the box is at its end with its last row in view.
    const std::string in_view =
        "(() => { const b = " + box +
        "; const r = b.getBoundingClientRect(); const e = document.elementFromPoint(r.left + 20, "
        "r.top + r.height / 2); return e && e.parentNode === b ? e.textContent.slice(66) : "
        "null; })()";
    const std::string at_end =
        "(() => { const b = " + box +
        "; const l = b.lastElementChild.getBoundingClientRect(); const r = "
        "b.getBoundingClientRect(); return b.scrollTop + b.clientHeight >= b.scrollHeight - 1 && "
        "l.bottom <= r.bottom + 1 && l.top >= r.top; })()";
    EXPECT_EQ(eval(box + ".children.length"), "5000");
    EXPECT_EQ(eval("Array.from(" + box + ".children).every((p, i) => p.textContent === " + js_string(line) +
                   " + Math.floor(i / 1000) + '.' + (i % 1000))"),
              "true");
    EXPECT_EQ(eval(box + ".querySelectorAll(':scope > p[data-drawn]').length < 60"), "true");
    // eval_until keeps evaluating until the expression yields the expected JSON text or gives up,
    // since drawing and scrolling settle asynchronously.
    EXPECT_EQ(eval_until(*window_, at_end, "true"), "true");

    // Wherever the user scrolls, the view shows the rows that belong there.
    eval(box + ".scrollTop = 0; 0");
    EXPECT_EQ(eval_until(*window_, in_view, js_string("0.8")), js_string("0.8"));
    eval(box + ".scrollTop = " + box + ".scrollHeight / 2 - 150; 0");
    settle(*window_, 100ms);
    const std::string middle = eval(in_view);
    ASSERT_NE(middle, "null");
    // The result is JSON text such as "2.500" with quotes: character 1 is the call number and stoi
    // stops at the closing quote of "500\"", giving 2 * 1000 + 500 = 2500.
    const int shown = std::stoi(middle.substr(1, 1)) * 1000 + std::stoi(middle.substr(3));
    // Half the scroll height less half the box's 300 px puts the middle row near 2500 of 5000.
    EXPECT_NEAR(shown, 2500, 100) << middle;

    // Back at the end it follows new lines, and keeps its last line in view when it gets narrower.
    eval(box + ".scrollTop = " + box + ".scrollHeight; 0");
    settle(*window_, 100ms);
    // Ten new rows arrive while the box sits at its end; the box must scroll on to the newest.
    apply(log_rows(400, 20000, 10, "new "));
    EXPECT_EQ(eval_until(*window_, at_end, "true"), "true");
    // At 250 px the 66-character lines wrap and grow taller, so the last row has to be brought
    // back into view.
    eval(box + ".style.width = '250px'; 0");
    settle(*window_, 100ms);
    EXPECT_EQ(eval_until(*window_, at_end, "true"), "true");
    EXPECT_EQ(eval(box + ".lastElementChild.textContent"), R"("new 9")");
}

// Setting the value property to the text already in the field must leave the caret where it was;
// only a different text is assigned.
TEST_F(PageApplier, ValueIsAssignedOnlyWhenItDiffers) {
    apply({element(80, "input"), attr(80, "type", "text"), prop(80, "value", "abcdef"), insert(80, 1)});
    // The caret sits where the user put it; assigning the same text would move it to the end.
    eval("(() => { const i = document.querySelector('#main input'); i.focus(); i.setSelectionRange(2, 2); })()");
    apply({prop(80, "value", "abcdef")});
    EXPECT_EQ(eval("document.querySelector('#main input').selectionStart"), "2");
    apply({prop(80, "value", "xyz")});
    EXPECT_EQ(eval("document.querySelector('#main input').value"), "\"xyz\"");
}

// A message is JSON with the id of the event target, the event kind and a value: empty for a
// click, the checked state for a checkbox and the current text for an input.
TEST_F(PageApplier, ReportsEventsOfListeningNodes) {
    apply({element(100, "div"), listen(100, "click"), element(101, "span"), text(102, "Go"), insert(102, 101),
           insert(101, 100), element(103, "input"), attr(103, "type", "checkbox"), listen(103, "change"),
           element(104, "input"), listen(104, "input"), element(105, "p"), insert(103, 1), insert(104, 1),
           insert(105, 1), insert(100, 1)});
    struct Case {
        const char* name;
        std::string action;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {"click bubbles to the listener; the target is the nearest node",
         "document.querySelector('#main span').click()",
         {R"({"id":101,"kind":"click","value":""})"}},
        {"checkbox reports checked",
         "document.querySelector('#main input[type=checkbox]').click()",
         {R"({"id":103,"kind":"change","value":"true"})"}},
        {"input reports the live value",
         "(() => { const i = document.querySelectorAll('#main input')[1]; i.value = 'h\"i';"
         " i.dispatchEvent(new InputEvent('input', {bubbles: true})); })()",
         {R"({"id":104,"kind":"input","value":"h\"i"})"}},
        {"no listener, no message", "document.querySelector('#main p').click()", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages_.clear();
        eval(c.action + "; 0");
        // Page messages reach the callback asynchronously, so the loop waits a moment before
        // comparing.
        settle(*window_, 50ms);
        EXPECT_EQ(messages_, c.messages);
    }
    // After unlisten the same click on the span produces no message at all.
    apply({unlisten(100, "click")});
    messages_.clear();
    eval("document.querySelector('#main span').click(); 0");
    settle(*window_, 50ms);
    EXPECT_TRUE(messages_.empty());
}

// A runtime with a controlled input: the page's typing must survive the round trips.
kv::ui::Signal<std::string>* typed_signal = nullptr;
// When true the handler stores the typed text upper-cased, so the page must show the handler's
// value rather than the keystrokes.
bool upper_case = false;

kv::ui::Node ControlledInput() {
    auto value = kv::ui::use_signal(std::string{});
    // Lets the test read the component's signal from outside the runtime.
    typed_signal = &kv::ui::use_hook([&] { return value; });
    return kv::ui::el("input").attr("type", "text").value(value.read()).on_input([value](kv::ui::Event& e) {
        std::string v = e.value();
        if (upper_case)
            for (auto& ch : v) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        value.set(v);
    });
}

TEST_F(PageApplier, ControlledInputKeepsFastTyping) {
    kv::gtk::GtkServices services(*window_);
    kv::ui::Runtime runtime(services);
    // Every page message goes to the runtime in place of the fixture's collector, and each must be
    // accepted.
    window_->on_page_message([&](const std::string& m) { EXPECT_TRUE(runtime.handle_page_message(m)) << m; });
    runtime.mount(kv::ui::component(ControlledInput));
    ASSERT_EQ(eval_until(*window_, "document.querySelectorAll('#main input').length", "1"), "1");

    const std::string text = "the quick brown fox jumps over the lazy dog";
    // All characters are typed in one script, each with its own input event, so the runtime's
    // updates arrive while later keystrokes are already in the field.
    auto type = [&](const std::string& s) {
        eval(
            "(() => { const i = document.querySelector('#main input'); i.focus();"
            " for (const ch of " +
            js_string(s) +
            ") { i.value += ch;"
            " i.dispatchEvent(new InputEvent('input', {bubbles: true, data: ch})); } })()");
    };
    type(text);
    EXPECT_EQ(eval_until(*window_, "document.querySelector('#main input').value", js_string(text)), js_string(text));
    run_until(*window_, 5s, [&] { return typed_signal && typed_signal->peek() == text; });
    EXPECT_EQ(typed_signal->peek(), text);
    // After the runtime caught up, a late update must not put an older text back into the field.
    settle(*window_, 200ms);
    EXPECT_EQ(eval("document.querySelector('#main input').value"), js_string(text)) << "no keystroke lost later";

    // A handler that changes the text: the page shows the handler's value.
    upper_case = true;
    type("!x");
    std::string want = js_string("THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG!X");
    EXPECT_EQ(eval_until(*window_, "document.querySelector('#main input').value", want), want);
    upper_case = false;

    // Restores the fixture's message collector so later tests in the suite see their messages
    // again.
    runtime.unmount();
    window_->on_page_message([](const std::string& m) { messages_.push_back(m); });
    settle(*window_, 100ms);
}

// A runtime whose page missed an edit: the page is built again from the tree.
kv::ui::Signal<int>* count_signal = nullptr;

kv::ui::Node Counter() {
    auto count = kv::ui::use_signal(0);
    count_signal = &kv::ui::use_hook([&] { return count; });
    return kv::ui::el("div").cls("counter").add(
        kv::ui::el("p").cls("count").add("Count " + std::to_string(count.read())),
        kv::ui::el("ul").add(kv::ui::el("li").add("a"), kv::ui::el("li").add("b")));
}

// The runtime builds the page again when the services report that an edit did not fit.
TEST_F(PageApplier, AnUpdateThatDoesNotFitIsRepairedByBuildingThePageAgain) {
    kv::gtk::GtkServices services(*window_);
    kv::ui::Runtime runtime(services);
    services.on_page_out_of_sync([&] { runtime.resync(); });
    runtime.mount(kv::ui::component(Counter));
    const std::string html = "document.getElementById('main').innerHTML";
    auto markup = [](int n) {
        return js_string("<div class=\"counter\"><p class=\"count\">Count " + std::to_string(n) +
                         "</p><ul><li>a</li><li>b</li></ul></div>");
    };
    ASSERT_EQ(eval_until(*window_, html, markup(0)), markup(0));
    // The mark lives only on the current element, so it vanishes once the page is built again from
    // new nodes.
    eval("document.querySelector('#main .count').dataset.before = 'yes'; 0");

    // What a lost batch leaves behind: an edit for a node the page does not have.
    services.apply_edits(std::vector<Edit>{settext(999999, "lost")});
    EXPECT_EQ(eval_until(*window_, html, markup(0)), markup(0)) << "built again, so the mark is gone";
    count_signal->set(5);
    EXPECT_EQ(eval_until(*window_, html, markup(5)), markup(5));

    runtime.unmount();
    settle(*window_, 100ms);
}

}  // namespace
