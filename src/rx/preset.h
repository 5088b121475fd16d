// Where a waterfall looks for the signal of one of our transmitters: the
// seven row tones of an option of its settings file, and the speed that
// paces its pixels.
//
// "ORRY1_5.CFG" is hellser's file (a shift setting selects tone set 1, 2 or
// 3, whose tones are four cycles of 5-bit frames at 115200 bit/s); any other
// name holding "1_2" is hellspk's (rows at centre + (row - 4) x shift, blank
// pixels moved up by the FSK offset). A file of another name is read as
// hellspk's when it holds hellspk's 19 fields, else as hellser's.
#ifndef HELL_RX_PRESET_H_
#define HELL_RX_PRESET_H_

#include <array>
#include <string>

namespace hell::rx {

enum class Transmitter { kSerial, kSpeaker };

struct Preset {
  Transmitter transmitter = Transmitter::kSpeaker;
  int option = 1;                  // 1..6
  std::array<double, 7> row_hz{};  // [row - 1], row 1 the lowest tone
  double fsk_offset_hz = 0;        // hellspk: blank pixels sound this much higher
  double pixel_rate = 0;           // printed pixels per second, as sent
  float speed = 0;                 // the option's speed as written in the file
  float shift = 0;                 // the option's shift setting as written
  double lowest_hz() const { return row_hz.front(); }
  double highest_hz() const { return row_hz.back(); }
  double spacing_hz() const { return (row_hz.back() - row_hz.front()) / 6; }
};

// The seven tones of hellser's tone set for `shift` (rounded half to even:
// 1 and 2 choose sets 1 and 2, every other value set 3), in Hz.
std::array<double, 7> serial_row_tones(float shift);

// Seconds that hellser's printed pixel of `row` lasts at `speed`:
// floor(200 / speed) writes of that row's tone string.
double serial_printed_seconds(float speed, float shift, int row);

// Reads `wiring`, "FILE" or "FILE:OPTION" (option 1..6, default 1). Throws
// FatalError for a file that cannot be read or an option that is not 1..6,
// with what to do.
Preset load_preset(const std::string& wiring);

}  // namespace hell::rx

#endif  // HELL_RX_PRESET_H_
