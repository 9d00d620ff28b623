/*
 * Checks the logo card and the copy helpers behind it. Choosing a file through the open dialog
 * copies it into the project's assets folder and stores the copy's path, and the preview address
 * is built from that path. The copy refuses to write outside the project, through links, or over
 * the chosen file itself. Card tests click the button and answer the fake dialog; copy tests call
 * make_assets_folder, logo_copy_target and copy_logo on a temporary tree.
 */
#include "project_screen/logo_card.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "card_fixture.hpp"
#include "project_screen/logo_copy.hpp"

namespace kv::project_screen {
namespace {

using card_test::CardsFixture;
namespace fs = std::filesystem;

// Writes the bytes as given, creating missing parent folders first.
void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}
// Reads the whole file as raw bytes.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Opens the dialog and answers it; nullopt answers it as cancelled.
void choose(CardsFixture& f, std::optional<fs::path> picked) {
    f.h().click(f.h().find_text("Choose Logo…"));
    f.h().answer_path(std::move(picked));
}

TEST(LogoCard, ChoosingCopiesIntoAssetsAndShowsThePreview) {
    CardsFixture f;
    kv::testing::TempDir elsewhere;
    write(elsewhere / "icon.png", "new logo");
    // A file of the same name already sits in assets, so the test can show that the copy replaces
    // it.
    write(f.dir() / "assets" / "icon.png", "old logo");
    EXPECT_EQ(f.html(f.h().find("logo-upload-row")),
              "<div class=\"logo-upload-row\"><button class=\"btn\">Choose Logo…</button></div>");
    // The click only opens the dialog, so its title and single Images filter can be checked before
    // it is answered.
    f.h().click(f.h().find_text("Choose Logo…"));
    const auto& dialog = f.h().services().dialogs_opened.at(0);
    EXPECT_EQ(f.h().services().dialogs.front().kind, ui_test::FakeServices::DialogKind::OpenFile);
    EXPECT_EQ(dialog.title, "Choose App Logo");
    ASSERT_EQ(dialog.filters.size(), 1u);
    EXPECT_EQ(dialog.filters[0].name, "Images");
    EXPECT_EQ(dialog.filters[0].extensions, (std::vector<std::string>{"png", "jpg", "jpeg"}));
    // Answering saves the copy's path, not the chosen one, and leaves the source file unchanged.
    EXPECT_TRUE(f.saves([&] { f.h().answer_path(elsewhere / "icon.png"); }));
    const fs::path copy = f.dir() / "assets" / "icon.png";
    EXPECT_EQ(f.on_disk().logo_path, copy);
    EXPECT_EQ(read(copy), "new logo") << "a file of that name is replaced";
    EXPECT_EQ(read(elsewhere / "icon.png"), "new logo");
    const std::string text = copy.string();
    // The preview shows the copy's path as both title and text, with version 1 in the image
    // address.
    EXPECT_EQ(f.html(f.h().find("logo-preview")),
              "<div class=\"logo-preview\"><img class=\"logo-thumb\" src=\"" + logo_preview_address(copy, 1) +
                  "\" alt=\"Logo preview\"></img><div class=\"logo-info\"><span class=\"logo-path\" title=\"" + text +
                  "\">" + text + "</span><button class=\"btn-remove\" title=\"Remove logo\">✕</button></div></div>");
    EXPECT_TRUE(logo_preview_address(copy, 1).ends_with("?v=1")) << "the replaced file is not shown from the cache";

    // Removing forgets the logo, not the file.
    EXPECT_TRUE(f.saves([&] { f.h().click(f.page().find_by_class("btn-remove").at(0)); }));
    // Removing clears the stored path and the preview but leaves the copied file on disk.
    EXPECT_EQ(f.on_disk().logo_path, std::nullopt);
    EXPECT_FALSE(f.h().exists("logo-preview"));
    EXPECT_TRUE(fs::exists(copy));

    EXPECT_FALSE(f.saves([&] { choose(f, std::nullopt); })) << "cancelled";
}

// Slashes and spaces are percent-encoded, and valid UTF-8 is encoded byte for byte. A byte that is
// not valid UTF-8 becomes the encoded replacement character. A version of 0 adds no query, while 3
// adds ?v=3.
TEST(LogoCard, ThePreviewAddressIsThePathPercentEncoded) {
    EXPECT_EQ(logo_preview_address("/proj/assets/logo 1.png", 0), "/localimg/%2Fproj%2Fassets%2Flogo%201.png");
    EXPECT_EQ(logo_preview_address("/p/\xC3\xA9.png", 0), "/localimg/%2Fp%2F%C3%A9.png");
    EXPECT_EQ(logo_preview_address("/p/\xFF.png", 0), "/localimg/%2Fp%2F%EF%BF%BD.png");
    EXPECT_EQ(logo_preview_address("/p/a.png", 3), "/localimg/%2Fp%2Fa.png?v=3");

    // Such a path cannot be saved, so it is set in memory only.
    CardsFixture f;
    // Written straight into the project signal, then rendered by running the harness until idle;
    // the shown path also carries the replacement character.
    f.project.write()->logo_path = fs::path("/p/\xFF.png");
    f.h().run_until_idle();
    EXPECT_EQ(f.h().text(f.h().find("logo-path")), "/p/\xEF\xBF\xBD.png");
    EXPECT_EQ(f.page().attr(f.h().find("logo-thumb"), "src"), "/localimg/%2Fp%2F%EF%BF%BD.png");
}

// Choosing the copy itself, the same path through "." or a symbolic link to it must neither
// truncate nor replace it.
TEST(LogoCard, ChoosingTheProjectsOwnCopyLeavesItWhole) {
    CardsFixture f;
    const fs::path copy = f.dir() / "assets" / "icon.png";
    write(copy, "the logo bytes");
    choose(f, copy);
    EXPECT_EQ(read(copy), "the logo bytes");
    EXPECT_EQ(f.on_disk().logo_path, copy);
    // Through another name of the same folder, and through a link.
    choose(f, f.dir() / "assets" / "." / "icon.png");
    EXPECT_EQ(read(copy), "the logo bytes");
    kv::testing::TempDir elsewhere;
    fs::create_symlink(copy, elsewhere / "icon.png");
    choose(f, elsewhere / "icon.png");
    EXPECT_EQ(read(copy), "the logo bytes");
    // The copy is still a regular file and has not been turned into a link.
    EXPECT_FALSE(fs::is_symlink(copy));
}

// A missing file, a folder and a named pipe cannot be copied, so the card stores the chosen path
// itself and puts nothing in assets. One fixture serves every case, so each case overwrites the
// previous one's path.
TEST(LogoCard, AFailedCopyKeepsTheChosenFilesOwnPath) {
    CardsFixture f;
    kv::testing::TempDir elsewhere;
    struct Case {
        std::string name;
        std::function<fs::path()> make;
    };
    const std::vector<Case> cases = {
        {"missing", [&] { return elsewhere / "gone.png"; }},
        {"folder",
         [&] {
             fs::create_directories(elsewhere / "dir.png");
             return elsewhere / "dir.png";
         }},
        {"fifo",
         [&] {
             ::mkfifo((elsewhere / "pipe.png").c_str(), 0600);
             return elsewhere / "pipe.png";
         }},
    };
    for (const auto& c : cases) {
        const fs::path chosen = c.make();
        choose(f, chosen);
        EXPECT_EQ(f.on_disk().logo_path, chosen) << c.name;
        EXPECT_FALSE(fs::exists(f.dir() / "assets" / chosen.filename())) << c.name;
    }
}

// When the assets folder is a link to outside the project, copy_logo fails and writes nothing
// there, although a target path is still computed.
TEST(LogoCopy, NeverWritesThroughALinkedAssetsFolderOrALinkedTarget) {
    kv::testing::TempDir root;
    const fs::path project = root / "proj";
    const fs::path outside = root / "outside";
    fs::create_directories(project);
    fs::create_directories(outside);
    write(root / "pick" / "logo.png", "logo");

    fs::create_directory_symlink(outside, project / "assets");
    make_assets_folder(project);
    const auto target = logo_copy_target(project, root / "pick" / "logo.png");
    ASSERT_TRUE(target);
    EXPECT_FALSE(copy_logo(root / "pick" / "logo.png", project));
    EXPECT_FALSE(fs::exists(outside / "logo.png")) << "nothing written outside the project";

    // With a real assets folder, a link at the target name is replaced by a plain copy, and the
    // file it pointed to keeps its bytes.
    fs::remove(project / "assets");
    fs::create_directories(project / "assets");
    write(outside / "victim.png", "keep");
    fs::create_symlink(outside / "victim.png", project / "assets" / "logo.png");
    ASSERT_TRUE(copy_logo(root / "pick" / "logo.png", project));
    EXPECT_EQ(read(outside / "victim.png"), "keep") << "the link is replaced, not followed";
    EXPECT_FALSE(fs::is_symlink(project / "assets" / "logo.png"));
    EXPECT_EQ(read(project / "assets" / "logo.png"), "logo");

    // A hard link of the chosen file is the same file.
    fs::remove(project / "assets" / "logo.png");
    // A hard link at the target is the chosen file under another name, so the copy is refused and
    // the content kept.
    fs::create_hard_link(root / "pick" / "logo.png", project / "assets" / "logo.png");
    EXPECT_FALSE(copy_logo(root / "pick" / "logo.png", project));
    EXPECT_EQ(read(root / "pick" / "logo.png"), "logo");
}

// The target is the chosen file's name under assets. A trailing slash uses the last named part. A
// root, an empty path, or a path ending in "." or ".." gives no target.
TEST(LogoCopy, TheTargetIsTheChosenNameInAssets) {
    const std::vector<std::pair<fs::path, std::optional<fs::path>>> cases = {
        {"/x/icon.png", "/p/assets/icon.png"},
        {"/x/y/", "/p/assets/y"},
        {"/", std::nullopt},
        {"", std::nullopt},
        {"/x/..", std::nullopt},
        {"/x/.", std::nullopt},
    };
    for (const auto& [chosen, target] : cases) EXPECT_EQ(logo_copy_target("/p", chosen), target) << chosen;
}

}  // namespace
}  // namespace kv::project_screen
