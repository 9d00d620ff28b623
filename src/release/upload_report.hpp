#pragma once

// Where an upload task reports: lines appended to its store's log, one final
// status. Every text passes the run's secret scrubber first, and is bounded:
// an id or locale code the service sent may be a megabyte long.

#include <string>
#include <string_view>

#include "platform/secret_scrubber.hpp"
#include "release/publish_status.hpp"
#include "ui/signal.hpp"

namespace kv::release {

inline constexpr std::size_t REPORT_TEXT_LIMIT = 4096;  // bytes of one line or status

using PublishLogSignal = ui::Signal<PublishLog>;
using PublishStatusSignal = ui::Signal<PublishStatus>;

// Appends a copy of the line (one write, which notifies the log's readers).
void push_asc_log(const PublishLogSignal& log, std::string line);
void push_play_log(const PublishLogSignal& log, std::string line);

class UploadReport {
public:
    enum class Store { AppStoreConnect, GooglePlay };
    UploadReport(Store store, PublishLogSignal log, PublishStatusSignal status)
        : store_(store), log_(std::move(log)), status_(std::move(status)) {}

    platform::SecretScrubber& secrets() { return secrets_; }

    void line(std::string_view text);
    void fail(std::string_view message);
    void uploaded();

private:
    Store store_;
    PublishLogSignal log_;
    PublishStatusSignal status_;
    platform::SecretScrubber secrets_;
};

}  // namespace kv::release
