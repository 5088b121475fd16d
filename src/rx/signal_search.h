// Finds a preset's signal off its centre: the offset at which the seven row
// tones, all lit now and then, stand out of the mean spectrum of a stretch of
// the signal, with the bands a row spacing below and above the outer rows
// quiet (so that the pattern is not taken a row too high or too low). A text
// without descenders leaves rows 1 and 2 dark, and then the pattern may be
// found a row higher than it is (the picture still shows it whole: the band
// keeps two rows' room either side).
#ifndef HELL_RX_SIGNAL_SEARCH_H_
#define HELL_RX_SIGNAL_SEARCH_H_

#include <optional>
#include <span>

#include "rx/preset.h"

namespace hell::rx {

// How far from the preset's tones a signal is looked for, each way.
inline constexpr double kSearchHz = 250;
// How much of a signal the search reads: enough for every row to have been
// printed many times over.
inline constexpr double kSearchSeconds = 60;

// The offset in Hz (within +-search_hz, the tones kept inside 0 .. 4 kHz) of
// the preset's signal in `samples` at the working rate; nullopt when no
// offset shows the pattern 3 dB above the typical one (no signal, or too
// little of it).
std::optional<double> find_signal(const Preset& preset, std::span<const float> samples,
                                  double search_hz = kSearchHz);

}  // namespace hell::rx

#endif  // HELL_RX_SIGNAL_SEARCH_H_
