/*
 * Turns the text of the log filter variable into target-prefix directives and answers, per logger
 * name and level, whether a record passes. parse_log_filter splits on commas and classifies each
 * piece with parse_level and valid_target. log_setup_from_env wraps it, choosing the fallback
 * filter, the color flag and a one-line warning whose quoted text comes from quote_for_message.
 * level_for and allows are the only readers of the directives.
 */
#include "shell/log_filter.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "platform/utf8.hpp"
#include "shell/constants.hpp"

namespace kv::shell {

namespace {

// Trims only space, tab, CR and LF, so any other whitespace stays in a target or level and makes
// it invalid.
std::string_view trim(std::string_view s) {
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

// Case-insensitive: "WARNING" and "Warn" both give warn; "warning" and "err" are aliases beside
// the names the error message lists.
std::optional<LogLevel> parse_level(std::string_view s) {
    static constexpr std::array<std::pair<std::string_view, LogLevel>, 9> LEVEL_NAMES = {{
        {"trace", LogLevel::trace},
        {"debug", LogLevel::debug},
        {"info", LogLevel::info},
        {"warn", LogLevel::warn},
        {"warning", LogLevel::warn},
        {"error", LogLevel::err},
        {"err", LogLevel::err},
        {"critical", LogLevel::critical},
        {"off", LogLevel::off},
    }};
    std::string lower(s);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (auto [name, level] : LEVEL_NAMES)
        if (lower == name) return level;
    return std::nullopt;
}

// Only ASCII letters, digits and _ - : . are allowed; an empty target is refused, so "=info" is an
// error rather than a catch-all.
bool valid_target(std::string_view s) {
    if (s.empty()) return false;
    return std::ranges::all_of(
        s, [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-' || c == ':' || c == '.'; });
}

}  // namespace

// Picks the longest matching prefix, compared as raw text: with "info,kv=debug", target
// "kv::shell" matches "" (length 0) and "kv" (length 2), so debug wins; "kvx" would also match
// "kv". No match at all gives off.
LogLevel LogFilter::level_for(std::string_view target) const {
    const LogDirective* best = nullptr;
    for (const auto& d : directives) {
        if (!target.starts_with(d.target)) continue;
        // Later directives win over earlier ones of equal specificity.
        if (!best || d.target.size() >= best->target.size()) best = &d;
    }
    return best ? best->level : LogLevel::off;
}

bool LogFilter::allows(std::string_view target, LogLevel level) const {
    LogLevel min = level_for(target);
    // The enum runs from trace up to off, so a directive at warn lets warn, error and critical
    // through; off on either side never passes.
    return min != LogLevel::off && level != LogLevel::off && level >= min;
}

LogFilter default_log_filter() { return LogFilter{{LogDirective{"", LogLevel::info}}}; }

LogFilter silent_log_filter() { return LogFilter{}; }

std::expected<LogFilter, std::string> parse_log_filter(std::string_view text) {
    LogFilter filter;
    std::size_t start = 0;
    // Using <= lets the piece after the last comma be read; for "" the single empty piece is
    // skipped and the loop ends with start at 1.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        std::string_view piece = trim(text.substr(start, comma - start));
        start = comma + 1;
        // Empty pieces, as in "a,,b" or a trailing comma, are skipped without error.
        if (piece.empty()) continue;
        auto eq = piece.find('=');
        if (eq != std::string_view::npos) {
            std::string_view target = trim(piece.substr(0, eq));
            std::string_view level_text = trim(piece.substr(eq + 1));
            if (!valid_target(target)) return std::unexpected(fmt::format("invalid filter directive `{}`", piece));
            auto level = parse_level(level_text);
            if (!level)
                return std::unexpected(fmt::format(
                    "invalid level `{}` in `{}`, expected one of trace, debug, info, warn, error, critical, off",
                    level_text, piece));
            filter.directives.push_back({std::string(target), *level});
        } else if (auto level = parse_level(piece)) {
            filter.directives.push_back({"", *level});
        } else if (valid_target(piece)) {
            filter.directives.push_back({std::string(piece), LogLevel::trace});
        } else {
            return std::unexpected(fmt::format("invalid filter directive `{}`", piece));
        }
    }
    // A variable holding no directive at all keeps the usual level.
    if (filter.directives.empty()) return default_log_filter();
    return filter;
}

std::string quote_for_message(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7F)
                    out += fmt::format("\\u{{{:x}}}", c);
                else
                    out.push_back(static_cast<char>(c));
        }
    }
    out += '"';
    return out;
}

LogSetup log_setup_from_env(const std::optional<std::string>& filter_value,
                            const std::optional<std::string>& no_color) {
    LogSetup setup;
    // Colors stay on unless NO_COLOR is set to a non-empty, valid UTF-8 value.
    setup.colors = !(no_color && !no_color->empty() && platform::is_valid_utf8(*no_color));
    if (!filter_value) {
        setup.filter = default_log_filter();
    } else if (!platform::is_valid_utf8(*filter_value)) {
        setup.filter = default_log_filter();
        setup.warning = fmt::format("Ignoring `{}`: environment variable was not valid unicode: {}", LOG_FILTER_ENV,
                                    quote_for_message(platform::utf8_lossy(*filter_value)));
    } else if (auto parsed = parse_log_filter(*filter_value)) {
        setup.filter = std::move(*parsed);
    } else {
        setup.filter = silent_log_filter();
        setup.warning =
            fmt::format("Ignoring `{}={}`: {}", LOG_FILTER_ENV, quote_for_message(*filter_value), parsed.error());
    }
    return setup;
}

}  // namespace kv::shell
