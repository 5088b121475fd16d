/*
 * Adds half of each earlier row's printed and blank time, so row 1 gives 0.
 */
#include "rx/preset.h"

namespace hell::rx {

double Preset::mean_row_delay(int row) const {
  double delay = 0;
  for (int r = 1; r < row; ++r) {
    const auto i = static_cast<std::size_t>(r - 1);
    delay += (printed_seconds[i] + blank_seconds[i]) / 2;
  }
  return delay;
}

}  // namespace hell::rx
