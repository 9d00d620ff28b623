/*
 * Builds the JSON body of an image-generation request and reads the image list back from the
 * service's JSON reply. A caller builds the prompt from a theme and a device style, wraps it with
 * a size and step count in a GenerationRequest, and serializes it. A reply body goes through
 * parse_fal_response, which walks the tree from store::parse_json_tree and passes `images` to
 * read_images, and each entry of that list to read_image. Each reader stops at its first error.
 */
#include "generate/image_service.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <charconv>

#include "store/json_tree.hpp"

namespace kv::generate {
namespace {

using store::JsonNode;

constexpr std::string_view PROMPT_HEAD = "Generate a beautiful app store screenshot presentation frame. Show a ";
constexpr std::string_view PROMPT_AFTER_STYLE =
    " device in a front-facing view, centered in the image. The device screen area must be "
    "filled with a perfectly uniform solid grey color exactly #808080 with absolutely no "
    "texture, gradient, reflections, or content inside it \xE2\x80\x94 just a flat solid grey "
    "rectangle with crisp sharp edges. The background around the device should be themed in "
    "the style of: ";
constexpr std::string_view PROMPT_AFTER_THEME =
    ". Make the background beautiful, decorative, and eye-catching. The device frame/bezel "
    "should look realistic and premium. High quality, photorealistic, app store marketing "
    "material.";

// Accepts an object whose members are all scanned for `url`, so unknown members are skipped and a
// second `url` is caught, or an array holding only the url. Any other node kind, or a url that is
// not a string, fails with an error naming the expected type.
std::expected<FalImage, std::string> read_image(const JsonNode& node) {
    const JsonNode* url = nullptr;
    if (node.kind == JsonNode::Kind::Object) {
        for (const auto& [key, value] : node.members) {
            if (key != "url") continue;
            if (url) return std::unexpected(std::string("duplicate field `url`"));
            url = &value;
        }
        if (!url) return std::unexpected(std::string("missing field `url`"));
    } else if (node.kind == JsonNode::Kind::Array) {
        // FalImage has one member, so only a one-element array reads; an empty or a two-element
        // array fails with its length.
        if (node.items.size() != 1) {
            return std::unexpected(
                fmt::format("invalid length {}, expected struct FalImage with 1 element", node.items.size()));
        }
        url = &node.items[0];
    } else {
        return std::unexpected(store::invalid_type(node, "struct FalImage"));
    }
    if (url->kind != JsonNode::Kind::String) {
        return std::unexpected(store::invalid_type(*url, "a string"));
    }
    return FalImage{url->text};
}

std::expected<std::vector<FalImage>, std::string> read_images(const JsonNode& node) {
    if (node.kind != JsonNode::Kind::Array) {
        return std::unexpected(store::invalid_type(node, "a sequence"));
    }
    std::vector<FalImage> images;
    for (const auto& item : node.items) {
        auto image = read_image(item);
        // The first bad entry fails the whole list.
        if (!image) return std::unexpected(image.error());
        images.push_back(std::move(*image));
    }
    return images;
}

}  // namespace

std::string build_generation_prompt(std::string_view theme, std::string_view phone_style, std::uint32_t index,
                                    std::uint32_t count) {
    std::string prompt;
    prompt.reserve(PROMPT_HEAD.size() + PROMPT_AFTER_STYLE.size() + PROMPT_AFTER_THEME.size() + theme.size() +
                   phone_style.size() + 200);
    prompt += PROMPT_HEAD;
    prompt += phone_style;
    prompt += PROMPT_AFTER_STYLE;
    prompt += theme;
    prompt += PROMPT_AFTER_THEME;
    // A lone frame (count 0 or 1) gets no suffix; index 2 with count 3 appends text beginning
    // "This is frame 2 of 3 in a set".
    if (count >= 2) {
        prompt += fmt::format(
            " This is frame {} of {} in a set. ALL frames MUST share the exact same visual theme: "
            "same background style, same color palette, same decorative elements, same lighting "
            "and mood.",
            index, count);
    }
    return prompt;
}

// Guidance scale, image count and output format keep the defaults from image_service.hpp.
GenerationRequest make_generation_request(std::string prompt, std::uint32_t width, std::uint32_t height,
                                          std::uint32_t steps) {
    GenerationRequest request;
    request.prompt = std::move(prompt);
    request.image_size = {width, height};
    request.num_inference_steps = steps;
    return request;
}

std::string serialize_generation_request(const GenerationRequest& request) {
    nlohmann::ordered_json size;
    size["width"] = request.image_size.width;
    size["height"] = request.image_size.height;
    nlohmann::ordered_json body;
    body["prompt"] = request.prompt;
    body["image_size"] = std::move(size);
    body["num_inference_steps"] = request.num_inference_steps;
    // The shortest text of the float itself, so 3.5 stays "3.5" (and 0.1f would be "0.1").
    const std::string shortest = fmt::format("{}", request.guidance_scale);
    // Reading that text back as a double gives the double nearest the shortest decimal, so the
    // JSON shows 3.5 and 0.1; widening 0.1f directly would print 0.10000000149011612.
    double guidance = 0;
    std::from_chars(shortest.data(), shortest.data() + shortest.size(), guidance);
    body["guidance_scale"] = guidance;
    body["num_images"] = request.num_images;
    body["output_format"] = request.output_format;
    // Indent -1 gives one line without spaces, false writes non-ASCII as UTF-8 rather than
    // escaping it, and `replace` substitutes U+FFFD for invalid UTF-8 instead of throwing.
    return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Malformed JSON or trailing text fails with the parser's error before any member is looked at;
// `images` is then found by the same object-or-one-element-array rules as read_image.
std::expected<FalResponse, std::string> parse_fal_response(std::string_view body) {
    auto tree = store::parse_json_tree(body);
    if (!tree) return std::unexpected(tree.error());
    const JsonNode& root = *tree;
    const JsonNode* images = nullptr;
    if (root.kind == JsonNode::Kind::Object) {
        for (const auto& [key, value] : root.members) {
            if (key != "images") continue;
            if (images) return std::unexpected(std::string("duplicate field `images`"));
            images = &value;
        }
        if (!images) return std::unexpected(std::string("missing field `images`"));
    } else if (root.kind == JsonNode::Kind::Array) {
        if (root.items.size() != 1) {
            return std::unexpected(
                fmt::format("invalid length {}, expected struct FalResponse with 1 element", root.items.size()));
        }
        images = &root.items[0];
    } else {
        return std::unexpected(store::invalid_type(root, "struct FalResponse"));
    }
    // An empty `images` array gives an empty response, not an error.
    auto list = read_images(*images);
    if (!list) return std::unexpected(list.error());
    return FalResponse{std::move(*list)};
}

}  // namespace kv::generate
