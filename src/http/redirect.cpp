/*
 * Decides whether and how a redirect is followed. Origins are compared as scheme, lower-cased host
 * and port taken from the address text, with the default port filled in. Credentials are removed
 * on every hop; 301, 302 and 303 become a bodiless GET; a credential body or any body refused to
 * another origin fails the hop, and one that passes to another origin keeps none of the headers.
 */
#include "http/redirect.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "http/header_rules.hpp"
#include "platform/quoted_text.hpp"

namespace kv::http {
namespace {

bool starts_with_ci(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char t) {
               return p == std::tolower(static_cast<unsigned char>(t));
           });
}

// Removes every header whose name matches any given one, whatever its case.
void remove_headers(std::vector<Header>& headers, std::initializer_list<std::string_view> names) {
    std::erase_if(headers, [&](const Header& h) {
        return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return same_header_name(h.name, n); });
    });
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

struct Origin {
    std::string scheme;
    std::string host;
    std::string port;

    bool operator==(const Origin&) const = default;
};

// What follows "scheme://" up to the path, query or fragment, without user info.
std::string_view authority_part(std::string_view url) {
    auto start = url.find("://");
    if (start == std::string_view::npos) return {};
    url.remove_prefix(start + 3);
    url = url.substr(0, url.find_first_of("/?#"));
    if (auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
    return url;
}

Origin origin_of(std::string_view url) {
    Origin origin;
    origin.scheme = lower_ascii(url.substr(0, url.find("://")));
    std::string_view authority = authority_part(url);
    // An IPv6 literal keeps its colons inside the brackets.
    const auto colon = authority.rfind(':');
    const auto bracket = authority.rfind(']');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        origin.port = authority.substr(colon + 1);
        authority = authority.substr(0, colon);
    }
    origin.host = lower_ascii(authority);
    if (origin.port.empty()) origin.port = origin.scheme == "https" ? "443" : "80";
    return origin;
}

}  // namespace

std::string authority_of(std::string_view url) { return lower_ascii(authority_part(url)); }

bool same_origin(std::string_view a, std::string_view b) { return origin_of(a) == origin_of(b); }

// Only these five are followed; 304 and other 3xx statuses are returned as answers.
bool is_redirect_status(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool is_http_address(std::string_view url) { return starts_with_ci(url, "http://") || starts_with_ci(url, "https://"); }

// The Location must be absolute http or https; a relative one is refused by the first check.
std::expected<Request, std::string> redirected_request(const Request& previous, int status, std::string location) {
    if (!is_http_address(location)) {
        return std::unexpected(std::string("redirect to an address that is not http or https refused"));
    }
    // Any difference in scheme, host or port counts as elsewhere, http to https on the same host
    // included.
    const bool elsewhere = !same_origin(previous.url, location);
    // The server names the host: a hostile one may be megabytes long.
    const std::string host = platform::bounded_quote(authority_of(location));
    // A credential body never goes to another origin, whatever the status, even 303, which would
    // drop the body.
    if (elsewhere && previous.secret_body) {
        return std::unexpected(
            fmt::format("refused to follow a redirect to {}: the request carries a credential", host));
    }
    Request next = previous;
    next.url = std::move(location);
    // The Location is a complete address, and send does not append the query again.
    next.query.clear();
    // Credentials are removed on every hop, same origin included.
    remove_headers(next.headers, {"Authorization", "Proxy-Authorization", "Cookie"});
    // 301, 302 and 303 continue as a bodiless GET, and the headers describing the old body go with
    // it.
    if (status == 301 || status == 302 || status == 303) {
        next.method = Method::Get;
        next.body.clear();
        remove_headers(next.headers, {"Content-Type", "Content-Length", "Content-Encoding", "Transfer-Encoding"});
    } else if (elsewhere && !next.body.empty()) {
        // 307 and 308 keep the method and body, so to another origin only an empty body may
        // follow.
        return std::unexpected(
            fmt::format("refused to follow a redirect to {}: the request's body would go with it", host));
    }
    // Headers such as an upload's own keys are meant for the host they were given for.
    if (elsewhere) next.headers.clear();
    // A same-origin 307 or 308 keeps its body, method and remaining headers unchanged.
    return next;
}

}  // namespace kv::http
