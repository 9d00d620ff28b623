#include "generate/title_font.hpp"

#ifndef KV_TITLE_FONT_FILE
#error "KV_TITLE_FONT_FILE must name the font file to embed"
#endif

// Hidden symbols: addressed relative to the code, so no load-time relocation.
__asm__(
    ".section .rodata.kv_title_font,\"a\",@progbits\n"
    ".balign 16\n"
    ".globl kv_title_font_begin\n"
    ".hidden kv_title_font_begin\n"
    "kv_title_font_begin:\n"
    ".incbin \"" KV_TITLE_FONT_FILE
    "\"\n"
    ".globl kv_title_font_end\n"
    ".hidden kv_title_font_end\n"
    "kv_title_font_end:\n"
    ".previous\n");

extern "C" const std::uint8_t kv_title_font_begin[];  // NOLINT(readability-identifier-naming): assembler symbol
extern "C" const std::uint8_t kv_title_font_end[];    // NOLINT(readability-identifier-naming): assembler symbol

namespace kv::generate {

const std::span<const std::uint8_t> TITLE_FONT{kv_title_font_begin,
                                               static_cast<std::size_t>(kv_title_font_end - kv_title_font_begin)};

}  // namespace kv::generate
