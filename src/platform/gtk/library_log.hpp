#pragma once

#include <functional>
#include <string_view>

namespace kv::gtk {

enum class LibraryLogLevel { Debug, Info, Warning, Error, Critical };

// Receives the log events of GLib, GTK and WebKit in this process; the
// domain is the library's log domain ("Gtk", "GLib-GObject", …).
using LibraryLogSink = std::function<void(LibraryLogLevel, std::string_view domain, std::string_view message)>;

// Install before the window is created; events are delivered on the thread that logs them.
void route_library_log(LibraryLogSink sink);

}  // namespace kv::gtk
