// The plain ASCII form of a typed character, so that a letter typed on a
// national keyboard goes on the air as its base letter (é as e, Ü as U,
// ß as ss) instead of as an unrelated glyph. Pure, any thread.
#ifndef HELL_PLATFORM_TERMINAL_ASCII_FORM_H_
#define HELL_PLATFORM_TERMINAL_ASCII_FORM_H_

#include <string_view>

namespace hell {

// `c` itself for ASCII; the base letter(s) of a Latin letter with a mark, a
// ligature's letters, and the ASCII stand-in of a few typographic marks
// (curly quotes, dashes, the no-break space); "" for a character that has
// no plain ASCII form (±, €, Greek and box-drawing characters).
std::string_view ascii_form(char32_t c);

}  // namespace hell

#endif  // HELL_PLATFORM_TERMINAL_ASCII_FORM_H_
