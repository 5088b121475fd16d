// An 8-bit grey picture, row 0 at the top, and text drawn on it in the
// transmitter's own 5 x 7 font (the glyph table), so that the labels of a
// picture look like what the picture shows.
#ifndef HELL_RX_GREY_IMAGE_H_
#define HELL_RX_GREY_IMAGE_H_

#include <cstdint>
#include <string_view>
#include <vector>

namespace hell::rx {

struct GreyImage {
  GreyImage(int w, int h, uint8_t fill)
      : width(w), height(h), pixels(std::size_t(w) * std::size_t(h), fill) {}
  int width;
  int height;
  std::vector<uint8_t> pixels;  // row by row from the top

  uint8_t at(int x, int y) const {
    return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
  }
  void set(int x, int y, uint8_t v) {
    if (x >= 0 && y >= 0 && x < width && y < height) {
      pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] = v;
    }
  }
};

// Height of a line of text: 7 rows of the glyphs, 2 of them descenders below
// the baseline, and 2 rows of space, times `scale`.
inline constexpr int kTextRows = 9;
// Width of one character: 5 columns and one of space, times `scale`.
inline constexpr int kTextColumns = 6;

// Draws `text` (codes 32..127; others as "?") with its top-left corner at x,
// y; pixels off the image are dropped.
void draw_text(GreyImage& image, int x, int y, std::string_view text, uint8_t ink, int scale = 1);
int text_width(std::string_view text, int scale = 1);

}  // namespace hell::rx

#endif  // HELL_RX_GREY_IMAGE_H_
