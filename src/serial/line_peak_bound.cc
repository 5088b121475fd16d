#include "serial/line_peak_bound.h"

#include <algorithm>
#include <cmath>

#include "platform/serial/uart8250.h"

namespace hell {
namespace {

constexpr std::size_t kDecimation = 12;  // bits to a 9600 Hz sample
constexpr int kBitsPerSlot = kFrameBits5N1;

// `a` (a filter at 9600 Hz) after `b` (one on the bits): their response on the bits.
template <typename B>
std::vector<double> after(const std::vector<double>& a, const std::vector<B>& b) {
  std::vector<double> out(kDecimation * (a.size() - 1) + b.size(), 0.0);
  for (std::size_t j = 0; j < a.size(); ++j)
    for (std::size_t l = 0; l < b.size(); ++l) out[kDecimation * j + l] += a[j] * b[l];
  return out;
}

// The response on the bits of one phase of the resampler after the rest.
void phase_response(const LineChain& c, int p, const std::vector<double>& bits_to_mid,
                    std::vector<double>& response) {
  std::fill(response.begin(), response.end(), 0.0);
  const std::size_t taps = c.taps_per_phase;
  for (std::size_t k = 0; k < taps; ++k) {
    const double coefficient = c.phases[static_cast<std::size_t>(p) * taps + (taps - 1 - k)];
    for (std::size_t s = 0; s < bits_to_mid.size(); ++s)
      response[kDecimation * k + s] += coefficient * bits_to_mid[s];
  }
}

// The largest |sum| of one response over every stream of slots aligned so.
double slots_bound(const std::vector<double>& response, int alignment, float idle_level) {
  double high = 0, low = 0;
  for (std::size_t first = 0; first < response.size() + kBitsPerSlot; first += kBitsPerSlot) {
    // Weights of one slot, counted back from its stop bit.
    double w[kBitsPerSlot] = {};
    for (int b = 0; b < kBitsPerSlot; ++b) {
      const long t = static_cast<long>(first) + b - alignment;
      if (t >= 0 && t < static_cast<long>(response.size())) w[b] = response[t];
    }
    const double stop = w[0], start = w[6];
    double data = 0, data_abs = 0;
    for (int b = 1; b <= 5; ++b) {
      data += w[b];
      data_abs += std::abs(w[b]);
    }
    const double idle = idle_level * (start + data + stop);
    high += std::max(idle, -start + data_abs + stop);
    low += std::min(idle, -start - data_abs + stop);
  }
  return std::max(high, -low);
}

}  // namespace

double line_peak_bound(const LineChain& c) {
  std::vector<double> bits_to_mid = after(c.blocker, c.lowpass);
  if (c.band) bits_to_mid = after(*c.band, bits_to_mid);
  std::vector<double> response(kDecimation * (c.taps_per_phase - 1) + bits_to_mid.size());
  double bound = 0;
  for (int p = 0; p < c.up; ++p) {
    phase_response(c, p, bits_to_mid, response);
    for (int alignment = 0; alignment < kBitsPerSlot; ++alignment)
      bound = std::max(bound, slots_bound(response, alignment, c.idle_level));
  }
  return bound;
}

}  // namespace hell
