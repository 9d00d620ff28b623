#include "release/lookup_env.hpp"

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"

namespace kv::release {
namespace {

using testing::ScopedEnv;

TEST(LookupEnv, DotenvFirstThenEnvironment) {
    struct Case {
        const char* name;
        std::optional<std::string> dotenv;  // nothing: key absent from the map
        const char* environment;            // nullptr: unset
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"empty .env value hides the environment", "", "from-env", std::nullopt},
        {".env value wins", "from-dotenv", "from-env", "from-dotenv"},
        {"absent key comes from the environment, untrimmed", std::nullopt, "  spaced value ", "  spaced value "},
        {"set but empty environment value", std::nullopt, "", std::nullopt},
        {"nowhere", std::nullopt, nullptr, std::nullopt},
        {"environment value that is not UTF-8", std::nullopt, "caf\xE9", std::nullopt},
        {".env value without environment", "v", nullptr, "v"},
    };
    const char* key = "APP_STORE_CONNECT_API_KEY_KEY_ID";
    for (const auto& c : cases) {
        ScopedEnv env(key, c.environment);
        store::DotenvMap map{{"OTHER", "x"}};
        if (c.dotenv) map[key] = *c.dotenv;
        EXPECT_EQ(lookup_env(map, key), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace kv::release
