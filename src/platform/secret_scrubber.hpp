#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kv::platform {

inline constexpr std::string_view REDACTED = "[redacted]";

// The secrets of one run (key texts, tokens, assertions, the image service's
// key). Every log line and status message passes through scrub() before it is
// shown, so an answer that quotes a secret back never shows it.
class SecretScrubber {
public:
    // Shorter values are not secrets worth the name, and blanking them would
    // garble ordinary text.
    static constexpr std::size_t MIN_SECRET_BYTES = 8;

    void add(std::string_view secret);
    // A PEM text: the whole text and each line of its base64 body.
    void add_pem(std::string_view pem);

    // Also blanks the start of a secret that a bounded quote cut off right
    // before its "… (N more bytes)" marker. For texts of a bounded length (a
    // message, a log line): bound a longer one first.
    std::string scrub(std::string_view text) const;
    // Outside text for a message, of any length: its secrets blanked first,
    // then bounded, so a secret blanked leaves room for the rest
    // (platform::bounded_quote).
    std::string quote(std::string_view text) const;

private:
    std::string blank_whole_secrets(std::string_view text) const;
    void blank_cut_secrets(std::string& text) const;

    std::vector<std::string> secrets_;
};

}  // namespace kv::platform
