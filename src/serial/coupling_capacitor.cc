/*
 * Designs the DC blocker's taps, then runs them as an integer FIR over the last kTaps levels. The
 * constructor reverses the taps and fills the history with the idle level, so process() can
 * multiply the two in one plain loop, oldest first.
 */
#include "serial/coupling_capacitor.h"

#include <algorithm>
#include <cmath>

#include "serial/fir_design.h"

namespace hell {

std::vector<std::int64_t> CouplingCapacitor::taps() {
  std::vector<double> linear(kTaps);
  for (std::size_t j = 0; j < kTaps; ++j) {
    // Rises 1, 2 ... 96 and falls back to 1, a sum of 96 * 96, so these weights add up to -1 and
    // the 1 added at the middle tap cancels them.
    const auto triangle = static_cast<double>(std::min(j + 1, kTaps - j));
    linear[j] = -triangle / (static_cast<double>(kAverage) * kAverage);
  }
  linear[kAverage - 1] += 1;
  // Quantised with the double zero at DC outside the rounding, so that the
  // integer taps sum to exactly 0 (and their first moment too).
  std::vector<double> rest = fir::minimum_phase(linear, 2);
  for (int z = 0; z < 2; ++z) {
    for (std::size_t i = 1; i < rest.size(); ++i) rest[i] += rest[i - 1];
    rest.pop_back();
  }
  std::vector<std::int64_t> out(kTaps, 0);
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::int64_t r = std::llround(rest[i] * kTapScale);
    // Each r enters as r, -2r, r, which sums to 0 whatever the rounding did. rest has kTaps - 2
    // values, so i + 2 stays in range.
    out[i] += r;
    out[i + 1] -= 2 * r;
    out[i + 2] += r;
  }
  return out;
}

CouplingCapacitor::CouplingCapacitor(float idle_level) : reversed_(taps()) {
  std::reverse(reversed_.begin(), reversed_.end());
  levels_.assign(2 * kTaps, std::llrint(static_cast<double>(idle_level) * kLevelScale));
}

float CouplingCapacitor::process(float level) {
  const std::int64_t q = std::llrint(static_cast<double>(level) * kLevelScale);
  levels_[level_write_] = q;
  levels_[level_write_ + kTaps] = q;
  level_write_ = level_write_ + 1 == kTaps ? 0 : level_write_ + 1;
  // A level written at 5 also lands at 196; the window then runs from 6 to 196, newest last.
  const std::int64_t* window = levels_.data() + level_write_;
  std::int64_t sum = 0;
  for (std::size_t k = 0; k < kTaps; ++k) sum += reversed_[k] * window[k];
  return static_cast<float>(static_cast<double>(sum) / (kTapScale * kLevelScale));
}

}  // namespace hell
