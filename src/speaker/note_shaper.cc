#include "speaker/note_shaper.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace hell {
namespace {

// The integral of the raised cosine from 0 to u, with 0 before it and 1
// after it: u/2 - sin(pi u) / (2 pi) inside, u - 1/2 beyond.
double integral(double u) {
  if (u <= 0) return 0;
  if (u >= 1) return u - 0.5;
  return u / 2 - std::sin(std::numbers::pi * u) / (2 * std::numbers::pi);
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

double Glide::abrupt_share(double s) const { return std::clamp(s + 1 - centre, 0.0, 1.0); }

double Glide::fade_in(double s) const {
  const double u = std::clamp((s + 0.5 - begin()) / length, 0.0, 1.0);
  return u * u * u * (10 + u * (6 * u - 15));
}

double glide_length(double longest, double before, double after) {
  return std::max(0.0, std::min({longest, before / 2, after / 2}));
}

}  // namespace hell
