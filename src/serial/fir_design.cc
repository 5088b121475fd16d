/*
 * Computes filter designs from the arguments alone, with no shared state. lowpass() and bandpass()
 * weigh an ideal response by kaiser_window(), which rests on bessel_i0(); minimum_phase() reshapes
 * a finished design by way of fft().
 */
#include "serial/fir_design.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>

namespace hell::fir {

double bessel_i0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 60; ++k) {
    // Term k is ((x/2)^k / k!)^2, got from the one before by this ratio; the sum ends once a term
    // is too small to matter.
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

std::size_t kaiser_length(double attenuation_db, double transition) {
  const double omega = 2 * std::numbers::pi * transition;
  // For 50 dB and a transition of 0.05, omega is 0.314 and the quotient 58.6, rounded up to 59;
  // with the extra 1 that makes 60 taps.
  return static_cast<std::size_t>(std::ceil((attenuation_db - 7.95) / (2.285 * omega))) + 1;
}

double kaiser_beta(double attenuation_db) {
  if (attenuation_db >= 50) return 0.1102 * (attenuation_db - 8.7);
  if (attenuation_db >= 21) {
    return 0.5842 * std::pow(attenuation_db - 21, 0.4) + 0.07886 * (attenuation_db - 21);
  }
  return 0;
}

double kaiser_window(std::size_t i, std::size_t taps, double beta) {
  const double centre = static_cast<double>(taps - 1) / 2;
  const double t = static_cast<double>(i) - centre;
  // A single tap has its centre at 0; r = 0 avoids 0 / 0 and gives a weight of 1.
  const double r = centre > 0 ? t / centre : 0;
  return bessel_i0(beta * std::sqrt(std::max(0.0, 1 - r * r))) / bessel_i0(beta);
}

double ideal_lowpass(double f, double t) {
  if (t == 0) return 2 * f;
  return std::sin(2 * std::numbers::pi * f * t) / (std::numbers::pi * t);
}

std::vector<double> lowpass(std::size_t taps, double cutoff, double beta) {
  std::vector<double> h(taps);
  const double centre = static_cast<double>(taps - 1) / 2;
  for (std::size_t i = 0; i < taps; ++i) {
    const double t = static_cast<double>(i) - centre;
    const double x = 2 * cutoff * t;
    const double sinc = t == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    h[i] = 2 * cutoff * sinc * kaiser_window(i, taps, beta);
  }
  const double sum = std::accumulate(h.begin(), h.end(), 0.0);
  for (double& v : h) v /= sum;
  return h;
}

std::vector<double> bandpass(std::size_t taps, double low, double high, double beta) {
  std::vector<double> h(taps);
  const double centre = static_cast<double>(taps - 1) / 2;
  for (std::size_t i = 0; i < taps; ++i) {
    const double t = static_cast<double>(i) - centre;
    h[i] = kaiser_window(i, taps, beta) * (ideal_lowpass(high, t) - ideal_lowpass(low, t));
  }
  return h;
}

std::vector<float> polyphase_rows(const std::vector<double>& h, int up) {
  const std::size_t taps = h.size() / static_cast<std::size_t>(up);
  std::vector<float> rows(h.size());
  for (int p = 0; p < up; ++p) {
    for (std::size_t k = 0; k < taps; ++k) {
      // With up = 2 and six taps, row 1 is h[5], h[3], h[1], each doubled. The factor makes up for
      // input samples being only one in `up` at the high rate.
      rows[p * taps + (taps - 1 - k)] = static_cast<float>(up * h[p + k * up]);
    }
  }
  return rows;
}

void fft(std::vector<std::complex<double>>& a, bool inverse) {
  const std::size_t n = a.size();
  // Puts the input in bit-reversed order: j counts up with its carry running from the top bit
  // down, for n = 8 as 4, 2, 6, 1 and so on. The test i < j swaps each pair once.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  const double sign = inverse ? 1 : -1;
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> step =
        std::polar(1.0, sign * 2 * std::numbers::pi / static_cast<double>(len));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w = 1;
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = a[i + k];
        const std::complex<double> v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= step;
      }
    }
  }
}

std::vector<double> minimum_phase(const std::vector<double>& taps, int zeros_at_dc) {
  // Divide out (1 - z^-1) for each zero at DC: a running sum, one tap shorter.
  std::vector<double> rest = taps;
  // With two zeros, taps 1, -2, 1 become 1, -1 and then 1.
  for (int z = 0; z < zeros_at_dc; ++z) {
    for (std::size_t i = 1; i < rest.size(); ++i) rest[i] += rest[i - 1];
    rest.pop_back();  // the remainder, 0 but for rounding
  }
  // The real cepstrum of the rest, folded onto positive quefrencies, is that
  // of the minimum-phase filter of its magnitude.
  std::size_t n = 1;
  while (n < 64 * taps.size()) n <<= 1;
  // Zero padding to at least 64 times the length keeps the cepstrum from wrapping noticeably onto
  // itself; 191 taps give n = 16384.
  std::vector<std::complex<double>> a(n);
  std::copy(rest.begin(), rest.end(), a.begin());
  fft(a);
  // Only the magnitude goes on, the phase is dropped; the floor keeps the logarithm finite at a
  // zero of the response.
  for (auto& v : a) v = std::log(std::max(std::abs(v), 1e-300));
  fft(a, true);
  for (std::size_t i = 0; i < n; ++i) {
    // Doubling the positive half and dropping the negative one keeps the even part, and so the log
    // magnitude, while making the sequence causal; 0 and n / 2 are their own mirror images and
    // stay single.
    const double fold = i == 0 || i == n / 2 ? 1 : i < n / 2 ? 2 : 0;
    a[i] = fold * a[i].real() / static_cast<double>(n);
  }
  fft(a);
  for (auto& v : a) v = std::exp(v);
  fft(a, true);
  std::vector<double> out(rest.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = a[i].real() / static_cast<double>(n);
  // And the zeros at DC back.
  for (int z = 0; z < zeros_at_dc; ++z) {
    out.push_back(0);
    // Multiplies by (1 - z^-1) again. Going down from the end, out[i - 1] still holds its old
    // value when it is subtracted.
    for (std::size_t i = out.size() - 1; i > 0; --i) out[i] -= out[i - 1];
  }
  return out;
}

double response_db(const std::vector<double>& taps, double hz, double sample_rate) {
  std::complex<double> sum = 0;
  const double w = 2 * std::numbers::pi * hz / sample_rate;
  for (std::size_t i = 0; i < taps.size(); ++i)
    sum += taps[i] * std::polar(1.0, -w * static_cast<double>(i));
  return 20 * std::log10(std::max(std::abs(sum), 1e-300));
}

}  // namespace hell::fir
