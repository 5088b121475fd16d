// hellser's tones made of bytes: at 115200 bit/s with 5N1 frames each byte is
// 7 bit times on TXD (16457.14 bytes/s), and a string whose 5 data bits rise
// and fall like a sine is one cycle of a tone.
//
// The waveform patterns W16..W22 (named by their length in bytes), the
// silence string (80 bytes of "7": a steady 0111011 frame, nothing in the
// audio band) and the tone sets: seven tone strings of four patterns each,
// one per pixel row, row 1 the lowest tone. Tone frequency =
// 4 x 16457.14 / length Hz.
#ifndef HELL_SERIAL_WAVEFORMS_H_
#define HELL_SERIAL_WAVEFORMS_H_

#include <array>
#include <string>

#include "core/glyph_table.h"

namespace hell {

struct WaveformPatterns {
  std::string w16, w17, w18, w19, w20, w21, w22;
};

// W16, W18, W20, W22 as built in; W17, W19, W21 spliced from the high half
// of one and the low half of the next longer one.
WaveformPatterns build_waveform_patterns();

struct ToneSet {
  std::string silence;
  std::array<std::string, kPixelRows> tones;  // tones[row - 1]
  const std::string& tone(int row) const { return tones.at(static_cast<std::size_t>(row - 1)); }
};

// The tone set a shift setting selects: the shift rounded half to even; 1
// and 2 select sets 1 and 2, every other value set 3.
int tone_set_number(float shift);

// The silence string and the seven tone strings of the set for `shift`.
ToneSet build_tone_set(const WaveformPatterns& patterns, float shift);

}  // namespace hell

#endif  // HELL_SERIAL_WAVEFORMS_H_
