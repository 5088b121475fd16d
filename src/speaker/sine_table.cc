#include "speaker/sine_table.h"

#include <cmath>
#include <numbers>

namespace hell {

SineTable::SineTable() {
  // As std::sin(2 pi x) gives them, so that a phase that lands on a point
  // gives that function's value to the last bit.
  for (std::size_t i = 0; i < sin_.size(); ++i) {
    sin_[i] = std::sin(2 * std::numbers::pi * static_cast<double>(i % kSize) / kSize);
  }
}

}  // namespace hell
