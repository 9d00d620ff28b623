/*
 * Tests the .env reader: its per-line parsing rules, reading from a path that may be missing or a
 * folder, and the merging of several .env files by precedence. The DotenvCollect fixture lays out
 * a working folder, a program folder with its parent, and two explicit files under one temporary
 * root. The files share keys, so each entry of a merged map shows which source won.
 */
#include "store/dotenv.hpp"

#include <gtest/gtest.h>

#include "file_helpers.hpp"
#include "support/temp_dir.hpp"

namespace kv::store {
namespace {

using kv::testing::TempDir;
using kv::testing::write_file;

TEST(DotenvParse, LineRules) {
    struct Case {
        std::string text;
        DotenvMap expected;
    };
    // Keys and values are trimmed of Unicode white space, the first = splits, and a later
    // duplicate key wins. A # starts a comment only at the start of a line, and an "export "
    // prefix stays in the key. Quotes go as the cases show: "'v'" gives v, but '"v"' keeps the
    // inner double quotes. One invalid UTF-8 byte empties the whole result.
    const std::vector<Case> cases = {
        {"  KEY = \"value\" ", {{"KEY", "value"}}},
        {"K='v'", {{"K", "v"}}},
        {"K=\"'v'\"", {{"K", "v"}}},
        {"K='\"v\"'", {{"K", "\"v\""}}},
        {"K=\" a \"", {{"K", " a "}}},
        {"K=\"open", {{"K", "open"}}},
        {"K=\"\"\"x\"", {{"K", "x"}}},
        {"URL=a=b=c", {{"URL", "a=b=c"}}},
        {"K=", {{"K", ""}}},
        {"=v", {{"", "v"}}},
        {"\n   \n# c=1\n   #x=2\nnoequals\n", {}},
        {"export KEY=1", {{"export KEY", "1"}}},
        {"K=v # note", {{"K", "v # note"}}},
        {"A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}},
        {"A=1\nA=2", {{"A", "2"}}},
        {"\u00A0\u3000K\u2003=\u2028v\u205F", {{"K", "v"}}},
        {"K=\u200Bv", {{"K", "\u200Bv"}}},  // zero-width space is not white space
        // A leading byte-order mark is no part of the first key, and only a leading one goes.
        {"\xEF\xBB\xBFKEY=1", {{"KEY", "1"}}},
        {"\xEF\xBB\xBF#C=1", {}},
        {"\xEF\xBB\xBF\xEF\xBB\xBF"
         "K=1",
         {{"\xEF\xBB\xBF"
           "K",
           "1"}}},
        {"A=1\n\xEF\xBB\xBF"
         "B=2",
         {{"A", "1"},
          {"\xEF\xBB\xBF"
           "B",
           "2"}}},
        {"GOOD=1\nBAD=\xff\n", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_dotenv_text(c.text), c.expected) << c.text;
    }
}

TEST(DotenvParse, FilesThatCannotBeUsedGiveNothing) {
    TempDir dir;
    EXPECT_TRUE(parse_dotenv(dir / "missing").empty());
    // A folder in place of the file gives an empty map, just as a missing file does.
    EXPECT_TRUE(parse_dotenv(dir.path()).empty());
    write_file(dir / ".env", "A=1\nB=2\n");
    EXPECT_EQ(parse_dotenv(dir / ".env"), (DotenvMap{{"A", "1"}, {"B", "2"}}));
}

// cwd/.env, prog/.env, and the program folder's ancestors, plus two explicit files.
class DotenvCollect : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(program_dir());
        std::filesystem::create_directories(cwd());
        write_file(cwd() / ".env", "CWD=cwd\nSHARED=cwd\n");
        write_file(program_dir() / ".env", "SHARED=prog\nPROG=prog\nUP=prog\n");
        // This file sits in the program folder's parent, root/app, one step up from app/bin.
        write_file(root_ / "app" / ".env", "UP=parent\nPARENT=parent\nEXPL=parent\n");
        write_file(root_ / "one.env", "EXPL=one\nONE=1\nTWICE=one\n");
        write_file(root_ / "two.env", "TWICE=two\nEMPTY=\n");
    }
    std::filesystem::path cwd() const { return root_ / "work"; }
    std::filesystem::path program_dir() const { return root_ / "app" / "bin"; }
    TempDir root_;
};

TEST_F(DotenvCollect, Precedence) {
    // Rewriting one.env adds CWD with nothing after the =, to show that an explicit file overrides
    // the working folder even with an empty value.
    write_file(root_ / "one.env", "EXPL=one\nONE=1\nTWICE=one\nCWD=\n");
    DotenvMap map =
        collect_dotenv_from(cwd(), program_dir(), {root_ / "one.env", root_ / "missing.env", root_ / "two.env"});
    const DotenvMap expected = {
        {"CWD", ""},                           // an explicit file wins, also with an empty value
        {"SHARED", "cwd"},                     // working folder before program folder
        {"PROG", "prog"},     {"UP", "prog"},  // program folder before its parent
        {"PARENT", "parent"}, {"EXPL", "one"}, {"ONE", "1"}, {"TWICE", "two"},  // the later explicit file wins
        {"EMPTY", ""},
    };
    EXPECT_EQ(map, expected);
}

TEST_F(DotenvCollect, CandidatesAloneAndMissingOrigins) {
    EXPECT_EQ(collect_dotenv_from(cwd(), program_dir(), {}).at("SHARED"), "cwd");
    // Without a working folder, the program folder's SHARED shows through and CWD never appears.
    DotenvMap without_cwd = collect_dotenv_from(std::nullopt, program_dir(), {});
    EXPECT_EQ(without_cwd.at("SHARED"), "prog");
    EXPECT_FALSE(without_cwd.contains("CWD"));
    DotenvMap without_program = collect_dotenv_from(cwd(), std::nullopt, {});
    // Without a program folder, neither it nor its parent is read, so only the working folder's
    // two keys remain.
    EXPECT_EQ(without_program, (DotenvMap{{"CWD", "cwd"}, {"SHARED", "cwd"}}));
    // A folder named .env inside dir.env stands where the working folder's file would be and
    // yields nothing.
    std::filesystem::create_directories(root_ / "dir.env" / ".env");
    EXPECT_TRUE(collect_dotenv_from(root_ / "dir.env", std::nullopt, {}).empty());
}

}  // namespace
}  // namespace kv::store
