// The project picker headless: its tree and texts, the derived placeholders,
// the dialogs, the recent list, and creating a project through the form.

#include "shell/project_picker.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "store/project_file.hpp"
#include "store/project_load.hpp"
#include "support/file_text.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_harness.hpp"

namespace {

namespace fs = std::filesystem;
using kv::store::PlatformType;
using kv::testing::TempDir;
using kv::ui_test::UiHarness;

std::string read(const fs::path& p) { return kv::testing::read_text(p); }

// Fixture that mounts the picker in a headless harness, with a settings signal provided as
// context. Each folder the picker asks to open is appended to opened, which the tests compare.
// mount may be called again within a test to rebuild the picker with another recent list.
struct Picker : ::testing::Test {
    void mount(std::vector<fs::path> recent = {}) {
        kv::store::Settings s;
        s.recent_projects = std::move(recent);
        settings = kv::shell::SettingsSignal(s);
        kv::shell::ProjectPickerProps props{[this](fs::path p) { opened.push_back(std::move(p)); }};
        h = std::make_unique<UiHarness>(
            kv::ui_test::with_context(settings, kv::ui::component(kv::shell::ProjectPicker, props)));
        // Runs effects and renders until nothing is pending, so the first tree is complete before
        // any query.
        h->run_until_idle();
    }
    // Serializes the first node carrying the class, including its children.
    std::string html(std::string_view cls) const { return h->page().html(h->find(cls)); }
    std::string attr(kv::ui::NodeId id, std::string_view name) const {
        // A missing attribute reads as "(none)", so a comparison states its absence explicitly.
        return h->page().attr(id, name).value_or("(none)");
    }
    // The form's three inputs, in order.
    std::vector<kv::ui::NodeId> inputs() const { return h->page().find_by_tag("input"); }
    void open_form() { h->click(h->find("picker-new-btn")); }
    // The create button shares its classes with other buttons, so it is found by its label.
    void create() { h->click(h->find_text("\U0001F680  Create Project")); }
    std::string error() const {
        auto lines = h->all("new-project-error");
        // The first error line, or "(none)" when the panel shows no error.
        return lines.empty() ? "(none)" : h->text(lines.front());
    }

    kv::shell::SettingsSignal settings;
    std::vector<fs::path> opened;
    std::unique_ptr<UiHarness> h;
};

TEST_F(Picker, FirstScreenWithoutRecents) {
    mount();
    // With no recent projects, the inner block holds only the logo and the two action buttons.
    EXPECT_EQ(html("picker-screen"),
              "<div class=\"picker-screen\"><div class=\"picker-inner\">"
              "<div class=\"picker-logo\"><h1>Korvalinth</h1>"
              "<p class=\"picker-subtitle\">App Store &amp; Play Store screenshot generator</p></div>"
              "<div class=\"picker-actions\">"
              "<button class=\"btn btn-primary picker-new-btn\">\u2726  New Project\u2026</button>"
              "<button class=\"btn picker-open-btn\">\U0001F4C2  Open Existing\u2026</button>"
              "</div></div></div>");
    EXPECT_TRUE(h->page().errors().empty());
}

TEST_F(Picker, TheOpenFormAsBuilt) {
    mount();
    open_form();
    EXPECT_EQ(h->text(h->find("picker-new-btn")), "\u2715  Cancel");
    // Inputs serialize their value as a .value property, empty on first open. The slug placeholder
    // starts empty and the bundle placeholder at com.company.app. iOS + Android is preselected,
    // and no folder is chosen yet.
    EXPECT_EQ(
        html("new-project-panel"),
        "<div class=\"new-project-panel\">"
        "<h3 class=\"new-project-title\">Create New Project</h3>"
        "<div class=\"build-config-field\"><label class=\"build-config-label\">App Name</label>"
        "<input class=\"text-input\" placeholder=\"My App\" .value=\"\"></input></div>"
        "<div class=\"build-config-field\"><label class=\"build-config-label\">Project Slug</label>"
        "<input class=\"text-input\" placeholder=\"\" .value=\"\"></input>"
        "<p class=\"settings-hint\">Lowercase identifier \u2014 leave blank to auto-derive from App Name</p></div>"
        "<div class=\"build-config-field\"><label class=\"build-config-label\">Bundle ID</label>"
        "<input class=\"text-input\" placeholder=\"com.company.app\" .value=\"\"></input>"
        "<p class=\"settings-hint\">Leave blank for com.quendary.&lt;slug&gt;</p></div>"
        "<div class=\"build-config-field\"><label class=\"build-config-label\">Platform</label>"
        "<div class=\"platform-selector\">"
        "<button class=\"platform-btn platform-btn-active\">iOS + Android</button>"
        "<button class=\"platform-btn\">iOS</button>"
        "<button class=\"platform-btn\">Android</button>"
        "<button class=\"platform-btn\">Desktop</button></div></div>"
        "<div class=\"build-config-field\"><label class=\"build-config-label\">Location</label>"
        "<div class=\"folder-pick-row\"><button class=\"btn\">Choose Folder\u2026</button>"
        "<span class=\"folder-pick-hint\">No folder selected</span></div></div>"
        "<button class=\"btn btn-primary\">\U0001F680  Create Project</button>"
        "</div>");
    // The panel sits between the actions and the recent list.
    mount({"/p/a"});
    // With a recent list, the inner block holds the logo, actions, panel and recents, in that
    // order.
    open_form();
    auto inner = h->page().element_children(h->find("picker-inner"));
    ASSERT_EQ(inner.size(), 4u);
    EXPECT_EQ(inner[2], h->find("new-project-panel"));
    EXPECT_EQ(inner[3], h->find("picker-recents"));
}

// The slug placeholder is the name lowercased with spaces dropped, so "My A" gives "mya". The
// bundle placeholder is the default prefix followed by that slug.
TEST_F(Picker, PlaceholdersFollowTheTyping) {
    mount();
    open_form();
    auto in = inputs();
    ASSERT_EQ(in.size(), 3u);
    std::string typed;
    for (char c : std::string("My App")) {
        typed += c;
        h->input(in[0], typed);
        std::string slug;
        for (char t : typed)
            if (t != ' ') slug += static_cast<char>(std::tolower(static_cast<unsigned char>(t)));
        EXPECT_EQ(attr(in[1], "placeholder"), slug);
        EXPECT_EQ(attr(in[2], "placeholder"), "com.quendary." + slug);
    }
    // The hyphen and space are dropped and Ü is lowercased to ü, giving "caféüber2".
    h->input(in[0], "Caf\u00E9-\u00DCber 2");
    EXPECT_EQ(attr(in[1], "placeholder"), "caf\u00E9\u00FCber2");
    // A typed slug leaves the slug placeholder at the derived value. The bundle placeholder then
    // uses the typed slug verbatim, without lowercasing or trimming, even when it is only spaces.
    h->type_fast(in[1], "My Slug");
    EXPECT_EQ(h->page().prop(in[1], "value"), "My Slug");
    EXPECT_EQ(attr(in[1], "placeholder"), "caf\u00E9\u00FCber2") << "the slug placeholder keeps the derived slug";
    EXPECT_EQ(attr(in[2], "placeholder"), "com.quendary.My Slug");
    h->input(in[1], "   ");
    EXPECT_EQ(attr(in[2], "placeholder"), "com.quendary.   ");
    // With both fields empty, the placeholders go back to their initial values.
    h->input(in[0], "");
    h->input(in[1], "");
    EXPECT_EQ(attr(in[1], "placeholder"), "");
    EXPECT_EQ(attr(in[2], "placeholder"), "com.company.app");
}

// Cancel hides the panel but keeps every input, the platform and the folder. Reopening clears only
// the error.
TEST_F(Picker, CancelKeepsTheInputsAndClearsTheError) {
    mount();
    open_form();
    auto in = inputs();
    h->type_fast(in[0], "Keep Me");
    h->input(in[2], "com.x.y");
    h->click(h->find_text("Android"));
    h->click(h->find_text("Choose Folder\u2026"));
    h->answer_path(fs::path("/tmp/parent"));
    // A name of only spaces counts as missing. It is set last, so the error arises with every
    // other field filled.
    h->input(in[0], "   ");
    create();
    EXPECT_EQ(error(), "App Name is required.");

    h->click(h->find("picker-new-btn"));
    EXPECT_FALSE(h->exists("new-project-panel"));
    EXPECT_EQ(h->text(h->find("picker-new-btn")), "\u2726  New Project\u2026");
    open_form();
    in = inputs();
    EXPECT_EQ(h->page().prop(in[0], "value"), "   ");
    EXPECT_EQ(h->page().prop(in[2], "value"), "com.x.y");
    EXPECT_EQ(h->all("platform-btn-active").size(), 1u);
    EXPECT_EQ(h->text(h->find("platform-btn-active")), "Android");
    EXPECT_EQ(h->text(h->find("folder-pick-path")), "/tmp/parent");
    EXPECT_EQ(error(), "(none)");
}

// Each click moves the active mark, leaving exactly one of the four buttons active.
TEST_F(Picker, OnePlatformButtonIsActive) {
    mount();
    open_form();
    for (const char* label : {"iOS", "Desktop", "iOS + Android", "Android"}) {
        h->click(h->find_text(label));
        auto active = h->all("platform-btn-active");
        ASSERT_EQ(active.size(), 1u);
        EXPECT_EQ(h->text(active[0]), label);
        EXPECT_EQ(h->all("platform-btn").size(), 4u);
    }
}

// A cancelled answer is nullopt and changes nothing in either dialog. Open Existing passes on any
// chosen folder without checking it.
TEST_F(Picker, TheTwoFolderDialogs) {
    mount();
    open_form();
    h->click(h->find_text("Choose Folder\u2026"));
    h->answer_path(std::nullopt);
    EXPECT_TRUE(h->exists("folder-pick-hint")) << "a cancelled dialog changes nothing";
    h->click(h->find_text("Choose Folder\u2026"));
    h->answer_path(fs::path("/home/u/Projects"));
    EXPECT_EQ(h->text(h->find("folder-pick-path")), "/home/u/Projects");
    EXPECT_FALSE(h->exists("folder-pick-hint"));

    h->click(h->find("picker-open-btn"));
    h->answer_path(std::nullopt);
    EXPECT_TRUE(opened.empty());
    h->click(h->find("picker-open-btn"));
    h->answer_path(fs::path("/home/u/Empty Folder"));
    EXPECT_EQ(opened, std::vector<fs::path>{"/home/u/Empty Folder"}) << "any folder opens";

    // All four dialogs are recorded, cancelled ones included, each with its own title and no file
    // filters.
    const auto& dialogs = h->services().dialogs_opened;
    ASSERT_EQ(dialogs.size(), 4u);
    for (std::size_t i = 0; i < dialogs.size(); ++i) {
        EXPECT_EQ(dialogs[i].title, i < 2 ? "Choose parent folder for new project" : "Open existing project folder");
        EXPECT_TRUE(dialogs[i].filters.empty());
    }
}

TEST_F(Picker, RecentProjectsAsClickableRows) {
    // The name is the last path component. A trailing slash is ignored, so "/home/u/b/" gives "b",
    // while "/" and "/srv/x/.." give an empty name. Bytes that are not valid UTF-8 are shown as
    // replacement characters, but a click passes the original path.
    mount({"/home/u/My App", "/home/u/b/", "/", "/home/u/\xFF\xFEx", "/srv/x/.."});
    EXPECT_EQ(h->text(h->find("picker-recents-label")), "Recent Projects");
    auto items = h->all("picker-recent-item");
    ASSERT_EQ(items.size(), 5u);
    const std::pair<const char*, const char*> shown[] = {
        {"My App", "/home/u/My App"},
        {"b", "/home/u/b/"},
        {"", "/"},
        {"\uFFFD\uFFFDx", "/home/u/\uFFFD\uFFFDx"},
        {"", "/srv/x/.."},
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto parts = h->page().element_children(items[i]);
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(attr(parts[0], "class"), "picker-recent-name");
        EXPECT_EQ(attr(parts[1], "class"), "picker-recent-path");
        EXPECT_EQ(h->text(parts[0]), shown[i].first);
        EXPECT_EQ(h->text(parts[1]), shown[i].second);
    }
    h->click(items[3]);
    h->click(items[1]);
    EXPECT_EQ(opened, (std::vector<fs::path>{"/home/u/\xFF\xFEx", "/home/u/b/"})) << "the path itself, unchanged";

    // The list follows the settings.
    settings.update([](kv::store::Settings& s) { s.recent_projects.clear(); });
    h->run_until_idle();
    EXPECT_FALSE(h->exists("picker-recents"));
    EXPECT_FALSE(h->exists("picker-recents-label"));
}

// Checks run in order. First, a name that is non-empty after trimming. Then a slug, typed or
// derived, where a typed slug of only spaces falls back to the derived one, so "!!!" fails. Then a
// chosen folder. Last, a slug that neither starts with "/" nor contains "..". Each failure keeps
// the form open and writes nothing.
TEST_F(Picker, CreateChecksInOrder) {
    TempDir dir;
    const struct {
        const char* name;
        const char* slug;
        bool folder;
        const char* message;
    } cases[] = {
        {"", "", false, "App Name is required."},
        {"   ", "typed", true, "App Name is required."},
        {"!!!", "", true, "Could not derive a slug \u2014 please fill in Project Slug."},
        {"!!!", "  ", true, "Could not derive a slug \u2014 please fill in Project Slug."},
        {"My App", "", false, "Please choose a parent folder."},
        {"My App", "/etc/x", false, "Please choose a parent folder."},
        {"My App", "/etc/x", true,
         "Project Slug must name a folder inside the chosen location: it cannot start with \"/\" or contain \"..\"."},
        {"My App", "../x", true,
         "Project Slug must name a folder inside the chosen location: it cannot start with \"/\" or contain \"..\"."},
        {"My App", "a/../../b", true,
         "Project Slug must name a folder inside the chosen location: it cannot start with \"/\" or contain \"..\"."},
        {"My App", "..", true,
         "Project Slug must name a folder inside the chosen location: it cannot start with \"/\" or contain \"..\"."},
    };
    for (const auto& c : cases) {
        mount();
        open_form();
        auto in = inputs();
        h->input(in[0], c.name);
        h->input(in[1], c.slug);
        if (c.folder) {
            h->click(h->find_text("Choose Folder\u2026"));
            h->answer_path(dir.path());
        }
        create();
        EXPECT_EQ(error(), c.message) << c.name << " / " << c.slug;
        EXPECT_TRUE(h->exists("new-project-panel")) << "the form stays open";
        EXPECT_TRUE(opened.empty());
    }
    EXPECT_TRUE(fs::is_empty(dir.path())) << "nothing is written";
}

// The missing-folder message stays until the next toggle or create, but is
// marked as no longer holding once a folder is chosen; other messages are not.
TEST_F(Picker, TheMissingFolderMessageIsMarkedStaleOnceAFolderIsChosen) {
    TempDir dir;
    // Read afresh each time, because each render may replace the error node.
    const auto error_class = [&] { return attr(h->find("new-project-error"), "class"); };
    mount();
    open_form();
    h->input(inputs()[0], "My App");
    create();
    ASSERT_EQ(error(), "Please choose a parent folder.");
    EXPECT_EQ(error_class(), "new-project-error");
    h->click(h->find_text("Choose Folder\u2026"));
    h->answer_path(dir.path());
    EXPECT_EQ(error(), "Please choose a parent folder.") << "the text is kept";
    // The stale mark is added as a second class, and the text is kept.
    EXPECT_EQ(error_class(), "new-project-error new-project-error-stale");

    h->input(inputs()[0], "");
    create();
    EXPECT_EQ(error(), "App Name is required.");
    EXPECT_EQ(error_class(), "new-project-error") << "a message that holds with the folder set";
}

// The name is trimmed, the slug is derived as myapp, and both bundle ids are the default prefix
// plus the slug. The loaded state equals the normalized expected state, while the file's bytes
// equal the serialization of the expected state before normalizing.
TEST_F(Picker, CreatesOpensAndRecordsTheProject) {
    TempDir dir;
    mount();
    open_form();
    auto in = inputs();
    h->type_fast(in[0], "  My App  ");
    h->click(h->find_text("iOS"));
    h->click(h->find_text("Choose Folder\u2026"));
    h->answer_path(dir.path());
    create();
    ASSERT_EQ(opened, std::vector<fs::path>{dir / "myapp"}) << error();
    EXPECT_FALSE(h->exists("new-project-panel")) << "the form closes";
    EXPECT_EQ(h->text(h->find("picker-new-btn")), "\u2726  New Project\u2026");

    auto state = kv::store::load_project_state(dir / "myapp");
    auto expected = kv::store::default_project_state();
    expected.app_name = "My App";
    expected.project_slug = "myapp";
    expected.ios_bundle_id = "com.quendary.myapp";
    expected.android_bundle_id = "com.quendary.myapp";
    expected.platform_type = PlatformType::Ios;
    auto normalized = expected;
    kv::store::normalize_project_state(normalized);
    EXPECT_EQ(state, normalized);
    // The file holds exactly the record, as the store writes it.
    EXPECT_EQ(read(dir / "myapp" / "korvalinth.json"), kv::store::serialize_project_state(expected).value());
    EXPECT_TRUE(fs::exists(dir / "myapp" / "Entitlements.plist"));
    EXPECT_NE(read(dir / "myapp" / "Dioxus.toml").find("title = \"My App\"\n"), std::string::npos);
}

// A typed slug is trimmed for the folder and the record, but the default bundle id appends it as
// typed, spaces included. Desktop turns off both export flags and writes no build_number.txt.
TEST_F(Picker, TrimmedSlugButTheDefaultBundleIdAsTyped) {
    TempDir dir;
    mount();
    open_form();
    auto in = inputs();
    h->input(in[0], "Name");
    h->input(in[1], "  abc  ");
    h->click(h->find_text("Desktop"));
    h->click(h->find_text("Choose Folder\u2026"));
    h->answer_path(dir.path());
    create();
    ASSERT_EQ(opened, std::vector<fs::path>{dir / "abc"}) << error();
    auto state = kv::store::load_project_state(dir / "abc");
    EXPECT_EQ(state.project_slug, "abc");
    EXPECT_EQ(state.ios_bundle_id, "com.quendary.  abc  ");
    EXPECT_EQ(state.android_bundle_id, "com.quendary.  abc  ");
    EXPECT_FALSE(state.export_ios);
    EXPECT_FALSE(state.export_android);
    EXPECT_FALSE(fs::exists(dir / "abc" / "build_number.txt"));
}

// A slug containing '/' nests the project folder, and a typed bundle id is trimmed.
TEST_F(Picker, NestedSlugAndTypedBundleId) {
    TempDir dir;
    mount();
    open_form();
    auto in = inputs();
    h->input(in[0], "Name");
    h->input(in[1], "apps/name");
    h->input(in[2], "  org.example.name ");
    h->click(h->find_text("Choose Folder\u2026"));
    h->answer_path(dir.path());
    create();
    ASSERT_EQ(opened, std::vector<fs::path>{dir / "apps" / "name"}) << error();
    EXPECT_EQ(kv::store::load_project_state(dir / "apps" / "name").ios_bundle_id, "org.example.name");
}

// An existing project record at the target makes create refuse before any file is written. The
// record's bytes are unchanged and no scaffold appears.
TEST_F(Picker, RefusesToCreateOverAnExistingProject) {
    TempDir dir;
    fs::create_directories(dir / "myapp");
    kv::store::ProjectState mine = kv::store::default_project_state();
    mine.app_name = "Someone's work";
    kv::store::save_project_state(dir / "myapp", mine);
    const std::string before = read(dir / "myapp" / "korvalinth.json");

    mount();
    open_form();
    h->input(inputs()[0], "My App");
    h->click(h->find_text("Choose Folder\u2026"));
    h->answer_path(dir.path());
    create();
    EXPECT_EQ(error(), (dir / "myapp").string() + " already holds a project \u2014 choose another folder or slug.");
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(read(dir / "myapp" / "korvalinth.json"), before);
    EXPECT_FALSE(fs::exists(dir / "myapp" / "Cargo.toml"));
}

// A file where the project folder would go makes scaffolding fail at src/. The form keeps its
// inputs, so a second click after the file is removed retries and opens the project.
TEST_F(Picker, AScaffoldingFailureKeepsTheFormOpen) {
    TempDir dir;
    std::ofstream(dir / "myapp") << "a file where the folder would go";
    mount();
    open_form();
    h->input(inputs()[0], "My App");
    h->click(h->find_text("Choose Folder\u2026"));
    h->answer_path(dir.path());
    create();
    EXPECT_EQ(error(), "Cannot create src/: Not a directory (os error 20)");
    EXPECT_TRUE(opened.empty());
    // Fixed by the user, the next click starts over and succeeds.
    fs::remove(dir / "myapp");
    create();
    EXPECT_EQ(opened, std::vector<fs::path>{dir / "myapp"});
}

}  // namespace
