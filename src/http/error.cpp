/*
 * Names error kinds and writes an error as a log line, and turns a caught exception's text into a
 * Transport error.
 */
#include "http/error.hpp"

#include <ostream>
#include <utility>

namespace kv::http {

// The unused type_identity argument only selects this overload by argument lookup.
Error error_from_exception(std::type_identity<Error>, std::string message) {
    return Error{ErrorKind::Transport, std::move(message)};
}

std::string_view kind_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Transport:
            return "transport";
        case ErrorKind::Cancelled:
            return "cancelled";
        case ErrorKind::TimedOut:
            return "timed out";
        case ErrorKind::Status:
            return "status";
        case ErrorKind::Decode:
            return "decode";
        case ErrorKind::TooLarge:
            return "too large";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "unknown";
}

std::ostream& operator<<(std::ostream& out, const Error& error) {
    out << kind_name(error.kind);
    // A Status error writes its status too: "status 404: …".
    if (error.kind == ErrorKind::Status) out << ' ' << error.status;
    return out << ": " << error.message;
}

}  // namespace kv::http
