/*
 * Tests the request side of image generation. It builds the prompt from a theme, a device style
 * and the frame's place in a set, serialises a request to compact JSON, and parses the service's
 * JSON reply into image URLs, rejecting malformed replies with specific messages.
 * `ONE_FRAME_PROMPT` is the full expected single-frame text, and prompts for frames of a set
 * append a fixed suffix to it.
 */
#include "generate/image_service.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kv::generate {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string ONE_FRAME_PROMPT =
    "Generate a beautiful app store screenshot presentation frame. Show a iPhone 16 Pro device in "
    "a front-facing view, centered in the image. The device screen area must be filled with a "
    "perfectly uniform solid grey color exactly #808080 with absolutely no texture, gradient, "
    "reflections, or content inside it \u2014 just a flat solid grey rectangle with crisp sharp "
    "edges. The background around the device should be themed in the style of: ocean sunset. "
    "Make the background beautiful, decorative, and eye-catching. The device frame/bezel should "
    "look realistic and premium. High quality, photorealistic, app store marketing material.";

TEST(GenerationPrompt, SingleFrameHasNoSuffix) {
    EXPECT_EQ(build_generation_prompt("ocean sunset", "iPhone 16 Pro", 1, 1), ONE_FRAME_PROMPT);
    // A total of 0 frames also gives no suffix, the same as 1.
    EXPECT_EQ(build_generation_prompt("ocean sunset", "iPhone 16 Pro", 1, 0), ONE_FRAME_PROMPT);
}

TEST(GenerationPrompt, FramesOfASetShareTheTheme) {
    EXPECT_EQ(build_generation_prompt("ocean sunset", "iPhone 16 Pro", 1, 2),
              ONE_FRAME_PROMPT +
                  " This is frame 1 of 2 in a set. ALL frames MUST share the exact same visual "
                  "theme: same background style, same color palette, same decorative elements, "
                  "same lighting and mood.");
    // The suffix follows "material." after one space and carries both the frame number and the
    // total.
    EXPECT_THAT(build_generation_prompt("t", "s", 12, 30), HasSubstr("material. This is frame 12 of 30 in a set."));
}

TEST(GenerationPrompt, StyleAndThemeInsertedUnchanged) {
    // Theme and style are inserted with no trimming or escaping, so their leading and trailing
    // spaces, newline, quotes and braces survive.
    std::string prompt = build_generation_prompt("  neon\n\"city\" ", " Pixel {x} ", 1, 1);
    EXPECT_THAT(prompt, HasSubstr("Show a  Pixel {x}  device in"));
    EXPECT_THAT(prompt, HasSubstr("themed in the style of:   neon\n\"city\" . Make the"));
}

TEST(GenerationRequestJson, CompactMembersInOrder) {
    std::string prompt = build_generation_prompt("ocean sunset", "iPhone 16 Pro", 2, 3);
    // The size, 1290×2796, and the 28 steps come from the caller. Guidance 3.5, one image and PNG
    // output are fixed by `make_generation_request`, and the members appear in this order with no
    // spaces.
    std::string json = serialize_generation_request(make_generation_request(prompt, 1290, 2796, 28));
    // The em dash stays raw.
    EXPECT_EQ(json, "{\"prompt\":\"" + prompt +
                        "\",\"image_size\":{\"width\":1290,\"height\":2796},"
                        "\"num_inference_steps\":28,\"guidance_scale\":3.5,\"num_images\":1,"
                        "\"output_format\":\"png\"}");
}

TEST(GenerationRequestJson, EscapesOnlyQuotesBackslashesAndControls) {
    std::string json = serialize_generation_request(make_generation_request("a\"b\\c\nd\te\x01\x7F\u00e9/", 1, 2, 3));
    EXPECT_THAT(json, StartsWith("{\"prompt\":\"a\\\"b\\\\c\\nd\\te\\u0001\x7F\u00e9/\","));
}

TEST(FalResponseReading, AcceptedForms) {
    struct Case {
        std::string body;
        std::vector<std::string> urls;
    };
    // Unknown members are ignored. Arrays are accepted in place of objects as positional fields,
    // so [[["u"]]] is a response whose images list holds one image whose URL is "u". Surrounding
    // whitespace is allowed.
    const std::vector<Case> cases = {
        {R"({"images":[{"url":"https://cdn/a.png"}]})", {"https://cdn/a.png"}},
        {R"({"seed":5,"images":[{"width":1290,"url":"u1","content_type":"image/png"},{"url":"u2"}],)"
         R"("timings":{"inference":1.5,"list":[1,{"x":null}]},"has_nsfw_concepts":[false]})",
         {"u1", "u2"}},
        {R"({"images":[]})", {}},
        {R"([[["u"]]])", {"u"}},
        {R"({"images":[["u"]]})", {"u"}},
        {" \t\r\n{\"images\":[{\"url\":\"u\"}]} \t\r\n", {"u"}},
        {R"({"images":[{"url":"u","url_extra":1}],"images2":"x"})", {"u"}},
    };
    for (const auto& c : cases) {
        auto parsed = parse_fal_response(c.body);
        ASSERT_TRUE(parsed) << c.body << ": " << parsed.error();
        std::vector<std::string> urls;
        for (const auto& image : parsed->images) urls.push_back(image.url);
        EXPECT_EQ(urls, c.urls) << c.body;
    }
}

TEST(FalResponseReading, RejectedForms) {
    struct Case {
        std::string body;
        std::string error_part;
    };
    // Duplicate fields, wrong types, trailing content, a leading byte-order mark, an empty body
    // and HTML are all refused. An empty `error_part` means only that some message must be
    // present.
    const std::vector<Case> cases = {
        {R"({"data":[]})", "missing field `images`"},
        {R"({"images":[{"href":"u"}]})", "missing field `url`"},
        {R"({"images":[{"url":"u"}]} x)", ""},
        {R"({"images":[{"url":"u"}]}{})", ""},
        {R"({"images":[],"images":[{"url":"u"}]})", "duplicate field `images`"},
        {R"({"images":[{"url":"a","url":"b"}]})", "duplicate field `url`"},
        {R"({"images":{"url":"u"}})", "invalid type: map, expected a sequence"},
        {R"({"images":[{"url":5}]})", "invalid type: integer `5`, expected a string"},
        {R"({"images":[{"url":null}]})", "invalid type: null, expected a string"},
        {R"({"images":["u"]})", "expected struct FalImage"},
        {R"("images")", "expected struct FalResponse"},
        {R"([])", "invalid length 0"},
        {R"([[],[]])", "invalid length 2"},
        {R"({"images":[{"url":"u"}],"extra":[1,}})", ""},
        {"\xEF\xBB\xBF{\"images\":[]}", ""},
        {"", ""},
        {"<html>busy</html>", ""},
    };
    for (const auto& c : cases) {
        auto parsed = parse_fal_response(c.body);
        ASSERT_FALSE(parsed) << c.body;
        // `HasSubstr("")` always matches, so for those cases the non-empty check below is the real
        // test.
        EXPECT_THAT(parsed.error(), HasSubstr(c.error_part)) << c.body;
        EXPECT_FALSE(parsed.error().empty()) << c.body;
    }
}

}  // namespace
}  // namespace kv::generate
