#pragma once

#include <fmt/format.h>

#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>

namespace kv::http {

// Why an exchange did not give the caller an answer it can use. Callers branch
// on the kind (a dropped upload shows nothing, a refusal quotes the status);
// the message is what the user reads.
enum class ErrorKind {
    Transport,  // not sent, or the answer not received: address, header, connection, TLS, a body cut off
    Cancelled,  // the owner asked to stop (Options::stop)
    TimedOut,   // connecting took too long, or nothing moved either way for the stall time-out
    Status,     // answered, with a status the caller does not accept
    Decode,     // answered, with a body that does not decode as what the caller reads
    TooLarge,   // answered, with a body larger than Options::max_body_bytes (not read)
};

struct Error {
    ErrorKind kind = ErrorKind::Transport;
    std::string message;
    int status = 0;  // the answer's status for ErrorKind::Status, else 0

    bool operator==(const Error&) const = default;
};

inline constexpr std::string_view CANCELLED_MESSAGE = "request cancelled";

// What a blocking job that threw becomes (ui::blocking finds it by argument
// lookup): a transport failure carrying the exception's text.
Error error_from_exception(std::type_identity<Error>, std::string message);

// "cancelled", "timed out", ... for logs and test output; never shown to the user.
std::string_view kind_name(ErrorKind kind);

// "timed out: operation timed out: ...", for logs and test output.
std::ostream& operator<<(std::ostream& out, const Error& error);

}  // namespace kv::http

// Formats as its message, so an error can be put straight into a display text.
template <>
struct fmt::formatter<kv::http::Error> : fmt::formatter<std::string_view> {
    auto format(const kv::http::Error& error, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(error.message, ctx);
    }
};
