// The tone frequency table of hellspk: the tone in Hz of pixel rows 1..7.
#ifndef HELL_SPEAKER_TONE_TABLE_H_
#define HELL_SPEAKER_TONE_TABLE_H_

#include <array>

#include "core/glyph_table.h"

namespace hell {

using ToneTable = std::array<float, kPixelRows>;  // [row - 1], Hz

// frequency(row) = (row + (-4)) x shift + centre, in single precision.
ToneTable build_tone_table(float centre_frequency, float shift);

// The whole number of Hz handed to the speaker: nearest, ties to even.
int rounded_tone(float hz);

}  // namespace hell

#endif  // HELL_SPEAKER_TONE_TABLE_H_
