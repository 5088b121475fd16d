// The interface's coupling capacitor: the DC blocker of the line's sound, on
// its 9600 Hz samples. Its magnitude is that of a delayed copy less a
// triangular moving average of 2M - 1 taps (M = 96: zeros at multiples of
// 9600 / M = 100 Hz, so 1 - sinc^2 is within 0.02 dB of 1 at 700 Hz and
// above), its phase the minimum one: causal, a step is heard where it
// happens and then decays within 20 ms, as through a capacitor, and never
// before it. In fixed point, integer taps that sum to exactly 0: it never
// drifts, and a steady input comes out as exactly 0 once it has filled the
// taps.
#ifndef HELL_SERIAL_COUPLING_CAPACITOR_H_
#define HELL_SERIAL_COUPLING_CAPACITOR_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hell {

class CouplingCapacitor {
 public:
  static constexpr int kAverage = 96;
  static constexpr std::size_t kTaps = 2 * kAverage - 1;
  static constexpr double kTapScale = 1 << 20;         // the taps' unit, 1 / kTapScale
  static constexpr double kLevelScale = 4294967296.0;  // 2^32, the levels' unit

  // The design, shared with the reference model: tap k weighs the input k
  // samples ago, in units of 1 / kTapScale; they sum to exactly 0.
  static std::vector<std::int64_t> taps();

  // As if the input had been `idle_level` for ever (|level| < 2).
  explicit CouplingCapacitor(float idle_level);

  // One sample in (|level| < 2), one out; no allocation.
  float process(float level);

 private:
  std::vector<std::int64_t> reversed_;  // newest input last
  // The last kTaps inputs in fixed point, kept twice over so that they are
  // always in one piece from level_write_ on.
  std::vector<std::int64_t> levels_;
  std::size_t level_write_ = 0;
};

}  // namespace hell

#endif  // HELL_SERIAL_COUPLING_CAPACITOR_H_
