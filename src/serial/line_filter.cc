#include "serial/line_filter.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace hell {
namespace {

// Four floats: the sums of four consecutive outputs, one a lane.
using Lanes = float __attribute__((vector_size(16)));

Lanes load(const float* p) {
  Lanes v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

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
  line_.assign(n - 1 + kBlock, 0.0f);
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
  process(&x, 1);
  return x;
}

void LineFilter::process(float* x, std::size_t count) {
  const std::size_t n = taps_.size();
  const std::size_t m = delay();
  const float* h = half_.data();
  while (count > 0) {
    const std::size_t take = std::min(count, kBlock);
    // The window of output i is line_[i .. i + n), oldest first; the taps
    // are symmetric, so it is folded.
    float* line = line_.data();
    std::copy(x, x + take, line + n - 1);
    bool silent[kBlock];
    for (std::size_t i = 0; i < take; ++i) {
      silent[i] = x[i] == 0.0f && zeros_ >= n;  // the whole window holds zeros
      zeros_ = x[i] == 0.0f ? std::min(zeros_ + 1, n) : 0;
    }
    std::size_t i = 0;
    for (; i + 4 <= take; i += 4) {
      const float* w = line + i;  // lane j: the window of output i + j
      Lanes s0 = {}, s1 = {};
      std::size_t k = 0;
      for (; k + 2 <= m; k += 2) {
        s0 += h[k] * (load(w + k) + load(w + n - 1 - k));
        s1 += h[k + 1] * (load(w + k + 1) + load(w + n - 2 - k));
      }
      for (; k < m; ++k) s0 += h[k] * (load(w + k) + load(w + n - 1 - k));
      const Lanes y = (s0 + s1) + h[m] * load(w + m);
      for (std::size_t j = 0; j < 4; ++j) x[i + j] = silent[i + j] ? 0.0f : y[j];
    }
    for (; i < take; ++i) {
      const float* w = line + i;
      float s0 = 0, s1 = 0;
      std::size_t k = 0;
      for (; k + 2 <= m; k += 2) {
        s0 += h[k] * (w[k] + w[n - 1 - k]);
        s1 += h[k + 1] * (w[k + 1] + w[n - 2 - k]);
      }
      for (; k < m; ++k) s0 += h[k] * (w[k] + w[n - 1 - k]);
      x[i] = silent[i] ? 0.0f : (s0 + s1) + h[m] * w[m];
    }
    std::copy(line + take, line + take + n - 1, line);
    x += take;
    count -= take;
  }
}

}  // namespace hell
