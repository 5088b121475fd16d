// What a waterfall shows and how: the frequency band, the pace of its
// columns, the spectral resolution and the mapping of levels to grey.
//
// Time runs right to left (new columns enter at the right, so text reads left
// to right) and frequency upwards unless the flags say otherwise.
#ifndef HELL_RX_VIEW_SETTINGS_H_
#define HELL_RX_VIEW_SETTINGS_H_

#include <optional>
#include <string>

#include "rx/preset.h"

namespace hell::rx {

// Every signal is analysed at this rate: up to 4 kHz of audio, which holds an
// SSB channel, at a sixth of the FFT cost of 48 kHz.
inline constexpr int kWorkingRate = 8000;  // samples per second
inline constexpr double kHighestViewHz = kWorkingRate / 2.0;

struct ViewSettings {
  double centre_hz = 1500;
  double span_hz = 2000;           // the band shown, centre +- span / 2
  double columns_per_second = 20;  // the waterfall's speed
  // Width of an FFT bin: the Hann window lasts 1 / resolution_hz seconds.
  double resolution_hz = 5;
  // The length of one pixel of the signal (1 / its pixel rate); the FFT hop
  // is at most a quarter of it so that no pixel falls between two frames.
  // 0: unknown, the hop is a column.
  double pixel_seconds = 0;
  // The spacing of the signal's rows in Hz (0: unknown), for the warning
  // that rows closer than 1 / pixel time cannot be told apart.
  double row_spacing_hz = 0;
  double black_db = -80;          // dB of full scale shown black
  double range_db = 35;           // dB from black to white
  bool auto_black = true;         // black level follows the noise floor
  double slant_ppm = 0;           // the sound card's clock error corrected for
  bool invert_frequency = false;  // the lowest frequency at the top
  bool reverse_time = false;      // new columns enter at the left
  // The signal's preset where one is known: its rows and pixel lengths.
  std::optional<Preset> preset;
  // Stand the letters upright (rx/deslant.h); needs the preset. With
  // follow_blanks, by each row's delay where the signal shows it (exact on a
  // strong signal, worse than the mean delay in noise), else by its mean.
  bool deslant = false;
  bool follow_blanks = false;
  // Hz the signal was found off the preset's tones (the band follows it).
  double offset_hz = 0;

  double low_hz() const { return centre_hz - span_hz / 2; }
  double high_hz() const { return centre_hz + span_hz / 2; }
  // The FFT hop in seconds: a column, or a quarter pixel when that is less.
  double hop_seconds() const;
  // Whether the rows of the signal can be resolved at its pixel time.
  bool rows_resolvable() const;
  // Keeps every value within what the analysis can do (band inside 0 ..
  // kHighestViewHz, at least 10 Hz wide, resolution 0.5 .. 200 Hz, speed
  // 0.1 .. 1000 columns per second, range 3 .. 120 dB).
  void clamp();
};

// The view a preset gives: the seven row tones with two rows' room above
// and below; the FSK band as well when all of it stays within three times
// that span; a resolution of a third of the row spacing (a Hann window of
// 3 / spacing, see view_settings.cc), one column per pixel of the signal,
// and the letters upright.
ViewSettings view_for_preset(const Preset& preset);

// Moves the band by `offset_hz` to a signal found that far off the preset.
void follow_signal(ViewSettings& view, double offset_hz);

// "Centre 900 Hz  span 250 Hz" and so on, for the status line and the header
// of pictures.
std::string describe(const ViewSettings& view);

}  // namespace hell::rx

#endif  // HELL_RX_VIEW_SETTINGS_H_
