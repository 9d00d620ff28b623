#include "platform/secret_scrubber.hpp"

#include <algorithm>

#include "platform/quoted_text.hpp"

namespace kv::platform {

void SecretScrubber::add(std::string_view secret) {
    if (secret.size() < MIN_SECRET_BYTES) return;
    if (std::find(secrets_.begin(), secrets_.end(), secret) != secrets_.end()) return;
    secrets_.emplace_back(secret);
    // Longest first, so a secret inside a longer one never leaves the rest showing.
    std::stable_sort(secrets_.begin(), secrets_.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

void SecretScrubber::add_pem(std::string_view pem) {
    add(pem);
    while (!pem.empty()) {
        std::size_t end = pem.find('\n');
        std::string_view line = pem.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!line.starts_with("-----")) add(line);
        if (end == std::string_view::npos) break;
        pem.remove_prefix(end + 1);
    }
}

void SecretScrubber::blank_cut_secrets(std::string& text) const {
    for (auto cut = find_cut_marker(text); cut; cut = find_cut_marker(text, cut->at + cut->length)) {
        const std::string_view before(text.data(), cut->at);
        for (const auto& secret : secrets_) {
            // The longest start of the secret that the kept text ends with.
            std::size_t kept = std::min(secret.size() - 1, before.size());
            while (kept >= MIN_SECRET_BYTES && !before.ends_with(std::string_view(secret).substr(0, kept))) --kept;
            if (kept < MIN_SECRET_BYTES) continue;
            text.replace(cut->at - kept, kept, REDACTED);
            cut->at = cut->at - kept + REDACTED.size();
            break;
        }
    }
}

std::string SecretScrubber::blank_whole_secrets(std::string_view text) const {
    std::string out(text);
    for (const auto& secret : secrets_) {
        std::size_t at = out.find(secret);
        if (at == std::string::npos) continue;
        // Built anew, not replaced in place: a text that repeats a secret all along stays linear.
        std::string blanked;
        blanked.reserve(out.size());
        std::size_t from = 0;
        for (; at != std::string::npos; at = out.find(secret, from)) {
            blanked.append(out, from, at - from).append(REDACTED);
            from = at + secret.size();
        }
        blanked.append(out, from);
        out = std::move(blanked);
    }
    return out;
}

std::string SecretScrubber::scrub(std::string_view text) const {
    std::string out = blank_whole_secrets(text);
    blank_cut_secrets(out);
    return out;
}

// Outside text holds no cut of ours, only look-alikes (a megabyte of them
// costs seconds to search): its whole secrets are blanked, then it is cut.
std::string SecretScrubber::quote(std::string_view text) const { return bounded_quote(blank_whole_secrets(text)); }

}  // namespace kv::platform
