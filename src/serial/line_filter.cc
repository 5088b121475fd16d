#include "serial/line_filter.h"

#include <algorithm>
#include <cmath>

#include "serial/fir_design.h"
#include "serial/float_lanes.h"

namespace hell {
namespace {

// Four floats: the sums of four consecutive outputs, one a lane.
using lanes::Lanes;
using lanes::load;

}  // namespace

LineFilter::LineFilter(double lowest_hz, double highest_hz, double sample_rate)
    : sample_rate_(sample_rate) {
  // The transitions: highest tone to twice the lowest, and 150 Hz to the
  // lowest tone; one window serves both, so the narrower sets the length.
  const double upper_pass = highest_hz, upper_stop = 2 * lowest_hz;
  const double lower_stop = kThumpHz, lower_pass = lowest_hz;
  const double transition = std::min(upper_stop - upper_pass, lower_pass - lower_stop);
  auto n = fir::kaiser_length(kAttenuationDb, transition / sample_rate);
  if (n % 2 == 0) ++n;
  const double upper_cut = (upper_pass + upper_stop) / 2 / sample_rate;
  const double lower_cut = (lower_pass + lower_stop) / 2 / sample_rate;
  taps_ = fir::bandpass(n, lower_cut, upper_cut, fir::kaiser_beta(kAttenuationDb));
  const double gain = std::pow(10.0, response_db((lowest_hz + highest_hz) / 2) / 20);
  for (double& h : taps_) h /= gain;

  half_.resize(delay() + 1);
  for (std::size_t i = 0; i <= delay(); ++i) half_[i] = static_cast<float>(taps_[i]);
  line_.assign(n - 1 + kBlock, 0.0f);
  zeros_ = n;
}

double LineFilter::response_db(double hz) const {
  return fir::response_db(taps_, hz, sample_rate_);
}

float LineFilter::process(float x) {
  process(&x, 1);
  return x;
}

void LineFilter::process(float* x, std::size_t count) {
  while (count > 0) {
    const std::size_t take = std::min(count, kBlock);
    process_block(x, take);
    x += take;
    count -= take;
  }
}

void LineFilter::process_block(float* x, std::size_t take) {
  const std::size_t n = taps_.size();
  const std::size_t m = delay();
  const float* h = half_.data();
  // The window of output i is line_[i .. i + n), oldest first; the taps are
  // symmetric, so it is folded.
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
}

}  // namespace hell
