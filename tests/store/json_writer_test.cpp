/*
 * Checks that JsonWriter prints exactly what nlohmann's ordered_json dump prints with a two-space
 * indent and replacement of ill-formed UTF-8. Random values are built as ordered_json, replayed
 * into a writer by a recursive walk, and the writer's whole text is compared. ordered_json keeps
 * members in insertion order, so both sides print them in the same sequence.
 */
#include "store/json_writer.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>

namespace kv::store {
namespace {

using Json = nlohmann::ordered_json;

std::string random_text(std::mt19937& rng) {
    // ASCII, escapes, controls, valid multi-byte text and ill-formed bytes.
    static const std::vector<std::string> pieces = {"a",
                                                    "Z",
                                                    " ",
                                                    "/",
                                                    "\"",
                                                    "\\",
                                                    "\b",
                                                    "\t",
                                                    "\n",
                                                    "\f",
                                                    "\r",
                                                    "\x01",
                                                    "\x1f",
                                                    "\x7f",
                                                    "é",
                                                    "✓",
                                                    "\xF0\x9F\x98\x80",
                                                    "\xff",
                                                    "\xC3",
                                                    "\xE0\x80",
                                                    "\xED\xA0\x80",
                                                    "\xF4\x90",
                                                    "\x80",
                                                    "\xE2\x9C"};
    std::string out;
    // Zero to six pieces are joined, so the empty string occurs, and an ill-formed piece can sit
    // next to any other piece or end the string.
    const int count = std::uniform_int_distribution<int>(0, 6)(rng);
    for (int i = 0; i < count; ++i)
        out += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
    return out;
}

Json random_json(std::mt19937& rng, int depth) {
    // Cases 0 to 3 are scalars and 4 and 5 are containers; past depth 4 the range ends at 3, which
    // stops the recursion. Only unsigned integers are made, the one number kind write passes on.
    switch (std::uniform_int_distribution<int>(0, depth > 4 ? 3 : 5)(rng)) {
        case 0:
            return random_text(rng);
        case 1:
            return std::uniform_int_distribution<int>(0, 1)(rng) == 1;
        case 2:
            return nullptr;
        case 3:
            return std::uniform_int_distribution<unsigned long long>()(rng);
        case 4: {
            Json array = Json::array();
            const int count = std::uniform_int_distribution<int>(0, 3)(rng);
            for (int i = 0; i < count; ++i) array.push_back(random_json(rng, depth + 1));
            return array;
        }
        default: {
            Json object = Json::object();
            const int count = std::uniform_int_distribution<int>(0, 3)(rng);
            // The index suffix keeps keys distinct. random_text repeats often, and assigning to an
            // existing key would replace its member instead of adding one.
            for (int i = 0; i < count; ++i) object[random_text(rng) + std::to_string(i)] = random_json(rng, depth + 1);
            return object;
        }
    }
}

// Replays a library value as writer calls, with begin and end around each container and key before
// each member. The default branch only meets null here, given what random_json makes.
void write(JsonWriter& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::object:
            out.begin_object();
            for (const auto& [key, member] : value.items()) {
                out.key(key);
                write(out, member);
            }
            out.end_object();
            break;
        case Json::value_t::array:
            out.begin_array();
            for (const auto& element : value) write(out, element);
            out.end_array();
            break;
        case Json::value_t::string:
            // The stored bytes go through unchanged, ill-formed ones included, so the writer
            // itself has to do the replacement.
            out.string(value.get_ref<const std::string&>());
            break;
        case Json::value_t::boolean:
            out.boolean(value.get<bool>());
            break;
        case Json::value_t::number_unsigned:
            out.number(value.get<unsigned long long>());
            break;
        default:
            out.null();
    }
}

// Byte for byte what the library's pretty printer writes with replacement of
// ill-formed UTF-8, for values of every kind and texts of every sort.
TEST(JsonWriter, WritesTheLibrarysPrettyForm) {
    std::mt19937 rng(7);
    for (int round = 0; round < 5000; ++round) {
        const Json value = random_json(rng, 0);
        JsonWriter writer;
        write(writer, value);
        // The dump arguments are an indent of 2 with spaces, no escaping of non-ASCII text, and
        // replacement of invalid UTF-8 rather than an exception.
        ASSERT_EQ(writer.take(), value.dump(2, ' ', false, Json::error_handler_t::replace));
    }
}

}  // namespace
}  // namespace kv::store
