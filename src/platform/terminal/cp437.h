// Code page 437, the character set of the screen cells and of typed keys.
//
// Every one of the 256 codes has a character to show: codes 1..31 and 127
// are the DOS glyphs (smileys, card suits, arrows, the house), never
// terminal controls; code 0 shows as a blank. Pure functions, any thread.
#ifndef HELL_PLATFORM_TERMINAL_CP437_H_
#define HELL_PLATFORM_TERMINAL_CP437_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hell {

// The Unicode character shown for `code`.
char32_t unicode_of_cp437(uint8_t code);

// The code page 437 code of `c`, or nullopt where code page 437 has none
// (then a typed key is dropped). ASCII maps to itself, so U+0001 gives 1 as
// does its glyph U+263A; a blank gives 32, never 0.
std::optional<uint8_t> cp437_of_unicode(char32_t c);

// `c` encoded as UTF-8; `c` must be a Unicode scalar value.
std::string utf8_of(char32_t c);

// The UTF-8 text that shows the code page 437 text `cp437`.
std::string utf8_of_cp437(std::string_view cp437);

}  // namespace hell

#endif  // HELL_PLATFORM_TERMINAL_CP437_H_
