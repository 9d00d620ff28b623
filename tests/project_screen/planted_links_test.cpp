// Every file the program writes below a project folder, with a symbolic link
// planted at each level of its path in turn (a cloned project may hold
// any): nothing is written where the link points, and a link at folder level
// is refused with a message naming it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "generate/manual_compose.hpp"
#include "generate/png_encode.hpp"
#include "project_screen/logo_copy.hpp"
#include "release/build_logo.hpp"
#include "release/build_scripts.hpp"
#include "shell/new_project_files.hpp"
#include "support/file_text.hpp"
#include "support/temp_dir.hpp"

namespace kv {
namespace {

namespace fs = std::filesystem;
using testing::read_text;

void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string small_png() {
    const std::vector<std::uint8_t> rgba(4 * 4 * 4, 200);
    const auto png = generate::encode_png(rgba, 4, 4, generate::PngColour::Rgba).value();
    return {png.begin(), png.end()};
}

// One writer: what it writes below the project, and how to run it. The
// result is the writer's error text, empty on success.
struct Writer {
    const char* name;
    std::vector<fs::path> files;    // files written, relative to the project
    std::vector<fs::path> folders;  // folders made with nothing written into them
    std::function<std::string(const fs::path& project, const fs::path& elsewhere)> run;
};

template <typename T>
std::string error_of(const std::expected<T, std::string>& result) {
    return result ? std::string() : result.error();
}

std::vector<Writer> writers() {
    return {
        {"manual generation",
         {"fastlane/screenshots/ios/en-US/iPhone 6.7\" Display-01.png", "output/en-US/android_feature.png"},
         {},
         [](const fs::path& project, const fs::path& elsewhere) {
             write(elsewhere / "shot.png", small_png());
             generate::ManualComposeJob job;
             job.source_path = elsewhere / "shot.png";
             job.locale = "en-US";
             job.project_dir = project;
             job.screenshots_dir = project / "fastlane" / "screenshots" / "ios";
             job.android_dir = project / "output";
             job.ios_flags = {false, true, false, false};
             job.android_flags = {false, true};
             job.background = {10, 20, 30, 255};
             return error_of(generate::compose_manual_screenshot(job));
         }},
        {"logo copy",
         {"assets/logo.png"},
         {},
         [](const fs::path& project, const fs::path& elsewhere) {
             write(elsewhere / "logo.png", small_png());
             project_screen::make_assets_folder(project);
             return error_of(project_screen::copy_logo(elsewhere / "logo.png", project));
         }},
        {"build icon",
         {"assets/icon.png"},
         {},
         [](const fs::path& project, const fs::path& elsewhere) {
             write(elsewhere / "logo.png", small_png());
             std::error_code ignored;
             fs::create_directory(project / "assets", ignored);
             return error_of(release::save_logo_as_icon(elsewhere / "logo.png", project));
         }},
        {"build scripts",
         {"build_apk.sh"},
         {},
         [](const fs::path& project, const fs::path&) {
             const auto written = release::write_build_scripts(project, {.app_name = "A", .project_slug = "a"});
             return written.size() == release::BUILD_SCRIPT_FILES.size() ? std::string() : "not every script written";
         }},
        {"new project",
         {"src/main.rs"},
         {"assets"},
         [](const fs::path& project, const fs::path&) {
             return error_of(shell::create_project_files(project, "A", "a", "com.x.a", store::PlatformType::Android));
         }},
    };
}

// Where a link may stand: every folder on the way to each written file, then
// the file itself (true).
std::vector<std::pair<fs::path, bool>> levels_of(const Writer& writer) {
    std::vector<std::pair<fs::path, bool>> out;
    const auto add_folders = [&out](const fs::path& folder) {
        fs::path walk;
        for (const auto& part : folder) {
            walk /= part;
            const std::pair<fs::path, bool> level{walk, false};
            if (std::find(out.begin(), out.end(), level) == out.end()) out.push_back(level);
        }
    };
    for (const fs::path& file : writer.files) {
        add_folders(file.parent_path());
        out.emplace_back(file, true);
    }
    for (const fs::path& folder : writer.folders) add_folders(folder);
    return out;
}

bool is_empty_folder(const fs::path& dir) { return fs::is_directory(dir) && fs::is_empty(dir); }

TEST(PlantedLinks, NothingIsWrittenThroughALinkAtAnyLevel) {
    for (const Writer& writer : writers()) {
        for (const auto& [level, is_file] : levels_of(writer)) {
            const std::string what = std::string(writer.name) + ": link at " + level.string();
            testing::TempDir root;
            const fs::path project = root / "project";
            const fs::path outside = root / "outside";
            fs::create_directories(project / level.parent_path());
            fs::create_directories(outside);
            if (is_file) {
                write(outside / "precious", "keep");
                fs::create_symlink(outside / "precious", project / level);
            } else {
                fs::create_directory_symlink(outside, project / level);
            }

            const std::string error = writer.run(project, root / "elsewhere");

            if (is_file) {
                // A link at a file's own name is replaced by the new file.
                EXPECT_EQ(error, "") << what;
                EXPECT_EQ(read_text(outside / "precious"), "keep") << what;
                EXPECT_FALSE(fs::is_symlink(project / level)) << what;
                EXPECT_TRUE(fs::is_regular_file(project / level)) << what;
            } else {
                EXPECT_TRUE(is_empty_folder(outside)) << what;
                EXPECT_NE(error.find((project / level).string() + " is a symbolic link \u2014 "), std::string::npos)
                    << what << ": " << error;
                EXPECT_TRUE(fs::is_symlink(project / level)) << what;
            }
        }
    }
}

// The project folder itself is the user's choice: reached through a link, it
// is written into as any other.
TEST(PlantedLinks, AProjectFolderThatIsALinkIsWrittenInto) {
    for (const Writer& writer : writers()) {
        testing::TempDir root;
        const fs::path real = root / "real";
        const fs::path project = root / "project";
        fs::create_directories(real);
        fs::create_directory_symlink(real, project);
        EXPECT_EQ(writer.run(project, root / "elsewhere"), "") << writer.name;
        for (const fs::path& file : writer.files)
            EXPECT_TRUE(fs::is_regular_file(real / file)) << writer.name << ": " << file;
        for (const fs::path& folder : writer.folders) EXPECT_TRUE(fs::is_directory(real / folder)) << writer.name;
    }
}

// A link to a folder inside the project is refused all the same: the walk
// does not judge where a link leads.
TEST(PlantedLinks, ALinkToAFolderInsideTheProjectIsRefusedToo) {
    testing::TempDir root;
    const fs::path project = root / "project";
    fs::create_directories(project / "real");
    fs::create_directory_symlink(project / "real", project / "assets");
    write(root / "logo.png", small_png());
    const auto copied = project_screen::copy_logo(root / "logo.png", project);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error(), (project / "assets").string() +
                                  " is a symbolic link \u2014 nothing is written through links inside the project.");
    EXPECT_TRUE(is_empty_folder(project / "real"));
}

}  // namespace
}  // namespace kv
