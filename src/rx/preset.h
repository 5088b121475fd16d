// What a waterfall knows of the signal of one of our transmitters, for one
// option of its settings: the seven row tones, the FSK tones of blank pixels
// where there are any, and how long each row's pixels last, which gives the
// speed that paces the columns and the lean that --deslant undoes.
//
// The receiver's view only: reading a settings file and its rules belongs to
// each transmitter's own code (apps/hellrx/preset_file.h brings them here).
#ifndef HELL_RX_PRESET_H_
#define HELL_RX_PRESET_H_

#include <array>

namespace hell::rx {

enum class Transmitter { kSerial, kSpeaker };

struct Preset {
  Transmitter transmitter = Transmitter::kSpeaker;
  int option = 1;                  // 1..6
  std::array<double, 7> row_hz{};  // [row - 1], row 1 the lowest tone
  // hellspk: blank pixels of rows 3..7 sound this much above their row (0:
  // blank pixels are silent).
  double fsk_offset_hz = 0;
  // Seconds a pixel of each row lasts on the air, [row - 1]: printed, and
  // blank (0 where a blank pixel of that row is not sent at all).
  std::array<double, 7> printed_seconds{};
  std::array<double, 7> blank_seconds{};
  float speed = 0;  // the option's speed as written in the file
  float shift = 0;  // the option's shift setting as written

  double lowest_hz() const { return row_hz.front(); }
  double highest_hz() const { return row_hz.back(); }
  double spacing_hz() const { return (row_hz.back() - row_hz.front()) / 6; }
  // Printed pixels per second: row 4's, the middle of the rows' lengths.
  double pixel_rate() const { return printed_seconds[3] > 0 ? 1.0 / printed_seconds[3] : 0; }
  // Seconds from the start of a column of the glyph to the start of `row`'s
  // pixel when half of the rows before it are printed (the mean lean).
  double mean_row_delay(int row) const;
};

}  // namespace hell::rx

#endif  // HELL_RX_PRESET_H_
