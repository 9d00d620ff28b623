#pragma once

// The state of the project screen that an upload writes and the publish view
// shows. The project screen owns the signals; the uploads only write them.

#include <cstdint>
#include <string>

#include "ui/append_rows.hpp"

namespace kv::release {

// One value per store. Idle until the first upload; never back to Idle.
struct PublishStatus {
    enum class Kind : std::uint8_t { Idle, Uploading, Uploaded, Error };
    Kind kind = Kind::Idle;
    std::string message;  // Error only

    static PublishStatus idle() { return {}; }
    static PublishStatus uploading() { return {Kind::Uploading, {}}; }
    static PublishStatus uploaded() { return {Kind::Uploaded, {}}; }
    static PublishStatus error(std::string message) { return {Kind::Error, std::move(message)}; }

    bool is_uploading() const { return kind == Kind::Uploading; }

    friend bool operator==(const PublishStatus&, const PublishStatus&) = default;
};

// One entry per line, oldest first; only appended to until the next upload of
// the same store clears it.
using PublishLog = ui::AppendList<std::string>;

}  // namespace kv::release
