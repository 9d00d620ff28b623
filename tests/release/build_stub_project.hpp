#pragma once

// A project folder and a home folder in which the generated build scripts run
// for real in bash, with the recording stub tools of tests/release/stubs first
// on PATH (macOS and Android tools, dx, and a sed that speaks BSD's -i '').

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.hpp"
#include "platform/process.hpp"
#include "release/build_scripts.hpp"
#include "support/temp_dir.hpp"

namespace kv::release::stubs {

inline std::filesystem::path stub_dir() { return std::filesystem::path(KV_SOURCE_DIR) / "tests/release/stubs"; }

struct ToolCall {
    std::string tool;
    std::string cwd;
    std::vector<std::string> args;
};

// The calls the stubs recorded, in order (record.sh writes them).
inline std::vector<ToolCall> read_calls(const std::filesystem::path& log) {
    std::vector<ToolCall> calls;
    std::ifstream in(log, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t pos = 0;
    auto line = [&] {
        const std::size_t end = text.find('\n', pos);
        std::string l = text.substr(pos, end - pos);
        pos = end + 1;
        return l;
    };
    auto counted = [&] {
        const std::size_t colon = text.find(':', pos);
        const std::size_t length = std::stoul(text.substr(pos, colon - pos));
        std::string value = text.substr(colon + 1, length);
        pos = colon + 1 + length + 1;
        return value;
    };
    while (pos < text.size()) {
        ToolCall call;
        call.tool = line().substr(5);
        call.cwd = counted();
        const std::size_t count = std::stoul(line());
        for (std::size_t i = 0; i < count; ++i) call.args.push_back(counted());
        calls.push_back(std::move(call));
    }
    return calls;
}

inline std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void write_text(const std::filesystem::path& file, std::string_view text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << text;
}

struct ScriptRun {
    platform::ExitStatus status;
    std::vector<std::string> out;  // standard output and standard error, as they came
    std::vector<ToolCall> calls;

    bool printed(std::string_view line) const {
        for (const auto& l : out) {
            if (l == line) return true;
        }
        return false;
    }
    std::vector<ToolCall> calls_of(std::string_view tool) const {
        std::vector<ToolCall> found;
        for (const auto& c : calls) {
            if (c.tool == tool) found.push_back(c);
        }
        return found;
    }
    std::string output() const {
        std::string all;
        for (const auto& l : out) all += l + "\n";
        return all;
    }
};

class StubProject {
public:
    // The slug and the package dx generates, which the stub dx needs to know.
    explicit StubProject(const BuildScriptInputs& inputs) : inputs_(inputs) {
        std::filesystem::create_directories(project());
        std::filesystem::create_directories(home() / "Downloads");
        write_text(project() / "Dioxus.toml",
                   "[application]\nname = \"app\"\n\n[bundle]\nversion_code = 7\nversion_name = \"1.4.0\"\n");
        write_text(project() / "Entitlements.plist", "<plist/>\n");
        write_text(project() / "assets/icon.png", "png");
        write_text(project() / "manual_assets/android_icons/mipmap-hdpi/ic_launcher.png", "icon");
        write_text(project() / "assets/icons/android/mipmap-hdpi/ic_launcher.png", "icon");
        write_text(home() / "code/dioxus/keystores/quendary-release.keystore", "keystore");
        std::filesystem::create_directories(home() / "Library/Android/sdk/ndk/25.2.9519653");
        std::filesystem::create_directories(home() / "Library/Android/sdk/ndk/26.1.10909125");
        std::filesystem::create_directories(home() / "Library/Android/sdk/ndk/toolchains");
        const auto tools = home() / "Library/Android/sdk/build-tools/34.0.0";
        std::filesystem::create_directories(tools);
        std::filesystem::create_directories(home() / "Library/Android/sdk/build-tools/33.0.2");
        // Links, not copies: a copy being written while another thread starts a
        // child could not be run ("Text file busy").
        for (const char* tool : {"zipalign", "apksigner"}) {
            std::filesystem::create_symlink(stub_dir() / tool, tools / tool);
        }
    }

    const std::filesystem::path& root() const { return dir_.path(); }
    std::filesystem::path project() const { return dir_ / "project"; }
    std::filesystem::path home() const { return dir_ / "home"; }
    std::filesystem::path log() const { return dir_ / "calls.log"; }
    const BuildScriptInputs& inputs() const { return inputs_; }
    BuildScriptInputs& edit_inputs() { return inputs_; }

    std::vector<std::string> write_scripts() const { return write_build_scripts(project(), inputs_); }

    // Runs one written script as the runner would (bash, the script's path,
    // in the project folder), with a clean environment plus `extra`.
    ScriptRun run(std::string_view script, const std::vector<std::pair<std::string, std::string>>& extra = {}) const {
        std::filesystem::remove(log());
        platform::Command command;
        command.program = "/bin/bash";
        command.arguments = {(project() / script).string()};
        command.working_folder = project();
        command.inherit_environment = false;
        command.environment = {
            {"PATH", stub_dir().string() + ":/usr/bin:/bin"},
            {"HOME", home().string()},
            {"LANG", "C.UTF-8"},
            {"STUB_DIR", stub_dir().string()},
            {"STUB_LOG", log().string()},
            {"STUB_SLUG", inputs_.project_slug},
            {"STUB_OLD_PACKAGE", old_package(inputs_.project_slug)},
        };
        for (const auto& pair : extra) command.environment.push_back(pair);
        command.timeout = std::chrono::seconds(600);  // only a guard against a hang; a loaded machine is slow
        ScriptRun run;
        auto child = platform::ChildProcess::start(command);
        EXPECT_TRUE(child.has_value()) << (child ? "" : child.error().message);
        if (!child) return run;
        auto status = child->read_lines_and_wait([&run](platform::OutputStream, platform::OutputLine l) {
            run.out.push_back(platform::shown_text(std::move(l)));
        });
        EXPECT_TRUE(status.has_value());
        if (status) run.status = *status;
        run.calls = read_calls(log());
        return run;
    }

    // The generated Android project of the stub dx.
    std::filesystem::path android_app() const {
        return project() / "target/dx" / inputs_.project_slug / "release/android/app";
    }

private:
    testing::TempDir dir_;
    BuildScriptInputs inputs_;
};

// A plain sample project (the golden files are rendered from it).
inline BuildScriptInputs sample_inputs() {
    return {
        .app_name = "Quill & Ink",
        .project_slug = "quill",
        .ios_bundle_id = "com.quendary.quill",
        .android_bundle_id = "com.quendary.quill",
        .apple_identity = "Apple Distribution: Quendary Ltd (AB12CD34EF)",
        .provisioning_profile = "/Users/me/Library/MobileDevice/Provisioning Profiles/quill.mobileprovision",
        .ios_short_version = "1.2",
    };
}

}  // namespace kv::release::stubs
