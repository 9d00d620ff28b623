#pragma once

#include <cstdint>
#include <span>

namespace kv::generate {

// Roboto Bold, assembled into the program from assets/Roboto-Bold.ttf.
extern const std::span<const std::uint8_t> TITLE_FONT;

}  // namespace kv::generate
