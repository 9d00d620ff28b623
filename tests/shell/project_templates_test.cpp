// The escaping of the App Name for the Rust string literal in src/main.rs,
// and, where rustc is installed, that the compiler reads it back as typed.

#include "shell/project_templates.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

#include "support/file_text.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using kv::testing::TempDir;

TEST(RustFormatStringContent, EscapesWhatRustWouldReadOrRefuse) {
    const struct {
        const char* text;
        const char* escaped;
    } cases[] = {
        {"My App", "My App"},
        {"say \"hi\" \\ now", "say \\\"hi\\\" \\\\ now"},
        {"{name} {{x}}", "{{name}} {{{{x}}}}"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {"nul\x01 del\x7F", "nul\\u{1} del\\u{7f}"},
        // Every text-direction control rustc denies in a literal.
        {"\u202A\u202B\u202C\u202D\u202E", "\\u{202a}\\u{202b}\\u{202c}\\u{202d}\\u{202e}"},
        {"\u2066\u2067\u2068\u2069", "\\u{2066}\\u{2067}\\u{2068}\\u{2069}"},
        {"abc\u202Edef", "abc\\u{202e}def"},
        // Their neighbours, and marks rustc takes raw, stay as they are.
        {"\u2029\u202F\u2065\u206A", "\u2029\u202F\u2065\u206A"},
        {"\u200E\u200F\u061C\u0085\uFEFF", "\u200E\u200F\u061C\u0085\uFEFF"},
        {"caf\u00E9 \U0001F680", "caf\u00E9 \U0001F680"},
        {"bad\xFF", "bad\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kv::shell::rust_format_string_content(c.text), c.escaped) << c.text;
    }
}

// Runs a shell command; its standard output, and whether it exited with 0.
struct CommandResult {
    std::string out;
    bool ok;
};

CommandResult run(const std::string& command) {
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {"popen failed", false};
    std::string out;
    std::array<char, 4096> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
    const int status = ::pclose(pipe);
    return {out, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

// The literal of the h1 line of a generated main.rs, quotes included.
std::string heading_literal(const std::string& main_rs) {
    const std::string start = "h1 { ";
    const std::size_t from = main_rs.find(start);
    const std::size_t to = main_rs.find(" }\n", from);
    if (from == std::string::npos || to == std::string::npos) return {};
    return main_rs.substr(from + start.size(), to - from - start.size());
}

TEST(RustFormatStringContent, RustcReadsTheHeadingBackAsTyped) {
    if (!run("command -v rustc >/dev/null 2>&1").ok) GTEST_SKIP() << "rustc is not installed";
    const std::string names[] = {
        "My App",
        "He said \"hi\" \\ {x} {slug} <b>&amp;</b> tab\tcr\rnl\nnul\x01 del\x7F",
        "\u202Eevil\u202C \u2066iso\u2069 \u2067r\u2068f\u202A\u202B\u202D",
        "caf\u00E9 \u200F\u061C\u2028 \U0001F680",
    };
    TempDir dir;
    for (const std::string& name : names) {
        const std::string literal = heading_literal(kv::shell::main_rs(name));
        ASSERT_FALSE(literal.empty()) << name;
        // rsx! reads the literal as a format string, as format! does.
        std::ofstream(dir / "main.rs", std::ios::trunc)
            << "fn main() {\n    print!(\"{}\", format!(" << literal << "));\n}\n";
        const fs::path program = dir / "heading";
        const CommandResult built =
            run("rustc --edition 2021 -o '" + program.string() + "' '" + (dir / "main.rs").string() + "' 2>&1");
        ASSERT_TRUE(built.ok) << built.out << "\nfor " << literal;
        const CommandResult shown = run("'" + program.string() + "'");
        ASSERT_TRUE(shown.ok);
        EXPECT_EQ(shown.out, name) << literal;
    }
}

}  // namespace
