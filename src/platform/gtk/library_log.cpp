/*
 * Routes GLib's structured log records to one replaceable callback: the installed writer pulls out
 * the MESSAGE and GLIB_DOMAIN fields, maps the level flags onto LibraryLogLevel and calls the
 * current sink.
 */
#include "platform/gtk/library_log.hpp"

#include <glib.h>

#include <cstring>

namespace kv::gtk {

namespace {

LibraryLogSink& sink() {
    // Never deleted, so a record logged during static destruction still finds a live object.
    static auto* s = new LibraryLogSink;  // used until the process ends
    return *s;
}

LibraryLogLevel level_of(GLogLevelFlags flags) {
    // GLib's ERROR level is fatal, so it ranks above CRITICAL here; the first flag that matches
    // wins.
    if (flags & G_LOG_LEVEL_ERROR) return LibraryLogLevel::Critical;
    if (flags & G_LOG_LEVEL_CRITICAL) return LibraryLogLevel::Error;
    if (flags & G_LOG_LEVEL_WARNING) return LibraryLogLevel::Warning;
    if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return LibraryLogLevel::Info;
    return LibraryLogLevel::Debug;
}

GLogWriterOutput write(GLogLevelFlags flags, const GLogField* fields, gsize count, gpointer) {
    std::string_view domain, message;
    for (gsize i = 0; i < count; ++i) {
        const char* value = static_cast<const char*>(fields[i].value);
        if (!value) continue;
        std::size_t length = fields[i].length < 0 ? std::strlen(value) : static_cast<std::size_t>(fields[i].length);
        if (std::strcmp(fields[i].key, "MESSAGE") == 0) message = {value, length};
        if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = {value, length};
    }
    if (sink()) sink()(level_of(flags), domain, message);
    // Reported as handled even with no sink set, so GLib's default writer never prints these
    // records.
    return G_LOG_WRITER_HANDLED;
}

}  // namespace

void route_library_log(LibraryLogSink s) {
    sink() = std::move(s);
    static bool installed = false;
    // GLib accepts a writer once per process, so later calls only swap the sink.
    if (!installed) {
        installed = true;
        g_log_set_writer_func(write, nullptr, nullptr);
    }
}

}  // namespace kv::gtk
