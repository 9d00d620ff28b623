// The page's start: it loads while the window is still being put together,
// page updates given before its script is served run with that script, and
// files read ahead for the first request are never served stale.

#include <gtest/gtest.h>

#include <fstream>

#include "page_driver.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace kv::testing;

void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class PageStart : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        auto window =
            kv::gtk::DesktopWindow::create({"start", 640, 480, {}}, std::filesystem::path(KV_BINARY_DIR) / "page");
        ASSERT_TRUE(window) << window.error();
        window_ = window->release();
        // All of it before the event loop first runs, as the program does.
        window_->update_page("window.order = [document.readyState]");
        window_->update_page("throw new Error('a faulty update')");
        window_->update_page("window.order.push('after a throw')");
        window_->evaluate_script("window.order.push('script'); 1", [](kv::gtk::ScriptResult r) { first_result_ = r; });
        window_->update_page("window.order.push('later update')");
        write_file(*dir_ / "red.css", "body { color: rgb(255, 0, 0); }");
        write_file(*dir_ / "blue.css", "body { color: rgb(0, 0, 255); }");
        window_->serve_file("/start.css", *dir_ / "red.css", "text/css; charset=utf-8");
        window_->serve_file("/start.css", *dir_ / "blue.css", "text/css; charset=utf-8");
    }
    static void TearDownTestSuite() {
        delete window_;
        window_ = nullptr;
        delete dir_;
    }
    static std::string eval(const std::string& script) { return eval_text(*window_, script); }
    // The body's colour once it is `expected`, or as it is after the time-out.
    static std::string link_and_read_color(const std::string& href, const std::string& expected) {
        eval("{ const l = document.createElement('link'); l.rel = 'stylesheet'; l.href = " + js_string(href) +
             "; document.head.appendChild(l); } 0");
        return eval_until(*window_, "getComputedStyle(document.body).color", js_string(expected), 5s);
    }

    static inline kv::gtk::DesktopWindow* window_ = nullptr;
    static inline TempDir* dir_ = nullptr;
    static inline std::optional<kv::gtk::ScriptResult> first_result_;
};

TEST_F(PageStart, LoadsWithoutBeingShown) {
    EXPECT_TRUE(run_until(*window_, 20s, [] { return kv::gtk::DesktopWindowProbe(*window_).page_loaded(); }));
}

TEST_F(PageStart, EarlyUpdatesRunWithThePageScriptAndTheRestAfterTheLoadInOrder) {
    ASSERT_TRUE(run_until(*window_, 20s, [] { return kv::gtk::DesktopWindowProbe(*window_).page_loaded(); }));
    EXPECT_EQ(eval_until(*window_, "JSON.stringify(window.order)",
                         js_string(R"(["loading","after a throw","script","later update"])")),
              js_string(R"(["loading","after a throw","script","later update"])"));
    ASSERT_TRUE(first_result_.has_value());
    EXPECT_EQ(*first_result_, kv::gtk::ScriptResult("1"));
}

TEST_F(PageStart, AFileServedAgainIsReadAgain) {
    ASSERT_TRUE(run_until(*window_, 20s, [] { return kv::gtk::DesktopWindowProbe(*window_).page_loaded(); }));
    // The last file given for the address, though the first was read ahead too.
    EXPECT_EQ(link_and_read_color("/start.css", "rgb(0, 0, 255)"), "\"rgb(0, 0, 255)\"");
    // Read ahead once only: a later request reads the file as it is then.
    write_file(*dir_ / "blue.css", "body { color: rgb(0, 0, 254); }");
    eval("document.querySelectorAll('link').forEach((l) => l.remove()); 0");
    EXPECT_EQ(link_and_read_color("/start.css?again", "rgb(0, 0, 254)"), "\"rgb(0, 0, 254)\"");
}

}  // namespace
