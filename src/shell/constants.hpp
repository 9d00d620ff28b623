#pragma once

#include <cstddef>
#include <string_view>

namespace kv::shell {

inline constexpr std::string_view WINDOW_TITLE = "Korvalinth";
inline constexpr double WINDOW_WIDTH = 1020.0;
inline constexpr double WINDOW_HEIGHT = 860.0;

inline constexpr std::size_t MAX_RECENT_PROJECTS = 8;

inline constexpr std::string_view LOG_FILTER_ENV = "SPDLOG_LEVEL";
inline constexpr std::string_view NO_COLOR_ENV = "NO_COLOR";
inline constexpr std::string_view LOG_TARGET = "korvalinth";

inline constexpr std::string_view LOCAL_IMAGE_SCHEME_NAME = "localimg";

}  // namespace kv::shell
