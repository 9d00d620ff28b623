#include <cstdio>
#include <cstdlib>

#include "platform/known_folders.hpp"
#include "shell/desktop_app.hpp"
#include "shell/diagnostic_log.hpp"

int main() {
  auto log_setup = kv::shell::log_setup_from_process_env();
  if (log_setup.warning) std::fprintf(stderr, "%s\n", log_setup.warning->c_str());
  if (auto installed = kv::shell::install_diagnostic_log(log_setup); !installed) {
    std::fprintf(stderr, "Unable to install global subscriber: %s\n", installed.error().c_str());
    return EXIT_FAILURE;
  }

  auto program_dir = kv::platform::program_dir();
  auto app = kv::shell::launch_desktop_app(kv::shell::AppEnv{}, program_dir.value_or("."));
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().c_str());
    return EXIT_FAILURE;
  }
  // Closing the window ends the program.
  (*app)->shell().run();
  return EXIT_SUCCESS;
}
