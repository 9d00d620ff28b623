#pragma once

#include <stop_token>

#include "http/options.hpp"

namespace kv::http {

// Lives in the UI task that starts requests on the blocking pool. When the task
// is dropped, this goes with its frame and stops every request it handed out, so
// none keeps its connection open until a time-out:
//
//   http::RequestOwner owner;
//   auto url = co_await ui::blocking([opts = owner.options(), ...] { return request_frame_url(..., opts); });
class RequestOwner {
public:
    RequestOwner() = default;
    ~RequestOwner() { source_.request_stop(); }
    RequestOwner(const RequestOwner&) = delete;
    RequestOwner& operator=(const RequestOwner&) = delete;

    Options options() const {
        Options options;
        options.stop = source_.get_token();
        return options;
    }

private:
    std::stop_source source_;
};

}  // namespace kv::http
