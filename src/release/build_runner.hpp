#pragma once

// Running one build script: `bash <script>` in the project folder, its output
// streamed line by line to the build task, then one result.
//
// Both output streams are read on the runner's one thread until both have
// ended (every line of either, decoded lossily, so bytes that are not UTF-8
// never stop the reading and the child never blocks on a full pipe), then the
// child is waited for and `Done` is sent last: no standard-error line written
// just before the exit can arrive after it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/process.hpp"
#include "store/dotenv.hpp"

namespace kv::release {

struct RunnerMessage {
    enum class Kind : std::uint8_t {
        Line,  // one output line (either stream), without its line end
        Done,  // the result, exactly once, last
    };
    Kind kind = Kind::Line;
    std::string text;
    std::size_t cut_bytes = 0;  // of a Line kept short: the bytes dropped after text

    static RunnerMessage line(std::string text, std::size_t cut_bytes = 0) {
        return {Kind::Line, std::move(text), cut_bytes};
    }
    static RunnerMessage done(std::string text) { return {Kind::Done, std::move(text)}; }
    friend bool operator==(const RunnerMessage&, const RunnerMessage&) = default;
};

// The `Done` text of a script that exited with code 0.
inline constexpr std::string_view DONE_OK = "__ok__";

// Hands one message to the build task; false once nobody takes them (the
// message is dropped and the runner goes on). Called on the runner's thread.
using RunnerSend = std::function<bool(RunnerMessage)>;

// The process: "bash" from the search path with the script path as its one
// argument, in the project folder, with our environment, then CI=1, then the
// .env pairs (so a .env CI wins). Pairs no environment can hold (an empty
// name, a NUL) are left out. Standard input is ours.
platform::Command script_command(const std::filesystem::path& script_path, const std::filesystem::path& project_dir,
                                 const store::DotenvMap& dotenv);

// The `Done` text for how the child ended: DONE_OK, "{script} exited with code
// {n}" or "{script} was stopped by signal {n}".
std::string done_text(std::string_view script_name, const platform::ExitStatus& status);

// The runner thread's body. Sends a Line per output line, then one Done:
// DONE_OK, "{script} exited with code {n}", "{script} was stopped by signal
// {n}", "spawn: {e}" or "wait: {e}" (e the system's error text). The .env
// pairs come from collect_dotenv with the project folder's .env.
void run_script_process(const RunnerSend& send, const std::string& script_name,
                        const std::filesystem::path& script_path, const std::filesystem::path& project_dir);

}  // namespace kv::release
