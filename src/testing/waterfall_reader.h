// Reads text back off a waterfall picture of hellrx, as an operator reads it
// by eye: the grey at the seven row tones, column after column, matched
// against what each glyph of the table would paint there.
//
// The picture's text chunks (rx/waterfall_picture.h) give where its plot
// lies, the frequency of its rows and the time of its columns. The reader
// knows how long each pixel of the transmitter lasts (PixelTiming); every
// pixel that is not printed is taken as silent at the row tones (hellser's
// silence, hellspk's FSK tones outside the band read). For each character it
// tries every glyph at a few starts around where the last one ended and keeps
// the one whose expected picture, smeared by the analysis window, differs
// least from what is there. A picture of strips is read as one long plot; a
// de-slanted one with each pixel where the Deslant chunk moved it. The row
// tones are where the signal truly is: hellrx's own estimate (the Offset
// chunk) is not taken, an operator reads the rows where they show.
#ifndef HELL_TESTING_WATERFALL_READER_H_
#define HELL_TESTING_WATERFALL_READER_H_

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/glyph_table.h"
#include "rx/grey_image.h"

namespace hell::testing {

// A PNG file and its text chunks. Throws std::runtime_error when unreadable
// or not 8-bit grey.
struct PngPicture {
  rx::GreyImage image{0, 0, 0};
  std::map<std::string, std::string> text;
};
PngPicture read_png(const std::string& path);

// Seconds each pixel of a row lasts on the air (0: it takes no time).
struct PixelTiming {
  std::function<double(int row)> printed;
  std::function<double(int row)> blank;
  std::function<double(int row)> gap;
};
// hellspk at `speed` with the non-print fraction 0.3.
PixelTiming speaker_timing(float speed);
// hellser at `speed` with tone set `shift`, non-print fraction 0.3.
PixelTiming serial_timing(float speed, float shift);

struct ReadResult {
  std::string text;
  double first_seconds = 0;  // where the first character was found to start
};

// The text on `picture`, sent with `glyphs`, on the row tones `row_hz`.
ReadResult read_waterfall(const PngPicture& picture, const GlyphData& glyphs,
                          const std::array<double, 7>& row_hz, const PixelTiming& timing);

// The fraction of `sent` found in `read` in order (1 - edit distance /
// length), counting glyphs that send the same pixels as the same character.
double recovered_fraction(const std::string& sent, const std::string& read,
                          const GlyphData& glyphs);

}  // namespace hell::testing

#endif  // HELL_TESTING_WATERFALL_READER_H_
