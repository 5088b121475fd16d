// sin(2 pi x) for a phase x in cycles, from a table instead of the maths
// library: the tone synth's oscillator, one call per sample.
//
// The table holds the sine at kSize points of the cycle; a phase between two
// points is reached by the angle-sum rule with short Taylor series for the
// remainder (at most 2 pi / kSize rad, where the series are exact to 1e-22).
// The result lies within a few units in the last place of double precision
// of std::sin(2 pi x), so rounded to float it is almost always the same
// float. About a fifth of the cost of std::sin; no allocation after
// construction, safe to read from any thread.
#ifndef HELL_SPEAKER_SINE_TABLE_H_
#define HELL_SPEAKER_SINE_TABLE_H_

#include <array>
#include <cstddef>

namespace hell {

class SineTable {
 public:
  static constexpr std::size_t kSize = 1024;  // points per cycle, a power of two

  SineTable();

  // sin(2 pi phase) for 0 <= phase < 1.
  double operator()(double phase) const {
    const double x = phase * static_cast<double>(kSize);  // exact: kSize is a power of two
    const auto whole = static_cast<std::size_t>(x);       // x >= 0: truncation is the floor
    const std::size_t i = whole & (kSize - 1);
    const double d = (x - static_cast<double>(whole)) * kStep;
    const double d2 = d * d;
    const double sin_d = d * (1 - d2 * (1.0 / 6) * (1 - d2 * (1.0 / 20) * (1 - d2 * (1.0 / 42))));
    const double cos_d = 1 - d2 * 0.5 * (1 - d2 * (1.0 / 12) * (1 - d2 * (1.0 / 30)));
    return sin_[i] * cos_d + sin_[i + kSize / 4] * sin_d;
  }

 private:
  static constexpr double kStep = 2 * 3.14159265358979323846 / kSize;  // rad per point
  // A cycle and a quarter, so that the cosine is the sine a quarter on.
  std::array<double, kSize + kSize / 4> sin_;
};

}  // namespace hell

#endif  // HELL_SPEAKER_SINE_TABLE_H_
