// The code-signing identities from a stub `security` on PATH.

#include "shell/signing_identities.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "stub_tools.hpp"
#include "support/file_text.hpp"

namespace {

using namespace std::chrono_literals;
using kv::shell::list_signing_identities;
using kv::shell::parse_identity_line;
using Ids = std::vector<std::string>;

// Both identities carry the same team suffix in parentheses and differ only in their prefix, so
// the tests below can tell the order of the returned list.
const char* const DEV = "Apple Development: Jane Doe (ABCDE12345)";
const char* const DIST = "Apple Distribution: Quendary Ltd (ABCDE12345)";

// Only the first double-quoted text on a line counts, and only when it starts exactly with "Apple
// Development" or "Apple Distribution". Anything after the closing quote is ignored, such as the
// revoked marker. Lower case, a leading blank, other prefixes, a missing closing quote, the
// summary line and empty input give nothing. The last case shows that an empty first pair rejects
// the line rather than moving on to a later pair.
TEST(ParseIdentityLine, KeepsTheQuotedAppleIdentities) {
    const struct {
        const char* line;
        std::optional<std::string> identity;
    } cases[] = {
        {"  1) 0123456789ABCDEF0123456789ABCDEF01234567 \"Apple Distribution: Q (T1)\"", "Apple Distribution: Q (T1)"},
        {"  2) 0123456789ABCDEF0123456789ABCDEF01234567 \"Apple Development: J (T2)\" (CSSMERR_TP_CERT_REVOKED)",
         "Apple Development: J (T2)"},
        {"\"Apple Distribution\"", "Apple Distribution"},
        {"x \" Apple Distribution: leading blank\"", std::nullopt},
        {"x \"apple distribution: lower\"", std::nullopt},
        {"x \"Developer ID Application: X (Y)\"", std::nullopt},
        {"x \"iPhone Distribution: old name (Y)\"", std::nullopt},
        {"x \"Apple Distribution: unclosed", std::nullopt},
        {"     2 valid identities found", std::nullopt},
        {"", std::nullopt},
        {"\"\" \"Apple Distribution: second pair\"", std::nullopt},
    };
    // Streaming the line makes a failing case name its own input.
    for (const auto& c : cases) EXPECT_EQ(parse_identity_line(c.line), c.identity) << c.line;
}

struct Listing : ::testing::Test {
    kv::testing::StubTools tools;
    // The stub prints `output` with printf (so escapes such as \r and \377 work).
    void security_prints(const std::string& printf_format, const std::string& more = "") {
        // Each call rewrites the same stub script, so one test can change the tool's output
        // between calls; `more` runs as further shell lines after the printf.
        tools.add("security", "printf '" + printf_format + "'\n" + more);
    }
};

TEST_F(Listing, TheToolsOutputInItsOrder) {
    const std::string lines =
        std::string("  1) 0123456789ABCDEF0123456789ABCDEF01234567 \"") + DEV +
        "\"\\n  2) FEDCBA9876543210FEDCBA9876543210FEDCBA98 \"" + DIST +
        "\"\\n  3) 1111111111111111111111111111111111111111 \"Developer ID Application: X (Y)\"\\n"
        "  4) 2222222222222222222222222222222222222222 \"" +
        DEV + "\"\\n     4 valid identities found\\n";
    security_prints(lines);
    // Entry 3 is dropped for its prefix and entry 4 repeats entry 1, so the expected list is DEV,
    // DIST, DEV in the tool's order.
    EXPECT_EQ(list_signing_identities(), (Ids{DEV, DIST, DEV})) << "development first, duplicates kept, unsorted";
}

TEST_F(Listing, LineEndsAndALastLineWithoutOne) {
    const struct {
        const char* output;
        Ids identities;
    } cases[] = {
        {"1) A \"Apple Distribution: crlf (T)\"\\r\\n2) B \"Apple Development: d (T)\"\\r\\n",
         {"Apple Distribution: crlf (T)", "Apple Development: d (T)"}},
        {"1) A \"Apple Distribution: no end (T)\"", {"Apple Distribution: no end (T)"}},
        {"1) A \"Apple Distribution: inner\\r (T)\"\\n", {"Apple Distribution: inner\r (T)"}},
        {"", {}},
        {"     0 valid identities found\\n", {}},
    };
    // CRLF endings are stripped from each line, a carriage return inside the quotes stays in the
    // identity, and a last line with no newline still counts.
    for (const auto& c : cases) {
        security_prints(c.output);
        EXPECT_EQ(list_signing_identities(), c.identities) << c.output;
    }
}

TEST_F(Listing, OutputThatIsNotUtf8GivesNothing) {
    // The first line is valid, yet one lone byte that is not UTF-8 rejects the whole output, so
    // even DIST is not returned.
    security_prints(std::string("1) A \"") + DIST + "\"\\n2) B \"Apple Development: caf\\351 (T)\"\\n");
    EXPECT_EQ(list_signing_identities(), Ids{});
}

TEST_F(Listing, AFailingToolIsParsedAllTheSameAndItsErrorsAreNot) {
    // The extra lines write a matching line and a stray byte to standard error and exit 51. The
    // expected result shows that only standard output is parsed and that the exit status is
    // ignored.
    security_prints(std::string("1) A \"") + DIST + "\"\\n",
                    std::string("echo '2) B \"") + DEV + "\"' >&2\nprintf '\\377' >&2\nexit 51\n");
    EXPECT_EQ(list_signing_identities(), Ids{DIST});
}

TEST_F(Listing, StartedWithoutAShellWithItsArgumentsAndNoInput) {
    const auto record = tools.dir() / "args.txt";
    // Reading standard input ends at once when it is closed; a terminal or a pipe would hang here.
    tools.add("security", "for a in \"$@\"; do printf '%s|' \"$a\"; done > '" + record.string() +
                              "'\ncat > /dev/null\necho '1) A \"" + DIST + "\"'\n");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(list_signing_identities(5s), Ids{DIST});
    // With a 5 s limit the call must finish in under 4 s, which holds only if the tool's input is
    // closed rather than left open.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    // The joined record shows exactly four arguments, each passed unchanged, with no shell
    // splitting or quoting in between.
    EXPECT_EQ(kv::testing::read_text(record), "find-identity|-v|-p|codesigning|");
}

TEST_F(Listing, AMissingOrHangingToolGivesNothing) {
    // Before any stub is added, the call must give an empty list.
    EXPECT_EQ(list_signing_identities(), Ids{}) << "no security on PATH";
    // The stub prints a valid line and then replaces itself with a 60 s sleep.
    tools.add("security", std::string("echo '1) A \"") + DIST + "\"'\nexec sleep 60\n");
    const auto start = std::chrono::steady_clock::now();
    // With a 300 ms limit the printed line is thrown away, and the 10 s bound shows the sleeping
    // process is not waited out.
    EXPECT_EQ(list_signing_identities(300ms), Ids{}) << "a tool that never ends";
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

}  // namespace
