/*
 * Checks the folder lookups against controlled environment variables. The roaming config folder
 * follows XDG_CONFIG_HOME only when it holds an absolute path and otherwise falls back to
 * HOME/.config. home_dir comes from HOME, or from the password database when HOME is unset. The
 * executable path, program folder and current folder are checked against the test binary and a
 * temporary working folder.
 */
#include "platform/known_folders.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace kv::platform {
namespace {

using testing::ScopedEnv;

TEST(KnownFolders, RoamingFolder) {
    struct Case {
        const char* xdg;
        const char* home;
        std::optional<std::filesystem::path> expected;
    };
    const Case cases[] = {
        {"/x/config", "/h", std::filesystem::path("/x/config")},
        {nullptr, "/h", std::filesystem::path("/h/.config")},
        {"", "/h", std::filesystem::path("/h/.config")},
        {"relative/dir", "/h", std::filesystem::path("/h/.config")},
    };
    for (const auto& c : cases) {
        // A null value stands for an unset variable, as the failure message shows.
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(roaming_app_data_dir(), c.expected) << (c.xdg ? c.xdg : "(unset)");
        EXPECT_EQ(home_dir(), std::filesystem::path(c.home));
    }
}

TEST(KnownFolders, HomeWithoutTheVariableComesFromThePasswordDatabase) {
    ScopedEnv home("HOME", nullptr);
    auto dir = home_dir();
    ASSERT_TRUE(dir.has_value());
    EXPECT_TRUE(dir->is_absolute());
}

TEST(KnownFolders, ProgramAndCurrentFolders) {
    auto exe = executable_path();
    ASSERT_TRUE(exe.has_value());
    EXPECT_EQ(exe->filename(), "test_platform");
    EXPECT_TRUE(std::filesystem::equivalent(*program_dir(), KV_BINARY_DIR));

    kv::testing::TempDir dir;
    auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    EXPECT_TRUE(std::filesystem::equivalent(*current_dir(), dir.path()));
    // Restores the working folder, which is shared by the whole process and would otherwise carry
    // into later tests.
    std::filesystem::current_path(before);
}

}  // namespace
}  // namespace kv::platform
