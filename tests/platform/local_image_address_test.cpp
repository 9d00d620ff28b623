/*
 * Checks that local_image_address builds "/localimg/" plus the path with every byte
 * percent-encoded except letters, digits, '-', '_', '.' and '~'. Separators, drive colons, spaces,
 * '+' and '?' are therefore all encoded.
 */
#include "platform/local_image_address.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(LocalImageAddress, EncodesEveryByteButUnreserved) {
    struct Case {
        std::string path;
        std::string address;
    };
    const std::vector<Case> cases = {
        {"C:\\Shots\\a b.png", "/localimg/C%3A%5CShots%5Ca%20b.png"},
        {"/home/u/shots/x-1_2.~.png", "/localimg/%2Fhome%2Fu%2Fshots%2Fx-1_2.~.png"},
        {"/tmp/Caf\xC3\xA9/a+b?.png", "/localimg/%2Ftmp%2FCaf%C3%A9%2Fa%2Bb%3F.png"},
        {"", "/localimg/"},
        // Bytes that are not UTF-8 become U+FFFD, so the address names another file.
        {"/tmp/\xFF.png", "/localimg/%2Ftmp%2F%EF%BF%BD.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(kv::platform::local_image_address(c.path), c.address) << c.path;
}

}  // namespace
