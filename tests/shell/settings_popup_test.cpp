// The settings popup headless: its tree, the write-and-save rule, the number
// field, the two drop-down forms, Browse and closing.

#include "shell/settings_popup.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "stub_tools.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_harness.hpp"
#include "ui/hooks.hpp"

namespace {

namespace fs = std::filesystem;
using kv::store::Settings;
using kv::ui::NodeId;
using kv::ui_test::UiHarness;

// Identity strings shaped like the keychain listing, one of each kind, used in the stub tool
// output and the expected options.
const char* const DIST = "Apple Distribution: Quendary Ltd (ABCDE12345)";
const char* const DEV = "Apple Development: Jane Doe (ABCDE12345)";

// Hosts the popup as the project screen does: rendered while `show` holds.
struct HostProps {
    // show is shared with the fixture, so the test can reopen the popup and the host can close it.
    // closes counts calls to on_close.
    kv::ui::Signal<bool> show;
    int* closes;
    bool operator==(const HostProps&) const = default;
};

kv::ui::Node PopupHost(const HostProps& props) {
    auto show = props.show;
    int* closes = props.closes;
    // use_hook builds the callback once, on the first render, and returns the same one on later
    // renders. It captures copies of the signal handle and the counter pointer, and each call
    // counts the close and hides the popup.
    auto& on_close = kv::ui::use_hook([show, closes] {
        return kv::ui::Callback<>([show, closes] {
            ++*closes;
            show.set(false);
        });
    });
    // The popup is only in the tree while show reads true, so closing unmounts it and reopening
    // mounts a fresh one.
    return kv::ui::el("div").cls("host").add(
        show.read() ? kv::ui::component(kv::shell::SettingsPopup, kv::shell::SettingsPopupProps{on_close})
                    : kv::ui::none());
}

// HOME points at a temporary folder, so the popup finds provisioning profiles only under
// profiles_dir. saved records every record the popup asks the settings file to save.
struct Popup : ::testing::Test {
    kv::testing::StubTools tools;
    kv::testing::TempDir home;
    kv::testing::ScopedEnv home_env{"HOME", home.path().c_str()};
    fs::path profiles_dir = home / "Library" / "MobileDevice" / "Provisioning Profiles";

    kv::shell::SettingsSignal settings;
    kv::ui::Signal<bool> show{true};
    int closes = 0;
    std::vector<Settings> saved;
    std::unique_ptr<UiHarness> h;

    // A fresh SettingsSignal replaces the old one each time. The SettingsFile pairs a save
    // function that appends to saved with a fixed config path, which the last field shows. Both go
    // into the context around the host. run_until_idle lets the first render and any listing jobs
    // finish.
    void mount(Settings s = {}) {
        settings = kv::shell::SettingsSignal(std::move(s));
        kv::shell::SettingsFile file{[this](const Settings& record) { saved.push_back(record); },
                                     [] { return fs::path("/cfg/korvalinth/settings.json"); }};
        h = std::make_unique<UiHarness>(kv::ui_test::with_context(
            file, kv::ui_test::with_context(settings, kv::ui::component(PopupHost, HostProps{show, &closes}))));
        h->run_until_idle();
    }
    // Writes a stub "security" script whose output has the listing shape: an index, a fixed hash
    // field and the quoted identity on each line, then a count line.
    void identities_listed(const std::vector<std::string>& ids) const {
        std::string body;
        for (const auto& id : ids) body += "echo '  1) 0123456789ABCDEF0123456789ABCDEF01234567 \"" + id + "\"'\n";
        body += "echo '     " + std::to_string(ids.size()) + " valid identities found'\n";
        tools.add("security", body);
    }
    // A Name key and string are all the profile reader needs, so the file carries nothing else.
    void profile(const std::string& file, const std::string& name) const {
        fs::create_directories(profiles_dir);
        std::ofstream(profiles_dir / file) << "<key>Name</key><string>" << name << "</string>";
    }
    // The fields in page order: API key, device style, inference steps, identity, profile, app
    // version and the config path.
    std::vector<NodeId> fields() const { return h->all("settings-field"); }
    // The first control (input or select) of the n-th field.
    NodeId control(std::size_t n) const {
        for (NodeId k : h->page().element_children(fields().at(n))) {
            const auto* node = h->page().node(k);
            if (node->tag == "input" || node->tag == "select") return k;
            if (node->tag == "div")
                for (NodeId g : h->page().element_children(k))
                    if (h->page().node(g)->tag == "input") return g;
        }
        ADD_FAILURE() << "no control in field " << n;
        return kv::ui::NO_NODE;
    }
    // The value property, shown as ".value" in html(), rather than the value attribute.
    std::string value(NodeId id) const { return h->page().prop(id, "value"); }
};

// Nothing listed: the identity and profile fields stay text inputs and their hints say nothing was
// found.
TEST_F(Popup, TheTreeWithNothingListed) {
    Settings s;
    s.fal_key = "secret-key";
    s.phone_style = "iPhone 16";
    s.inference_steps = 100;  // from the file, out of range: shown as it is
    s.apple_identity = "Apple Distribution: Typed (T)";
    s.provisioning_profile = "/p/x.mobileprovision";
    s.ios_short_version = "2.1";
    mount(s);
    // The host holds exactly two elements: the backdrop and the panel next to it.
    auto top = h->page().element_children(h->find("host"));
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(h->page().html(top[0]), "<div class=\"settings-backdrop\"></div>");
    EXPECT_EQ(h->page().html(top[1]),
              "<div class=\"settings-popup settings-popup-wide\">"
              "<div class=\"settings-header\"><h2>Settings</h2><button class=\"btn btn-icon\">\u2715</button></div>"
              "<p class=\"settings-section-title\">Screenshot Generation</p>"
              "<div class=\"settings-field\"><label>fal.ai API Key</label>"
              "<input class=\"text-input\" type=\"password\" placeholder=\"Enter your fal.ai API key\" "
              ".value=\"secret-key\"></input>"
              "<p class=\"settings-hint\">Get a key at fal.ai/dashboard/keys</p></div>"
              "<div class=\"settings-field\"><label>Device Style</label>"
              "<input class=\"text-input\" placeholder=\"modern smartphone\" .value=\"iPhone 16\"></input>"
              "<p class=\"settings-hint\">e.g. modern smartphone, iPhone 16, iPad Pro</p></div>"
              "<div class=\"settings-field\"><label>Inference Steps</label>"
              "<input class=\"text-input\" type=\"number\" min=\"10\" max=\"50\" .value=\"100\"></input>"
              "<p class=\"settings-hint\">More steps = better quality but slower (10\u201350)</p></div>"
              "<p class=\"settings-section-title\">iOS Signing (all projects)</p>"
              "<div class=\"settings-field\"><label>Apple Distribution Identity</label>"
              "<input class=\"text-input\" placeholder=\"Apple Distribution: Name (TEAMID)\" "
              ".value=\"Apple Distribution: Typed (T)\"></input>"
              "<p class=\"settings-hint\">No signing identities found in keychain.</p></div>"
              "<div class=\"settings-field\"><label>Provisioning Profile</label>"
              "<div class=\"settings-path-row\">"
              "<input class=\"text-input\" placeholder=\"/Users/you/Downloads/YourApp.mobileprovision\" "
              ".value=\"/p/x.mobileprovision\"></input>"
              "<button class=\"btn settings-browse-btn\">Browse\u2026</button></div>"
              "<p class=\"settings-hint\">No profiles found in ~/Library/MobileDevice/Provisioning Profiles</p></div>"
              "<div class=\"settings-field\"><label>iOS App Version</label>"
              "<input class=\"text-input settings-short-input\" placeholder=\"1.0\" .value=\"2.1\"></input>"
              "<p class=\"settings-hint\">CFBundleShortVersionString, e.g. 1.0</p></div>"
              "<div class=\"settings-field settings-path\">"
              "<p class=\"settings-hint\">Config: /cfg/korvalinth/settings.json</p></div>"
              "</div>");
    EXPECT_TRUE(saved.empty()) << "opening saves nothing";
    EXPECT_TRUE(h->page().errors().empty());
}

// Each input stores its member exactly as typed, with no trimming or checking, and saves the whole
// record, so fields the popup never shows, such as recent_projects, go back unchanged. Field 2 is
// left out here because it parses its text.
TEST_F(Popup, EveryInputWritesItsFieldAndSavesTheWholeRecord) {
    Settings start;
    start.recent_projects = {"/p/one", "/p/two"};
    mount(start);
    const struct {
        std::size_t field;
        std::string Settings::*member;
        const char* text;
    } cases[] = {
        {0, &Settings::fal_key, "  key with blanks  "},     {1, &Settings::phone_style, ""},
        {3, &Settings::apple_identity, "anything at all"},  {4, &Settings::provisioning_profile, "/no/such/file"},
        {5, &Settings::ios_short_version, "not a version"},
    };
    Settings expected = start;
    for (const auto& c : cases) {
        const std::size_t before = saved.size();
        h->input(control(c.field), c.text);
        // Member pointers let one loop update whichever field each case typed into.
        expected.*c.member = c.text;
        ASSERT_EQ(saved.size(), before + 1) << c.text;
        EXPECT_EQ(saved.back(), expected) << "the whole record, as typed";
        EXPECT_EQ(settings.peek(), expected);
        EXPECT_EQ(value(control(c.field)), c.text);
    }
    // A fast typist: one save per keystroke, none lost.
    const std::size_t before = saved.size();
    h->type_fast(control(1), "iPad Pro");
    // "iPad Pro" is eight characters, so eight input events give eight saves.
    EXPECT_EQ(saved.size(), before + 8);
    EXPECT_EQ(saved.back().phone_style, "iPad Pro");
    EXPECT_EQ(saved.back().recent_projects, start.recent_projects) << "written back unchanged";
}

// Accepted text is ASCII digits with at most one leading '+', and must fit in 32 bits. It is then
// clamped to 10..50, so "007" gives 7 and stores 10, while "4294967296" overflows and is refused.
// Refused text saves nothing, keeps the stored number and stays in the field as typed.
TEST_F(Popup, InferenceStepsParseAndClampTheRawText) {
    mount();
    const struct {
        const char* text;
        std::optional<std::uint32_t> stored;
    } cases[] = {
        {"5", 10},
        {"75", 50},
        {"+20", 20},
        {"10", 10},
        {"50", 50},
        {"0", 10},
        {"007", 10},
        {"4294967295", 50},
        {"", std::nullopt},
        {"-3", std::nullopt},
        {"2.5", std::nullopt},
        {" 20", std::nullopt},
        {"20 ", std::nullopt},
        {"12345678901", std::nullopt},
        {"4294967296", std::nullopt},
        {"+", std::nullopt},
        {"++5", std::nullopt},
        {"1e2", std::nullopt},
        {"\u0663", std::nullopt},
    };
    for (const auto& c : cases) {
        // Each case starts from a stored 33, so a refused case can check that the value did not
        // move.
        settings.update([](Settings& s) { s.inference_steps = 33; });
        h->run_until_idle();
        const std::size_t before = saved.size();
        h->input(control(2), c.text);
        if (c.stored) {
            ASSERT_EQ(saved.size(), before + 1) << c.text;
            EXPECT_EQ(saved.back().inference_steps, *c.stored) << c.text;
            EXPECT_EQ(value(control(2)), std::to_string(*c.stored)) << "the field shows the stored number";
        } else {
            EXPECT_EQ(saved.size(), before) << "nothing saved for " << c.text;
            EXPECT_EQ(settings.peek().inference_steps, 33u) << c.text;
            EXPECT_EQ(value(control(2)), c.text) << "the typed text stays";
        }
    }
    // Another render puts the stored number back.
    h->input(control(2), "2.5");
    // Typing in another field re-renders the popup, which replaces the refused "2.5" with the
    // stored 33.
    h->input(control(1), "x");
    EXPECT_EQ(value(control(2)), "33");

    // The handler alone, as the page would call it.
    kv::shell::on_inference_steps_input(settings, {[this](const Settings& r) { saved.push_back(r); }, nullptr}, "75");
    EXPECT_EQ(settings.peek().inference_steps, 50u);
    // parse_inference_steps does not clamp: "+0042" gives 42 and the 32-bit maximum comes back
    // whole.
    EXPECT_EQ(kv::shell::parse_inference_steps("+0042"), 42u);
    EXPECT_EQ(kv::shell::parse_inference_steps("4294967295"), 4294967295u);
}

// With entries listed, each field becomes a select and the Browse row goes away.
TEST_F(Popup, DropDownsWhenIdentitiesAndProfilesAreFound) {
    identities_listed({DEV, DIST});
    profile("b.mobileprovision", "Same Name");
    profile("a.mobileprovision", "Same Name");
    profile("c.mobileprovision", "Quendary Distribution");
    mount();
    auto selects = h->page().find_by_tag("select");
    ASSERT_EQ(selects.size(), 2u);
    EXPECT_FALSE(h->exists("settings-browse-btn")) << "no Browse with a list";
    EXPECT_FALSE(h->exists("settings-path-row"));

    // Identities in the tool's order, after the disabled, selected "choose" option.
    EXPECT_EQ(h->page().html(selects[0]),
              std::string("<select class=\"text-input\" .value=\"\">") +
                  "<option value=\"\" disabled=\"\" .selected=\"true\">\u2014 choose identity \u2014</option>" +
                  "<option value=\"" + DEV + "\" .selected=\"false\">" + DEV + "</option>" + "<option value=\"" + DIST +
                  "\" .selected=\"false\">" + DIST + "</option></select>");
    // Hints 3 and 4 belong to the identity and profile fields.
    auto hints = h->all("settings-hint");
    EXPECT_EQ(h->text(hints[3]), "Loaded from keychain \u00B7 Distribution identities listed first");
    EXPECT_EQ(h->text(hints[4]),
              "Loaded from ~/Library/MobileDevice/Provisioning Profiles \u00B7 Distribution profiles listed first");

    // Once a value is stored, the "choose" option disappears and only the stored option has
    // selected set to true.
    h->change(selects[0], DIST);
    EXPECT_EQ(saved.back().apple_identity, DIST);
    selects = h->page().find_by_tag("select");
    auto options = h->page().element_children(selects[0]);
    ASSERT_EQ(options.size(), 2u) << "the choose option is gone";
    EXPECT_EQ(h->page().prop(options[1], "selected"), "true");
    EXPECT_EQ(h->page().prop(options[0], "selected"), "false");

    // Profiles: names shown, paths stored; two of one name told apart by path.
    options = h->page().element_children(selects[1]);
    ASSERT_EQ(options.size(), 4u);
    EXPECT_EQ(h->text(options[0]), "\u2014 choose profile \u2014");
    EXPECT_EQ(h->text(options[1]), "Quendary Distribution");
    EXPECT_EQ(h->text(options[2]), "Same Name");
    EXPECT_EQ(h->text(options[3]), "Same Name");
    // Each option's value is the profile's path, so the two entries with equal names still store
    // different values.
    const std::string second = h->page().attr(options[3], "value").value_or("");
    EXPECT_NE(second, h->page().attr(options[2], "value").value_or(""));
    h->change(selects[1], second);
    EXPECT_EQ(saved.back().provisioning_profile, second);
    options = h->page().element_children(h->page().find_by_tag("select")[1]);
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(h->page().prop(options[2], "selected"), "true");
    EXPECT_EQ(h->page().prop(options[1], "selected"), "false");
}

// A stored value that no option matches leaves every option unselected, with no "choose" option,
// while the select's value still holds the stored text.
TEST_F(Popup, AStoredValueNotListedSelectsNothing) {
    identities_listed({DIST});
    profile("a.mobileprovision", "A");
    Settings s;
    s.apple_identity = "Apple Distribution: gone (T)";
    // The trailing space makes a different path from the listed file, so this profile cannot
    // match.
    s.provisioning_profile = (profiles_dir / "a.mobileprovision ").string();  // not the same path
    mount(s);
    auto selects = h->page().find_by_tag("select");
    ASSERT_EQ(selects.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        auto options = h->page().element_children(selects[i]);
        ASSERT_EQ(options.size(), 1u) << "no choose option while a value is stored";
        EXPECT_EQ(h->page().prop(options[0], "selected"), "false");
    }
    EXPECT_EQ(value(selects[0]), "Apple Distribution: gone (T)");
    EXPECT_EQ(value(selects[1]), s.provisioning_profile);
}

// Browse opens an open-file dialog filtered to .mobileprovision. A cancelled dialog (nullopt)
// saves nothing.
TEST_F(Popup, BrowsePicksAProfileFile) {
    mount();
    h->click(h->find("settings-browse-btn"));
    ASSERT_EQ(h->services().dialogs_opened.size(), 1u);
    const auto& dialog = h->services().dialogs_opened[0];
    EXPECT_EQ(dialog.title, "Select Provisioning Profile");
    ASSERT_EQ(dialog.filters.size(), 1u);
    EXPECT_EQ(dialog.filters[0].name, "Provisioning Profile");
    EXPECT_EQ(dialog.filters[0].extensions, std::vector<std::string>{"mobileprovision"});
    EXPECT_EQ(h->services().dialogs.front().kind, kv::ui_test::FakeServices::DialogKind::OpenFile);
    h->answer_path(std::nullopt);
    EXPECT_TRUE(saved.empty());

    h->click(h->find("settings-browse-btn"));
    // The ill-formed byte in the picked path is stored and shown as U+FFFD.
    h->answer_path(fs::path("/Users/me/Downloads/My \xFF.mobileprovision"));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].provisioning_profile, "/Users/me/Downloads/My \uFFFD.mobileprovision");
    EXPECT_EQ(value(control(4)), "/Users/me/Downloads/My \uFFFD.mobileprovision");

    // Closed while the dialog is open: a later pick changes nothing.
    h->click(h->find("settings-browse-btn"));
    // The backdrop closes the popup while its dialog is still open, so the answer that arrives
    // later must not be written.
    h->click(h->find("settings-backdrop"));
    h->answer_path(fs::path("/late.mobileprovision"));
    EXPECT_EQ(settings.peek().provisioning_profile, "/Users/me/Downloads/My \uFFFD.mobileprovision");
    EXPECT_EQ(saved.size(), 1u);
}

// The stub security appends a line to calls.txt each time it runs and prints one identity, so the
// file counts the listings.
TEST_F(Popup, BackdropAndCloseButtonCloseAndEachOpeningListsAgain) {
    const auto calls = tools.dir() / "calls.txt";
    tools.add("security", "echo x >> '" + calls.string() + "'\necho '1) A \"" + std::string(DIST) + "\"'\n");
    mount();
    EXPECT_EQ(h->page().find_by_tag("select").size(), 1u);
    h->click(h->find("settings-popup"));
    h->click(h->find("settings-header"));
    EXPECT_EQ(closes, 0) << "a click inside the panel never closes it";
    h->click(h->find("settings-backdrop"));
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(h->exists("settings-popup"));

    // Reopened: both lists start empty and are listed again.
    h->services().auto_run_jobs = false;
    show.set(true);
    h->run_until_idle();
    EXPECT_TRUE(h->page().find_by_tag("select").empty()) << "the text fields until the listing arrives";
    EXPECT_TRUE(h->exists("settings-browse-btn"));
    h->run_jobs();
    EXPECT_EQ(h->page().find_by_tag("select").size(), 1u);
    h->click(h->find("btn-icon"));
    EXPECT_EQ(closes, 2);
    EXPECT_FALSE(h->exists("settings-backdrop"));

    std::ifstream in(calls);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Two lines: one listing for the first opening and one for the reopening.
    EXPECT_EQ(all, "x\nx\n") << "listed once per opening";
}

// The popup is closed while its identity listing job is still pending. Running the job afterwards
// must not bring the popup back or record a page error.
TEST_F(Popup, ClosedWhileListingDropsTheResult) {
    identities_listed({DIST});
    h.reset();
    settings = kv::shell::SettingsSignal(Settings{});
    mount();
    h->services().auto_run_jobs = false;
    show.set(false);
    h->run_until_idle();
    show.set(true);
    h->run_until_idle();
    show.set(false);  // gone before its job has run
    h->run_until_idle();
    h->run_jobs();
    EXPECT_FALSE(h->exists("settings-popup"));
    EXPECT_TRUE(h->page().errors().empty());
}

}  // namespace
