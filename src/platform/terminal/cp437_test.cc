/*
 * Checks the code page tables in both directions: code to glyph against the full DOS character
 * set, glyph back to code, and the UTF-8 encoding beneath them.
 */
#include "platform/terminal/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace hell {
namespace {

// All 256 codes in order, including NUL, which a std::string can hold.
std::string all_codes() {
  std::string codes;
  for (int c = 0; c < 256; ++c) codes += static_cast<char>(c);
  return codes;
}

TEST(Cp437, EveryCodeShowsAsItsDosCharacter) {
  // Begins with the blank shown for code 0 and ends with the no-break space of code 255.
  const std::string expected =
      " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
      " !\"#$%&'()*+,-./0123456789:;<=>?"
      "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
      "`abcdefghijklmnopqrstuvwxyz{|}~⌂"
      "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
      "áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
      "└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
      "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
  EXPECT_EQ(utf8_of_cp437(all_codes()), expected);
}

TEST(Cp437, EveryCharacterShownMapsBackToItsCode) {
  // Starts at 1 because code 0 shows as a blank, which maps back to 32; the line after the loop
  // checks that.
  for (int code = 1; code < 256; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(cp437_of_unicode(unicode_of_cp437(static_cast<uint8_t>(code))), code);
  }
  EXPECT_EQ(cp437_of_unicode(unicode_of_cp437(0)), 32);
}

TEST(Cp437, TypedCharacters) {
  struct Case {
    char32_t typed;
    std::optional<uint8_t> code;
  };
  // An empty second value means the character has no code. U+007F and the house glyph both give
  // 127.
  const Case cases[] = {
      {U'é', 130}, {U'ü', 129},     {U'A', 65},          {U'\x7f', 127},
      {U'⌂', 127}, {U'☺', 1},       {U'\u00A0', 255},    {U'─', 196},
      {U'€', {}},  {U'\u0100', {}}, {U'\U0001F600', {}}, {U'\uFFFF', {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(c.typed));
    EXPECT_EQ(cp437_of_unicode(c.typed), c.code);
  }
}

// One character for each encoded length, from one byte to four.
TEST(Cp437, Utf8EncodingOfEachLength) {
  EXPECT_EQ(utf8_of(U'A'), "A");
  EXPECT_EQ(utf8_of(U'é'), "\xC3\xA9");
  EXPECT_EQ(utf8_of(U'€'), "\xE2\x82\xAC");
  EXPECT_EQ(utf8_of(U'\U0001F600'), "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace hell
