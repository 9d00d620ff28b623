#pragma once

// For the start-up benchmark (bench/startup.py) only. With KV_STARTUP_PROBE=1
// in the environment, the window's page reports its first paint of content
// and the program prints the moment on its standard output as
// "first-paint-monotonic-ns <CLOCK_MONOTONIC in ns>". Without the variable
// nothing is added to the page. The baseline program (bench/startup/) uses the
// same script and line, so both are timed alike.
//
// First paint: the page's body holds text, every stylesheet it links has
// loaded, and the frame drawn after that has been painted (a task queued from
// the frame's animation callback runs once the frame is done).

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kv::gtk {

inline constexpr const char* STARTUP_PROBE_ENV = "KV_STARTUP_PROBE";
// The bridge name the probe posts under, apart from the page's own.
inline constexpr const char* STARTUP_PROBE_HANDLER = "kvstartup";
inline constexpr const char* STARTUP_PROBE_LINE = "first-paint-monotonic-ns";

// Injected at document start into the top frame.
inline constexpr std::string_view STARTUP_PROBE_SCRIPT = R"js((function () {
  "use strict";
  let sent = false;
  function ready() {
    const body = document.body;
    if (!body || body.textContent.trim() === "") return false;
    for (const link of document.querySelectorAll('link[rel~="stylesheet"]')) {
      if (!link.sheet) return false;
    }
    return true;
  }
  function post() {
    window.webkit.messageHandlers.kvstartup.postMessage("");
  }
  const observer = new MutationObserver(check);
  function check() {
    if (sent || !ready()) return;
    sent = true;
    observer.disconnect();
    requestAnimationFrame(() => setTimeout(post, 0));
  }
  observer.observe(document, { childList: true, subtree: true, characterData: true });
  document.addEventListener("load", check, true);
  check();
})();)js";

inline bool startup_probe_enabled() {
    const char* value = std::getenv(STARTUP_PROBE_ENV);
    return value && std::string_view(value) == "1";
}

// Prints the probe's line for now.
inline void print_first_paint() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ns = static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
    std::printf("%s %lld\n", STARTUP_PROBE_LINE, ns);
    std::fflush(stdout);
}

}  // namespace kv::gtk
