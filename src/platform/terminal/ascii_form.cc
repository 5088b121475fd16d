/*
 * Maps a character to ASCII text through three tables indexed by code point, then a switch for the
 * scattered rest. The results are views of constant data, so callers may keep them for as long as
 * the program runs.
 */
#include "platform/terminal/ascii_form.h"

#include <array>

namespace hell {
namespace {

using namespace std::string_view_literals;

// Each character sits at the index of its own code. The sv suffix is needed: a length found by
// looking for the terminator would be 0, as the first character is NUL.
constexpr std::string_view kAscii =
    "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
    "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f"
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmnopqrstuvwxyz{|}~\x7f"sv;
static_assert(kAscii.size() == 128);

// U+00C0 .. U+00FF; × and ÷ have no letter.
constexpr std::array<std::string_view, 64> kLatin1 = {
    "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I",  "I",
    "D", "N", "O", "O", "O", "O", "O",  "",  "O", "U", "U", "U", "U", "Y", "TH", "ss",
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",
    "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "y",
};

// U+0100 .. U+017F, Latin Extended-A.
constexpr std::array<std::string_view, 128> kLatinExtendedA = {
    "A", "a", "A",  "a",  "A", "a", "C", "c", "C", "c", "C", "c", "C", "c", "D", "d",
    "D", "d", "E",  "e",  "E", "e", "E", "e", "E", "e", "E", "e", "G", "g", "G", "g",
    "G", "g", "G",  "g",  "H", "h", "H", "h", "I", "i", "I", "i", "I", "i", "I", "i",
    "I", "i", "IJ", "ij", "J", "j", "K", "k", "k", "L", "l", "L", "l", "L", "l", "L",
    "l", "L", "l",  "N",  "n", "N", "n", "N", "n", "n", "N", "n", "O", "o", "O", "o",
    "O", "o", "OE", "oe", "R", "r", "R", "r", "R", "r", "S", "s", "S", "s", "S", "s",
    "S", "s", "T",  "t",  "T", "t", "T", "t", "U", "u", "U", "u", "U", "u", "U", "u",
    "U", "u", "U",  "u",  "W", "w", "Y", "y", "Y", "Z", "z", "Z", "z", "Z", "z", "s",
};

}  // namespace

std::string_view ascii_form(char32_t c) {
  // A view of one character, even for NUL, which therefore differs from the empty view that means
  // no ASCII form.
  if (c < 0x80) return kAscii.substr(c, 1);
  // é is U+00E9, index 0x29 = 41, which holds "e".
  if (c >= 0xC0 && c <= 0xFF) return kLatin1[c - 0xC0];
  // Œ is U+0152, index 0x52 = 82, which holds "OE".
  if (c >= 0x100 && c <= 0x17F) return kLatinExtendedA[c - 0x100];
  switch (c) {
    case 0x00A0:  // no-break space
      return " ";
    case 0x0218:  // Ș ș Ț ț, Romanian
      return "S";
    case 0x0219:
      return "s";
    case 0x021A:
      return "T";
    case 0x021B:
      return "t";
    case 0x1E9E:  // capital sharp s
      return "SS";
    case 0x2010:  // hyphens and dashes
    case 0x2011:
    case 0x2012:
    case 0x2013:
    case 0x2014:
      return "-";
    case 0x2018:  // curly quotes
    case 0x2019:
      return "'";
    case 0x201C:
    case 0x201D:
      return "\"";
    case 0x2026:  // ellipsis
      return "...";
    // Also reached by the controls U+0080 to U+009F and the signs U+00A1 to U+00BF, which lie
    // between the tables.
    default:
      return "";
  }
}

}  // namespace hell
