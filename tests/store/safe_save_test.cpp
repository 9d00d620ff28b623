#include "store/safe_save.hpp"

#include <gtest/gtest.h>

#include <string>

#include "file_helpers.hpp"
#include "support/temp_dir.hpp"

namespace kv::store {
namespace {

using kv::testing::read_file;
using kv::testing::TempDir;
using kv::testing::write_file;

constexpr std::size_t CAP = 1 << 20;

// A usability check that counts its calls and takes texts starting with "ok".
struct CountingCheck {
    int calls = 0;
    bool operator()(std::string_view text) {
        ++calls;
        return text.starts_with("ok");
    }
};

class SafeSave : public ::testing::Test {
protected:
    bool save(const std::string& text) {
        ::testing::internal::CaptureStderr();
        const bool saved =
            save_file_safely(file(), text, {}, CAP, [this](std::string_view t) { return check_(t); }).has_value();
        last_err_ = ::testing::internal::GetCapturedStderr();
        return saved;
    }
    std::filesystem::path file() const { return dir_ / "record.json"; }
    TempDir dir_;
    CountingCheck check_;
    std::string last_err_;
};

// The decision whether to keep a backup reads the old file only when it is not
// the version we wrote or a loader found usable.
TEST_F(SafeSave, OnlyAFileChangedByOthersIsReadAgain) {
    write_file(file(), "ok, someone else's");
    ASSERT_TRUE(save("ok 1"));
    EXPECT_EQ(check_.calls, 1);
    ASSERT_TRUE(save("ok 2"));
    ASSERT_TRUE(save("ok 3"));
    EXPECT_EQ(check_.calls, 1);  // our own writes are known

    write_file(file(), "ok, edited by hand");  // rewritten in place: another size and time
    ASSERT_TRUE(save("ok 4"));
    EXPECT_EQ(check_.calls, 2);

    const auto other = dir_ / "other";
    write_file(other, "broken, same size!");  // as long as "ok 4" is not: a new file renamed over ours
    std::filesystem::rename(other, file());
    ASSERT_TRUE(save("ok 5"));
    EXPECT_EQ(check_.calls, 3);
    EXPECT_EQ(read_file(dir_ / "record.json.bak"), "broken, same size!");
    EXPECT_NE(last_err_.find("Kept the unreadable file"), std::string::npos);
    EXPECT_EQ(read_file(file()), "ok 5");
}

TEST_F(SafeSave, AVersionALoaderFoundUsableIsNotReadAgain) {
    write_file(file(), "ok, loaded");
    const StoreFileText read = read_store_file(file(), CAP).value_or(StoreFileText{});
    EXPECT_EQ(read.text, "ok, loaded");
    remember_usable_file(file(), read.stamp);
    ASSERT_TRUE(save("ok 1"));
    EXPECT_EQ(check_.calls, 0);
}

TEST_F(SafeSave, AStampFromBeforeAChangeDoesNotHideIt) {
    write_file(file(), "ok, loaded");
    const StoreFileText read = read_store_file(file(), CAP).value_or(StoreFileText{});
    write_file(file(), "broken since");
    remember_usable_file(file(), read.stamp);
    ASSERT_TRUE(save("ok 1"));
    EXPECT_EQ(check_.calls, 1);
    EXPECT_EQ(read_file(dir_ / "record.json.bak"), "broken since");
}

TEST_F(SafeSave, ReadStoreFileRefusesWhatIsNotASmallRegularFile) {
    EXPECT_FALSE(read_store_file(file(), CAP).has_value());
    write_file(file(), "12345");
    EXPECT_FALSE(read_store_file(file(), 4).has_value());
    EXPECT_EQ(read_store_file(file(), 5).value_or(StoreFileText{}).text, "12345");
    EXPECT_FALSE(read_store_file(dir_.path(), CAP).has_value());
}

}  // namespace
}  // namespace kv::store
