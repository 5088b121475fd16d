/*
 * Spaces the tones of the pixel rows by the shift, row 4 on the centre, and rounds tones to
 * integers.
 */
#include "speaker/tone_table.h"

#include <cmath>

namespace hell {

ToneTable build_tone_table(float centre_frequency, float shift) {
  ToneTable table{};
  for (int row = 1; row <= kPixelRows; ++row) {
    table[row - 1] = (static_cast<float>(row) + -4.0f) * shift + centre_frequency;
  }
  return table;
}

int rounded_tone(float hz) { return static_cast<int>(std::lrintf(hz)); }

}  // namespace hell
