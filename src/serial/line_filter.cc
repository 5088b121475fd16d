#include "serial/line_filter.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace hell {
namespace {

double bessel_i0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 60; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

// 2 f sinc(2 f t): the ideal low-pass of cutoff f (a fraction of the rate).
double ideal_lowpass(double f, double t) {
  if (t == 0) return 2 * f;
  return std::sin(2 * std::numbers::pi * f * t) / (std::numbers::pi * t);
}

}  // namespace

LineFilter::LineFilter(double lowest_hz, double highest_hz, double sample_rate)
    : sample_rate_(sample_rate) {
  // The transitions: highest tone to twice the lowest, and 150 Hz to the
  // lowest tone; one window serves both, so the narrower sets the length.
  const double upper_pass = highest_hz, upper_stop = 2 * lowest_hz;
  const double lower_stop = kThumpHz, lower_pass = lowest_hz;
  const double transition = std::min(upper_stop - upper_pass, lower_pass - lower_stop);
  const double omega = 2 * std::numbers::pi * transition / sample_rate;
  auto n = static_cast<std::size_t>(std::ceil((kAttenuationDb - 7.95) / (2.285 * omega))) + 1;
  if (n % 2 == 0) ++n;
  const double beta = 0.1102 * (kAttenuationDb - 8.7);
  const double upper_cut = (upper_pass + upper_stop) / 2 / sample_rate;
  const double lower_cut = (lower_pass + lower_stop) / 2 / sample_rate;

  taps_.resize(n);
  const double centre = static_cast<double>(n - 1) / 2;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) - centre;
    const double r = t / centre;
    const double window = bessel_i0(beta * std::sqrt(std::max(0.0, 1 - r * r))) / bessel_i0(beta);
    taps_[i] = window * (ideal_lowpass(upper_cut, t) - ideal_lowpass(lower_cut, t));
  }
  const double gain = std::pow(10.0, response_db((lowest_hz + highest_hz) / 2) / 20);
  for (double& h : taps_) h /= gain;

  half_.resize(delay() + 1);
  for (std::size_t i = 0; i <= delay(); ++i) half_[i] = static_cast<float>(taps_[i]);
  history_.assign(2 * n, 0.0f);
  zeros_ = n;
}

double LineFilter::response_db(double hz) const {
  std::complex<double> sum = 0;
  const double w = 2 * std::numbers::pi * hz / sample_rate_;
  for (std::size_t i = 0; i < taps_.size(); ++i)
    sum += taps_[i] * std::polar(1.0, -w * static_cast<double>(i));
  return 20 * std::log10(std::max(std::abs(sum), 1e-300));
}

float LineFilter::process(float x) {
  const std::size_t n = taps_.size();
  if (x == 0.0f) {
    if (zeros_ >= n) return 0.0f;  // the whole window holds zeros
    ++zeros_;
  } else {
    zeros_ = 0;
  }
  history_[write_] = x;
  history_[write_ + n] = x;
  write_ = (write_ + 1) % n;
  // The window, oldest first; the taps are symmetric, so fold it.
  const float* w = history_.data() + write_;
  const std::size_t m = delay();
  float s0 = 0, s1 = 0;
  std::size_t k = 0;
  for (; k + 2 <= m; k += 2) {
    s0 += half_[k] * (w[k] + w[n - 1 - k]);
    s1 += half_[k + 1] * (w[k + 1] + w[n - 2 - k]);
  }
  for (; k < m; ++k) s0 += half_[k] * (w[k] + w[n - 1 - k]);
  return (s0 + s1) + half_[m] * w[m];
}

}  // namespace hell
