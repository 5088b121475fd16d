#include "speaker/note_shaper.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace hell {
namespace {

// The integral of S (note_shaper.h) from 0 to u, with 0 before it and 1
// after it. The bends integrate to 0 over the glide, so it is u - 1/2 beyond.
double integral(double u) {
  if (u <= 0) return 0;
  if (u >= 1) return u - 0.5;
  const double pi = std::numbers::pi;
  return u / 2 - std::sin(pi * u) / (2 * pi) +
         Glide::kBend1 * (1 - std::cos(2 * pi * u)) / (2 * pi) +
         Glide::kBend2 * (1 - std::cos(4 * pi * u)) / (4 * pi);
}

}  // namespace

double ramp_gain(double k, double length) {
  if (k >= length) return 1;
  if (k < 0) return 0;
  const double s = std::sin(std::numbers::pi / 2 * (k + 0.5) / length);
  return s * s;
}

double Glide::share(double s) const {
  if (s + 1 <= begin()) return 0;
  if (s >= end()) return 1;
  const double u0 = (s - begin()) / length;
  const double u1 = (s + 1 - begin()) / length;
  return std::clamp(length * (integral(u1) - integral(u0)), 0.0, 1.0);
}

double Glide::gain(double s) const {
  const double u = (s + 0.5 - begin()) / length;
  if (u <= 0 || u >= 1) return 1;
  const double pi = std::numbers::pi;
  const double change = std::min(std::abs(to_hz - from_hz) * kSwellPerHz, kMostSwellingChange);
  return 1 + change * (kSwell1 * std::sin(pi * u) + kSwell3 * std::sin(3 * pi * u));
}

double glide_length(double longest, double before, double after) {
  return std::max(0.0, std::min({longest, before / 4, after / 4}));
}

}  // namespace hell
