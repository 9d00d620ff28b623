// Native file dialogs: asynchronous, with titles and letter-case-blind filters.

#include <gtest/gtest.h>

#include <fstream>

#include "page_driver.hpp"
#include "platform/gtk/gtk_services.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace kv::testing;

// One window serves all dialog tests; each test builds its own GtkServices around it.
class Dialogs : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The file chooser stores its own settings; keep them off the user's desktop.
        ::setenv("GSETTINGS_BACKEND", "memory", 0);
        auto window =
            kv::gtk::DesktopWindow::create({"dialogs", 640, 480, {}}, std::filesystem::path(KV_BINARY_DIR) / "page");
        ASSERT_TRUE(window) << window.error();
        window_ = window->release();
        window_->show();
    }
    static void TearDownTestSuite() {
        delete window_;
        window_ = nullptr;
    }
    static kv::gtk::DesktopWindowProbe probe() { return kv::gtk::DesktopWindowProbe(*window_); }
    static inline kv::gtk::DesktopWindow* window_ = nullptr;
};

// open_files returns before the dialog is answered, turns each listed extension into a
// letter-case-blind pattern in the given order, and reports a cancel as an empty list.
TEST_F(Dialogs, OpenFilesShowsTitleAndFiltersAndCancels) {
    kv::gtk::GtkServices services(*window_);
    std::optional<std::vector<std::filesystem::path>> result;
    services.open_files({"Select Screenshots", {{"Images", {"png", "JPG", "jpeg"}}}},
                        [&](std::vector<std::filesystem::path> p) { result = std::move(p); });
    EXPECT_FALSE(result) << "the call returns before the user answers";
    ASSERT_TRUE(run_until(*window_, 10s, [] { return probe().open_dialog_title().has_value(); }));
    EXPECT_EQ(probe().open_dialog_title(), "Select Screenshots");
    EXPECT_FALSE(probe().open_dialog_has_owner()) << "no owner window";
    EXPECT_EQ(probe().open_dialog_filters(),
              (std::vector<std::string>{"Images: *.[pP][nN][gG] *.[jJ][pP][gG] *.[jJ][pP][eE][gG]"}));
    // Nothing answers the dialog while the loop runs, so the result must still be empty.
    settle(*window_, 50ms);
    EXPECT_FALSE(result);
    ASSERT_TRUE(probe().answer_open_dialog(std::nullopt));
    ASSERT_TRUE(run_until(*window_, 10s, [&] { return result.has_value(); }));
    EXPECT_EQ(result, std::vector<std::filesystem::path>{}) << "cancelled";
}

TEST_F(Dialogs, OpenFolderGivesTheChosenFolder) {
    TempDir dir;
    std::filesystem::create_directory(dir / "Project");
    kv::gtk::GtkServices services(*window_);
    std::optional<std::string> result;
    // The callback gets no path on cancel; both sides go through weakly_canonical so a temporary
    // directory reached through a symlink still compares equal.
    services.open_folder({"Open Project Folder", {}}, [&](std::optional<std::filesystem::path> p) {
        result = p ? std::filesystem::weakly_canonical(*p).string() : "cancelled";
    });
    ASSERT_TRUE(run_until(*window_, 10s, [] { return probe().open_dialog_title().has_value(); }));
    EXPECT_EQ(probe().open_dialog_title(), "Open Project Folder");
    EXPECT_FALSE(probe().open_dialog_has_owner()) << "no owner window";
    ASSERT_TRUE(probe().answer_open_dialog(dir / "Project"));
    ASSERT_TRUE(run_until(*window_, 10s, [&] { return result.has_value(); }));
    EXPECT_EQ(result, std::filesystem::weakly_canonical(dir / "Project").string());
}

TEST_F(Dialogs, OpenFileGivesTheChosenFile) {
    TempDir dir;
    // The file's extension is upper case while the filter lists only png.
    std::ofstream(dir / "shot.PNG") << "x";
    kv::gtk::GtkServices services(*window_);
    std::optional<std::string> result;
    services.open_file({"Choose Logo", {{"Images", {"png"}}}}, [&](std::optional<std::filesystem::path> p) {
        result = p ? std::filesystem::weakly_canonical(*p).string() : "cancelled";
    });
    ASSERT_TRUE(run_until(*window_, 10s, [] { return probe().open_dialog_title().has_value(); }));
    ASSERT_TRUE(probe().answer_open_dialog(dir / "shot.PNG"));
    ASSERT_TRUE(run_until(*window_, 10s, [&] { return result.has_value(); }));
    EXPECT_EQ(result, std::filesystem::weakly_canonical(dir / "shot.PNG").string());
}

}  // namespace
