#include "shell/diagnostic_log.hpp"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <regex>

namespace {

std::string read_all(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
  return out;
}

// The logger is process-wide, so this one test installs it once.
TEST(DiagnosticLog, InstallsOnceWithFullLinesAndFilter) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  auto setup = kv::shell::log_setup_from_env(std::nullopt, std::nullopt);
  ASSERT_TRUE(kv::shell::install_diagnostic_log(setup, out));

  spdlog::info("opened {}", "/tmp/p");
  spdlog::debug("dropped below INFO");
  spdlog::error("broken");
  std::string text = read_all(out);

  EXPECT_EQ(text.find("dropped"), std::string::npos);
  EXPECT_NE(text.find("\x1b["), std::string::npos) << "colours are on by default";
  std::string plain = std::regex_replace(text, std::regex("\x1b\\[[0-9;]*m"), "");
  std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z +(INFO|ERROR) korvalinth: (.*))");
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = plain.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(plain.substr(start, nl - start));
  ASSERT_EQ(lines.size(), 2u) << plain;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, line)) << lines[0];
  EXPECT_EQ(m[1], "INFO");
  EXPECT_EQ(m[2], "opened /tmp/p");
  ASSERT_TRUE(std::regex_match(lines[1], m, line)) << lines[1];
  EXPECT_EQ(m[1], "ERROR");

  auto again = kv::shell::install_diagnostic_log(setup, out);
  EXPECT_FALSE(again);
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("test"));
  std::fclose(out);
}

}  // namespace
