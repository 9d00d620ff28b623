/*
 * Checks how log filter directive strings are parsed, and how the log setup is built from the
 * level and no-colour environment values. Each parse case feeds in a text, then probes allows()
 * with a target and a severity. Which probes pass pins down what each directive means. The setup
 * cases pass the environment values in directly as optional strings. They check the colour flag,
 * the resulting filter, and the warning text given when a value is ignored.
 */
#include "shell/log_filter.hpp"

#include <gtest/gtest.h>

namespace {

using kv::shell::LogLevel;
using Opt = std::optional<std::string>;

TEST(LogFilter, ParsesDirectives) {
    struct Probe {
        const char* target;
        LogLevel level;
        bool passes;
    };
    struct Case {
        const char* text;
        std::vector<Probe> probes;
    };
    // A bare level applies to every target, in either case. target=level sets one target's level,
    // and other targets stay shut, as webkit error fails after "korvalinth=trace". A bare target
    // admits all of its levels. Spaces around commas and '=' are ignored. An empty text admits
    // info but not debug.
    const std::vector<Case> cases = {
        {"debug", {{"korvalinth", LogLevel::debug, true}, {"korvalinth", LogLevel::trace, false}}},
        {"WARN", {{"korvalinth", LogLevel::info, false}, {"korvalinth", LogLevel::err, true}}},
        {"korvalinth=trace", {{"korvalinth", LogLevel::trace, true}, {"webkit", LogLevel::err, false}}},
        {"info,webkit=error",
         {{"korvalinth", LogLevel::info, true}, {"webkit", LogLevel::warn, false}, {"webkit", LogLevel::err, true}}},
        {"korvalinth", {{"korvalinth", LogLevel::trace, true}, {"gtk", LogLevel::critical, false}}},
        {"off", {{"korvalinth", LogLevel::critical, false}}},
        {"error, korvalinth = debug", {{"korvalinth", LogLevel::debug, true}, {"gtk", LogLevel::warn, false}}},
        {"", {{"korvalinth", LogLevel::info, true}, {"korvalinth", LogLevel::debug, false}}},
    };
    for (const auto& c : cases) {
        auto filter = kv::shell::parse_log_filter(c.text);
        ASSERT_TRUE(filter) << c.text << ": " << filter.error();
        for (const auto& p : c.probes)
            EXPECT_EQ(filter->allows(p.target, p.level), p.passes) << c.text << " / " << p.target;
    }
}

// Each text is refused as a whole: an unknown level name, a missing target, a space inside a
// directive, a bracketed span, an empty level after '=', and a non-ASCII target.
TEST(LogFilter, RejectsMalformedDirectives) {
    for (const char* text : {"korvalinth=loud", "=info", "a b", "[span]", "info,x=", "ü"}) {
        auto filter = kv::shell::parse_log_filter(text);
        EXPECT_FALSE(filter) << text;
    }
}

TEST(LogSetup, FromEnvironmentValues) {
    struct Case {
        const char* name;
        Opt filter;
        Opt no_color;
        bool colors;
        bool info_passes;
        bool debug_passes;
        Opt warning;
    };
    // An unparsable value shuts every severity off, while a value that is not valid UTF-8 is
    // dropped in favour of the info default. Both give a warning that quotes the value. An empty
    // or non-UTF-8 NO_COLOR keeps colours on.
    const std::vector<Case> cases = {
        {"unset", std::nullopt, std::nullopt, true, true, false, std::nullopt},
        {"debug", Opt("debug"), std::nullopt, true, true, true, std::nullopt},
        {"NO_COLOR empty keeps colours", std::nullopt, Opt(""), true, true, false, std::nullopt},
        {"NO_COLOR=1", std::nullopt, Opt("1"), false, true, false, std::nullopt},
        {"NO_COLOR not UTF-8", std::nullopt, Opt("\xFF"), true, true, false, std::nullopt},
        {"unparsable silences the log", Opt("x=\"loud\""), std::nullopt, true, false, false,
         Opt("Ignoring `SPDLOG_LEVEL=\"x=\\\"loud\\\"\"`: invalid level `\"loud\"` in `x=\"loud\"`, expected one "
             "of trace, debug, info, warn, error, critical, off")},
        {"not UTF-8 keeps INFO", Opt("de\xFFug"), std::nullopt, true, true, false,
         Opt("Ignoring `SPDLOG_LEVEL`: environment variable was not valid unicode: \"de\xEF\xBF\xBDug\"")},
    };
    for (const auto& c : cases) {
        auto setup = kv::shell::log_setup_from_env(c.filter, c.no_color);
        EXPECT_EQ(setup.colors, c.colors) << c.name;
        EXPECT_EQ(setup.filter.allows("korvalinth", LogLevel::info), c.info_passes) << c.name;
        EXPECT_EQ(setup.filter.allows("korvalinth", LogLevel::debug), c.debug_passes) << c.name;
        EXPECT_EQ(setup.warning, c.warning) << c.name;
    }
}

TEST(LogSetup, UnparsableValueSilencesEverySeverity) {
    auto setup = kv::shell::log_setup_from_env(Opt("korvalinth=nope"), std::nullopt);
    for (auto level : {LogLevel::trace, LogLevel::info, LogLevel::err, LogLevel::critical})
        EXPECT_FALSE(setup.filter.allows("korvalinth", level));
    ASSERT_TRUE(setup.warning);
    EXPECT_TRUE(setup.warning.value_or("").starts_with("Ignoring `SPDLOG_LEVEL=\"korvalinth=nope\"`: "));
}

TEST(LogFilter, QuotesWithBackslashEscapes) {
    EXPECT_EQ(kv::shell::quote_for_message("a\"b\\c\n\t\x1b"), "\"a\\\"b\\\\c\\n\\t\\u{1b}\"");
}

}  // namespace
