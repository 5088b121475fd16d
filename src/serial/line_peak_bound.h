// The exact largest |output| of the line's sound over every stream of
// character slots, so that its level can be set before anything is heard.
// The output is linear in the bits, so each slot contributes at most the
// best of its 33 patterns (the idle slot, or a frame of start bit, any 5
// data bits and stop bit) against its 7 weights, for every phase of the
// resampler and every alignment of the slots to the 9600 Hz samples.
#ifndef HELL_SERIAL_LINE_PEAK_BOUND_H_
#define HELL_SERIAL_LINE_PEAK_BOUND_H_

#include <cstddef>
#include <vector>

namespace hell {

// The filters from the bits to the output, as line_signal.h runs them.
struct LineChain {
  const std::vector<float>& lowpass;   // on the bits, 12 of them to a 9600 Hz sample
  const std::vector<double>& blocker;  // at 9600 Hz
  const std::vector<double>* band;     // at 9600 Hz, or null
  const std::vector<float>& phases;    // `up` rows of taps_per_phase, each reversed
  int up = 1;
  std::size_t taps_per_phase = 0;
  float idle_level = 1;  // every bit of an idle slot
};

double line_peak_bound(const LineChain& chain);

}  // namespace hell

#endif  // HELL_SERIAL_LINE_PEAK_BOUND_H_
