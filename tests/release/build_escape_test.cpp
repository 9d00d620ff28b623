/*
 * Checks the escaping helpers by passing each hostile text through the real tools that will read
 * it (bash, sed and Python's XML parser) and comparing what comes out with the text that went in.
 * The run helper starts a program and returns its standard output, or a bracketed error or exit
 * status, so a failure shows up as a mismatched string. A final table pins the exact output of
 * escape for each EscapeStep and the step that escape_step_named returns for each short name.
 */
#include "release/build_escape.hpp"

#include <gtest/gtest.h>

#include "platform/process.hpp"

namespace kv::release {
namespace {

// Standard output of a program, whole (the lines joined back with "\n").
std::string run(const std::string& program, const std::vector<std::string>& args, const std::string& stdin_text = "") {
    platform::Command command;
    command.program = program;
    command.arguments = args;
    // An empty stdin_text runs the program directly with no input. Otherwise bash pipes the text
    // in through printf '%s', which adds no line break and expands no escapes, and each argument
    // is single-quoted with the helper under test.
    if (!stdin_text.empty()) {
        // Through a here-string, so the text reaches the tool byte for byte.
        command.program = "/bin/bash";
        std::string line = "printf '%s' " + std::string("'") + single_quoted(stdin_text) + "' | " + program;
        for (const auto& a : args) line += " '" + single_quoted(a) + "'";
        command.arguments = {"-c", line};
    }
    auto out = platform::run_and_collect(command);
    // A failed start or a nonzero exit becomes a bracketed string, so EXPECT_EQ reports it as a
    // wrong value; a status with no exit code prints as -1.
    if (!out) return "<" + out.error().message + ">";
    if (out->status.code != 0) return "<exit " + std::to_string(out->status.code.value_or(-1)) + ">";
    std::string text;
    // Lines are rejoined with "\n", so a final line break in the output is not kept.
    for (std::size_t i = 0; i < out->out.lines.size(); ++i) text += (i ? "\n" : "") + out->out.lines[i];
    return text;
}

// Texts without a carriage return (the line reader of the check drops one
// before a line feed) and without a trailing line break.
const char* const HOSTILE[] = {
    "plain",
    "\"double\" and 'single'",
    "$HOME ${x} $(touch /tmp/x) `id`",
    "back\\slash\\\\ \\n \\",
    "& && &amp; | ; < > /a/b/ s/x/y/g",
    "line one\nline two",
    ".*[a-z]^$ \\( \\{ + ? |",
    "tab\there é ß 🚀",
    "-n -e not options",
};

TEST(BuildEscape, BashQuotesGiveBackTheText) {
    for (const char* text : HOSTILE) {
        // Each text is wrapped by a quoting helper inside its matching bash quotes and printed
        // back with printf '%s', which must reproduce it exactly.
        EXPECT_EQ(run("/bin/bash", {"-c", "printf '%s' \"" + double_quoted(text) + "\""}), text) << text;
        EXPECT_EQ(run("/bin/bash", {"-c", "printf '%s' '" + single_quoted(text) + "'"}), text) << text;
        // Whatever follows "#" stays one comment line.
        EXPECT_EQ(run("/bin/bash", {"-c", "# " + comment_text(text) + "\nprintf done"}), "done") << text;
    }
}

TEST(BuildEscape, SedGetsTheLiteralText) {
    for (const char* text : HOSTILE) {
        // The pattern matches the whole text, and only it (-z: the text is one record).
        EXPECT_EQ(run("/bin/sed", {"-z", "s/^" + sed_pattern(text) + "$/matched/"}, text), "matched") << text;
        // With an x appended, the input must come back unchanged: the anchored pattern may not
        // match a longer text, so no character of it may act as a wildcard.
        EXPECT_EQ(run("/bin/sed", {"-z", "s/^" + sed_pattern(text) + "$/matched/"}, std::string(text) + "x"),
                  std::string(text) + "x")
            << text;
        // Replacing the single A with the escaped text must give exactly the text, so & and
        // backslashes are not read as references to the match.
        EXPECT_EQ(run("/bin/sed", {"-z", "s/A/" + sed_replacement(text) + "/"}, "A"), text) << text;
        // The 1a command appends text after the first line. sed_text must turn embedded line
        // breaks into continued text, so the output is A, the text, then end, each starting on a
        // new line.
        EXPECT_EQ(run("/bin/sed", {"1a\\\n" + sed_text(text) + "\\\nend"}, "A\n"), "A\n" + std::string(text) + "\nend")
            << text;
        // The same through a double-quoted bash word, as the scripts hold them.
        EXPECT_EQ(
            run("/bin/bash", {"-c", "printf A | /bin/sed -z \"s/A/" + double_quoted(sed_replacement(text)) + "/\""}),
            text)
            << text;
    }
}

TEST(BuildEscape, XmlParserReadsTheText) {
    for (const char* text : HOSTILE) {
        const std::string document = "<a v=\"" + xml_attribute(text) + "\"/>";
        EXPECT_EQ(run("/usr/bin/python3", {"-c",
                                           "import sys, xml.etree.ElementTree as E\n"
                                           "sys.stdout.buffer.write(E.fromstring(sys.argv[1]).get('v').encode())",
                                           document}),
                  text)
            << document;
    }
    // Control characters XML cannot hold are dropped; NUL everywhere.
    EXPECT_EQ(xml_attribute(std::string("a\x01\x1F\x7F\tb\r\n", 8)), "a&#9;b&#13;&#10;");
    // The explicit length keeps the NUL inside the std::string; built from the literal alone, the
    // string would stop before it.
    EXPECT_EQ(double_quoted(std::string("a\0b", 3)), "ab");
}

TEST(BuildEscape, EachStepAsWritten) {
    struct Case {
        EscapeStep step;
        const char* text;
        const char* expected;
    };
    // Worked example: SingleQuoted turns it's into it'\''s, which closes the quote, adds an
    // escaped quote and reopens. In the SedPattern row, [ is escaped while ] stays bare.
    const Case cases[] = {
        {EscapeStep::DoubleQuoted, "a\"$`\\b\n!", "a\\\"\\$\\`\\\\b\n!"},
        {EscapeStep::SingleQuoted, "it's", "it'\\''s"},
        {EscapeStep::Comment, "a\nb\rc", "a\\nb\\rc"},
        {EscapeStep::SedPattern, "com.example.My/App*[x]^$\\\n", "com\\.example\\.My\\/App\\*\\[x]\\^\\$\\\\\\n"},
        {EscapeStep::SedReplacement, "a&b/c\\d\ne", "a\\&b\\/c\\\\d\\\ne"},
        {EscapeStep::SedText, "a\\b\nc", "a\\\\b\\\nc"},
        {EscapeStep::XmlAttribute, "<Tom & \"Jerry's\">", "&lt;Tom &amp; &quot;Jerry&apos;s&quot;&gt;"},
        {EscapeStep::KotlinString, "a\"b$c\\d\ne\tf", "a\\\"b\\$c\\\\d\\ne\\tf"},
    };
    for (const auto& c : cases) EXPECT_EQ(escape(c.text, c.step), c.expected) << c.text;

    // Each short name the lookup accepts, with its step.
    const std::pair<const char*, EscapeStep> names[] = {
        {"dq", EscapeStep::DoubleQuoted},
        {"sq", EscapeStep::SingleQuoted},
        {"comment", EscapeStep::Comment},
        {"sed_pattern", EscapeStep::SedPattern},
        {"sed_replacement", EscapeStep::SedReplacement},
        {"sed_text", EscapeStep::SedText},
        {"xml", EscapeStep::XmlAttribute},
        {"kotlin", EscapeStep::KotlinString},
    };
    for (const auto& [name, step] : names) EXPECT_EQ(escape_step_named(name), step) << name;
    // An unknown name gives no step rather than a default one.
    EXPECT_EQ(escape_step_named("raw"), std::nullopt);
}

}  // namespace
}  // namespace kv::release
