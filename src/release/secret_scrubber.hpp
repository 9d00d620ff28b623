#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kv::release {

inline constexpr std::string_view REDACTED = "[redacted]";

// The secrets of one upload run (key texts, tokens, assertions). Every log
// line and status message passes through scrub() before it is shown, so an
// answer that quotes a token back, or any other path, never shows one.
class SecretScrubber {
public:
    // Shorter values are not secrets worth the name, and blanking them would
    // garble ordinary text.
    static constexpr std::size_t MIN_SECRET_BYTES = 8;

    void add(std::string_view secret);
    // A PEM text: the whole text and each line of its base64 body.
    void add_pem(std::string_view pem);

    std::string scrub(std::string_view text) const;

private:
    std::vector<std::string> secrets_;
};

}  // namespace kv::release
