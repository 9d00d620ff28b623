#include "http/redirect.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "http/header_rules.hpp"

namespace kv::http {
namespace {

bool starts_with_ci(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char t) {
               return p == std::tolower(static_cast<unsigned char>(t));
           });
}

void remove_headers(std::vector<Header>& headers, std::initializer_list<std::string_view> names) {
    std::erase_if(headers, [&](const Header& h) {
        return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return same_header_name(h.name, n); });
    });
}

}  // namespace

bool is_redirect_status(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool is_http_address(std::string_view url) { return starts_with_ci(url, "http://") || starts_with_ci(url, "https://"); }

std::expected<Request, std::string> redirected_request(const Request& previous, int status, std::string location) {
    if (!is_http_address(location)) {
        return std::unexpected(std::string("redirect to an address that is not http or https refused"));
    }
    Request next = previous;
    next.url = std::move(location);
    next.query.clear();
    remove_headers(next.headers, {"Authorization", "Proxy-Authorization", "Cookie"});
    if (status == 301 || status == 302 || status == 303) {
        next.method = Method::Get;
        next.body.clear();
        remove_headers(next.headers, {"Content-Type", "Content-Length", "Content-Encoding", "Transfer-Encoding"});
    }
    return next;
}

}  // namespace kv::http
