/*
 * Sends each report line to its store's log and each outcome to the status signal, bounding and
 * then scrubbing every text first.
 */
#include "release/upload_report.hpp"

#include "platform/quoted_text.hpp"

namespace kv::release {

void push_asc_log(const PublishLogSignal& log, std::string line) { log.write()->append(std::move(line)); }

void push_play_log(const PublishLogSignal& log, std::string line) { log.write()->append(std::move(line)); }

void UploadReport::line(std::string_view text) {
    // Bounded first: a secret the cut goes through is blanked all the same.
    std::string scrubbed = secrets_.scrub(platform::bounded_quote(text, REPORT_TEXT_LIMIT));
    // Both helpers append alike; the store only chooses which one is called.
    if (store_ == Store::AppStoreConnect) {
        push_asc_log(log_, std::move(scrubbed));
    } else {
        push_play_log(log_, std::move(scrubbed));
    }
}

void UploadReport::fail(std::string_view message) {
    // An error message is bounded and scrubbed just like a log line.
    status_.set(PublishStatus::error(secrets_.scrub(platform::bounded_quote(message, REPORT_TEXT_LIMIT))));
}

void UploadReport::uploaded() { status_.set(PublishStatus::uploaded()); }

}  // namespace kv::release
