/*
 * Runs the keychain tool once and keeps the quoted names of Apple Distribution and Apple
 * Development identities from its lines. The list reaches a UI signal from a blocking-pool job, so
 * the UI thread never waits on the process.
 */
#include "shell/signing_identities.hpp"

#include "platform/process.hpp"

namespace kv::shell {

std::optional<std::string> parse_identity_line(std::string_view line) {
    const auto open = line.find('"');
    if (open == std::string_view::npos) return std::nullopt;
    const auto close = line.find('"', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    // Example: from `1) ABC "Apple Development: X (Y)"` the text between the quotes is kept; a
    // summary line with no quotes, or any other identity kind, gives nothing.
    const std::string_view candidate = line.substr(open + 1, close - open - 1);
    if (!candidate.starts_with("Apple Distribution") && !candidate.starts_with("Apple Development"))
        return std::nullopt;
    return std::string(candidate);
}

std::vector<std::string> list_signing_identities(std::chrono::milliseconds timeout) {
    const platform::Command command{.program = std::string(SECURITY_PROGRAM),
                                    .arguments = {"find-identity", "-v", "-p", "codesigning"},
                                    .standard_input = platform::StandardInput::Closed,
                                    .timeout = timeout};
    auto output = platform::run_and_collect(command);
    // Only no output, a time-out or non-UTF-8 output empties the list; the exit status is not
    // consulted, so the lines are parsed whatever it was.
    if (!output || output->status.timed_out || !output->out.valid_utf8) return {};
    std::vector<std::string> identities;
    for (const std::string& line : output->out.lines) {
        if (auto identity = parse_identity_line(line)) identities.push_back(std::move(*identity));
    }
    return identities;
}

ui::Task<> load_signing_identities(ui::Signal<std::vector<std::string>> identities) {
    auto job = [] { return list_signing_identities(); };
    auto listed = co_await ui::blocking(job);
    identities.set(listed ? std::move(*listed) : std::vector<std::string>{});
}

}  // namespace kv::shell
