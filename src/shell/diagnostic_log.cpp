/*
 * Sets up process-wide logging with spdlog. There is one colored console sink, wrapped in a filter
 * by target and level, and formatted with UTC time stamps and a padded upper-case level.
 * install_diagnostic_log must run once before events appear: it makes the default logger for
 * LOG_TARGET and stores the sink and filter in a shared registry. log_event then creates, under a
 * lock, one logger per new target over that same sink.
 */
#include "shell/diagnostic_log.hpp"

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "shell/constants.hpp"

namespace kv::shell {

namespace {

// Passes an event on only when the filter lets its target and level through.
class FilteredSink final : public spdlog::sinks::sink {
public:
    FilteredSink(std::shared_ptr<spdlog::sinks::sink> inner, LogFilter filter)
        : inner_(std::move(inner)), filter_(std::move(filter)) {}
    void log(const spdlog::details::log_msg& msg) override {
        // The logger's name is the target, since each logger log_event creates is named after its
        // target.
        std::string_view target(msg.logger_name.data(), msg.logger_name.size());
        if (filter_.allows(target, msg.level)) inner_->log(msg);
    }
    void flush() override { inner_->flush(); }
    void set_pattern(const std::string& pattern) override { inner_->set_pattern(pattern); }
    void set_formatter(std::unique_ptr<spdlog::formatter> f) override { inner_->set_formatter(std::move(f)); }

private:
    std::shared_ptr<spdlog::sinks::sink> inner_;
    LogFilter filter_;
};

// Upper-case level name, padded to five columns.
class UpperLevelFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        static constexpr std::string_view LEVEL_NAMES[] = {"TRACE", "DEBUG", " INFO", " WARN", "ERROR", "CRIT", "OFF"};
        // spdlog numbers its levels from trace at 0 to off at 6, the order of this table.
        auto name = LEVEL_NAMES[static_cast<int>(msg.level)];
        dest.append(name.data(), name.data() + name.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<UpperLevelFlag>(); }
};

std::optional<std::string> env(std::string_view name) {
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

std::atomic<bool> installed{false};

struct TargetLoggers {
    std::mutex mutex;
    LogFilter filter;
    std::vector<spdlog::sink_ptr> sinks;
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> by_target;
};

TargetLoggers& target_loggers() {
    static auto* t = new TargetLoggers;  // library threads may log until the very end
    return *t;
}

}  // namespace

LogSetup log_setup_from_process_env() { return log_setup_from_env(env(LOG_FILTER_ENV), env(NO_COLOR_ENV)); }

std::expected<void, std::string> install_diagnostic_log(const LogSetup& setup, std::FILE* out) {
    // exchange sets the flag and returns the old value, so a second call, even from another
    // thread, fails at once.
    if (installed.exchange(true)) return std::unexpected("a process-wide logger has already been installed");
    auto mode = setup.colors ? spdlog::color_mode::always : spdlog::color_mode::never;
    auto colored = std::make_shared<spdlog::sinks::ansicolor_sink<spdlog::details::console_mutex>>(out, mode);
    auto sink = std::make_shared<FilteredSink>(colored, setup.filter);

    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
    formatter->add_flag<UpperLevelFlag>('*');
    // Time stamp, level, target, message.
    formatter->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%*%$ %n: %v");
    sink->set_formatter(std::move(formatter));

    auto logger = std::make_shared<spdlog::logger>(std::string(LOG_TARGET), sink);
    // Skip formatting events the filter would drop anyway.
    logger->set_level(setup.filter.level_for(LOG_TARGET));
    // Flushing at trace means every event is flushed as soon as it is written.
    logger->flush_on(spdlog::level::trace);
    spdlog::set_default_logger(logger);
    {
        auto& t = target_loggers();
        std::lock_guard lock(t.mutex);
        t.filter = setup.filter;
        // The registry is filled only after the default logger is set; until then log_event sees
        // no sinks and drops every event.
        t.sinks = {sink};
    }
    return {};
}

void log_event(std::string_view target, LogLevel level, std::string_view message) {
    auto& t = target_loggers();
    std::shared_ptr<spdlog::logger> logger;
    {
        std::lock_guard lock(t.mutex);
        if (t.sinks.empty()) return;
        auto it = t.by_target.find(target);
        if (it == t.by_target.end()) {
            auto made = std::make_shared<spdlog::logger>(std::string(target), t.sinks.begin(), t.sinks.end());
            made->set_level(t.filter.level_for(target));
            made->flush_on(spdlog::level::trace);
            // Each target gets its own logger once, with its own level from the filter, so one
            // library can be quieted while another is kept.
            it = t.by_target.emplace(std::string(target), std::move(made)).first;
        }
        logger = it->second;
    }
    // Logged outside the lock, with the message as an argument, so braces in it are not read as
    // format fields.
    logger->log(level, "{}", message);
}

}  // namespace kv::shell
