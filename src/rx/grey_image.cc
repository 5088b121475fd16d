/*
 * Renders text by copying glyph bits from the shared table into the image as square blocks of
 * `scale` pixels, leaving unset pixels as they were.
 */
#include "rx/grey_image.h"

#include "core/glyph_table.h"

namespace hell::rx {

void draw_text(GreyImage& image, int x, int y, std::string_view text, uint8_t ink, int scale) {
  for (char ch : text) {
    // The cast keeps bytes above 127 from turning negative where char is signed.
    int code = static_cast<unsigned char>(ch);
    if (code < 32 || code > 127) code = '?';
    for (int column = 0; column < kGlyphColumns; ++column) {
      const int bits =
          kSerialGlyphData[static_cast<std::size_t>((code - 32) * kGlyphColumns + column)];
      for (int row = 1; row <= kPixelRows; ++row) {
        if ((bits & kRowBit[static_cast<std::size_t>(row - 1)]) == 0) continue;
        // Row 7 is the top of the body; rows 1 and 2 hang below the baseline.
        const int line = kPixelRows - row;
        for (int dy = 0; dy < scale; ++dy) {
          for (int dx = 0; dx < scale; ++dx) {
            image.set(x + column * scale + dx, y + line * scale + dy, ink);
          }
        }
      }
    }
    // The advance is the same for every character, which is what lets text_width() multiply by the
    // length.
    x += kTextColumns * scale;
  }
}

int text_width(std::string_view text, int scale) {
  return static_cast<int>(text.size()) * kTextColumns * scale;
}

}  // namespace hell::rx
