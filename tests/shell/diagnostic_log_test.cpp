/*
 * Installs the process-wide diagnostic logger writing to a temporary file and checks its output.
 * Once ANSI colour codes are stripped, each line holds a fixed-width UTC timestamp, a level, the
 * target and the message. Messages below INFO are dropped, library events pass through the same
 * filter under their own target, and a second install is refused. The helpers strip colour
 * escapes, match a line against that shape, and reread the whole file after flushing.
 */
#include "shell/diagnostic_log.hpp"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <cctype>
#include <cstdio>
#include <optional>

namespace {

// Drops each escape sequence from ESC up to and including its closing 'm'; an ESC with no 'm'
// after it drops the rest of the text.
std::string strip_ansi(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b') {
            while (i < text.size() && text[i] != 'm') ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

// "2026-01-02T03:04:05.123456Z  INFO korvalinth: message" -> {level, message}
std::optional<std::pair<std::string, std::string>> parse_line(const std::string& line) {
    // 'd' stands for any digit; the timestamp has fixed width with microseconds and a trailing Z,
    // so checking position by position is enough.
    const std::string shape = "dddd-dd-ddTdd:dd:dd.ddddddZ ";
    if (line.size() < shape.size()) return std::nullopt;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        bool ok = shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0 : line[i] == shape[i];
        if (!ok) return std::nullopt;
    }
    std::string rest = line.substr(shape.size());
    // Level names are padded to a common width, so any spaces before the level are skipped.
    rest.erase(0, rest.find_first_not_of(' '));
    auto space = rest.find(' ');
    if (space == std::string::npos) return std::nullopt;
    std::string level = rest.substr(0, space);
    std::string tail = rest.substr(space + 1);
    const std::string target = "korvalinth: ";
    if (!tail.starts_with(target)) return std::nullopt;
    return std::pair{level, tail.substr(target.size())};
}

// Flushes and rewinds first, so each call returns everything written so far, earlier lines
// included.
std::string read_all(std::FILE* f) {
    std::fflush(f);
    std::fseek(f, 0, SEEK_SET);
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    return out;
}

// The logger is process-wide, so this one test installs it once.
TEST(DiagnosticLog, InstallsOnceWithFullLinesAndFilter) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    // With neither environment value given, the default setup applies: INFO and above, with
    // colours.
    auto setup = kv::shell::log_setup_from_env(std::nullopt, std::nullopt);
    ASSERT_TRUE(kv::shell::install_diagnostic_log(setup, out));

    spdlog::info("opened {}", "/tmp/p");
    spdlog::debug("dropped below INFO");
    spdlog::error("broken");
    std::string text = read_all(out);

    EXPECT_EQ(text.find("dropped"), std::string::npos);
    EXPECT_NE(text.find("\x1b["), std::string::npos) << "colours are on by default";
    std::string plain = strip_ansi(text);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits on newlines; text after the last newline, if any, is not counted as a line.
    for (std::size_t nl; (nl = plain.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(plain.substr(start, nl - start));
    ASSERT_EQ(lines.size(), 2u) << plain;
    auto first = parse_line(lines[0]);
    ASSERT_TRUE(first) << lines[0];
    EXPECT_EQ(first.value_or(std::pair<std::string, std::string>{}).first, "INFO");
    EXPECT_EQ(first.value_or(std::pair<std::string, std::string>{}).second, "opened /tmp/p");
    auto second = parse_line(lines[1]);
    ASSERT_TRUE(second) << lines[1];
    EXPECT_EQ(second.value_or(std::pair<std::string, std::string>{}).first, "ERROR");
    EXPECT_EQ(second.value_or(std::pair<std::string, std::string>{}).second, "broken");

    // Library events go under their own target through the same filter.
    kv::shell::log_event("Gtk", kv::shell::LogLevel::warn, "library warning");
    kv::shell::log_event("Gtk", kv::shell::LogLevel::debug, "library chatter");
    // more also holds the earlier lines, so it is searched rather than compared as a whole.
    std::string more = strip_ansi(read_all(out));
    EXPECT_NE(more.find(" WARN Gtk: library warning\n"), std::string::npos) << more;
    EXPECT_EQ(more.find("library chatter"), std::string::npos);

    // A second install is refused, and the first one stays in place.
    auto again = kv::shell::install_diagnostic_log(setup, out);
    EXPECT_FALSE(again);
    // The default logger is replaced before fclose, so no later log call in the process writes to
    // the closed file.
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("test"));
    std::fclose(out);
}

}  // namespace
