/*
 * Turns an App Name into the identifiers a new project needs: derived_slug filters the lower-cased
 * name down to slug characters, effective_slug lets a typed slug win over that, and
 * default_bundle_id builds the bundle id from whichever slug results.
 */
#include "shell/project_slug.hpp"

#include "platform/utf8.hpp"
#include "shell/constants.hpp"
#include "shell/unicode_text.hpp"

namespace kv::shell {

std::string derived_slug(std::string_view app_name) {
    const std::string lower = lowercase_full(app_name);
    std::string out;
    out.reserve(lower.size());
    // Steps by whole UTF-8 sequences, so a kept multi-byte character is appended with all of its
    // bytes and never split.
    for (std::size_t pos = 0; pos < lower.size();) {
        auto decoded = platform::decode_utf8_at(lower, pos);
        // The lower-cased text is well-formed; skip a byte defensively all the same.
        const std::size_t length = decoded ? decoded->length : 1;
        if (decoded && (decoded->code_point == U'_' || is_alphanumeric(decoded->code_point)))
            out.append(lower, pos, length);
        pos += length;
    }
    return out;
}

std::string effective_slug(std::string_view typed_slug, std::string_view derived) {
    return std::string(typed_slug.empty() ? derived : typed_slug);
}

std::string default_bundle_id(std::string_view effective) {
    if (effective.empty()) return std::string(FALLBACK_BUNDLE_ID);
    return std::string(BUNDLE_ID_PREFIX) + std::string(effective);
}

}  // namespace kv::shell
