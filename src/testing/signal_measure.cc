/*
 * Measures tones, levels and durations in sample stretches, either from a windowed, zero-padded
 * spectrum or from a least-squares fit of a tone with its harmonics. Frequency searches take the
 * highest bin first and then refine it between bins. Segmentation chains most of these steps: it
 * filters out slow swings, takes a coarse frequency per frame, groups frames into runs, measures
 * each run precisely, then fits a model on both sides of each change and places the boundary where
 * the two together leave the least error. Calls share no state, so they can be made in any order.
 */
#include "testing/signal_measure.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <optional>

#include "serial/fir_design.h"

namespace hell {
namespace {

using Complex = std::complex<double>;
constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kLowestToneHz = 20;

using fir::fft;

std::size_t power_of_two_at_least(std::size_t n) {
  std::size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

// Four-term Blackman-Harris: sidelobes below -92 dB, main lobe +-4 bins.
std::vector<double> blackman_harris(std::size_t n) {
  std::vector<double> w(n);
  // A single sample would otherwise divide 0 by 0. With 1 here its weight is the window's edge
  // value, about 0.00006.
  const double denominator = n > 1 ? static_cast<double>(n - 1) : 1.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = kTwoPi * static_cast<double>(i) / denominator;
    w[i] = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
  }
  return w;
}

std::vector<double> windowed(std::span<const float> x) {
  // The mean is weighted by this same window, so after subtraction the windowed samples sum to
  // zero. A DC offset therefore cannot spread from bin 0 over low tones.
  const double mean = mean_level(x);
  auto y = blackman_harris(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) y[i] *= x[i] - mean;
  return y;
}

std::vector<double> magnitude_spectrum(const std::vector<double>& y, std::size_t nfft) {
  // The vector starts as zeros, so whatever y does not fill is padding; nfft must be at least
  // y.size(). Padding spaces the bins more closely but does not separate tones any better. The
  // upper half of the result is dropped because for real input it mirrors the lower.
  std::vector<Complex> a(nfft);
  std::copy(y.begin(), y.end(), a.begin());
  fft(a);
  std::vector<double> m(nfft / 2 + 1);
  for (std::size_t k = 0; k < m.size(); ++k) m[k] = std::abs(a[k]);
  return m;
}

double dtft_magnitude(const std::vector<double>& y, double omega) {
  // Evaluates the spectrum at any omega, in radians per sample, rather than at bin centres.
  // Turning one rotor by a fixed step saves a sine and cosine for each sample.
  const Complex step = std::polar(1.0, -omega);
  Complex rotor = 1;
  Complex sum = 0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    sum += y[i] * rotor;
    rotor *= step;
    // Rounding lets the rotor's length drift from 1 over many multiplications, so it is rescaled
    // every 1024 samples.
    if ((i & 1023) == 1023) rotor /= std::abs(rotor);
  }
  return std::abs(sum);
}

// Least-squares model of a steady tone over samples [first, last): a level
// and a slope (the slow swing a DC blocker leaves after a change of level),
// the fundamental and its 2nd and 3rd harmonics.
struct ToneModel {
  static constexpr int kHarmonics = 3;
  // Eight coefficients: c[0] is the level, c[1] the slope, and c[2h] and c[2h + 1] the cosine and
  // sine parts of harmonic h.
  static constexpr int kTerms = 2 + 2 * kHarmonics;
  double omega = 0;              // 0: silence, the level and slope alone
  double centre = 0, scale = 1;  // of the slope term
  double c[kTerms] = {};

  void basis(double n, double* out) const {
    out[0] = 1;
    // fit_tone sets centre and scale to the middle and length of its range, so this term stays
    // within -0.5 to 0.5 there. Raw sample positions would dwarf the other terms and spoil the
    // elimination.
    out[1] = (n - centre) / scale;
    for (int h = 1; h <= kHarmonics; ++h) {
      // For silence these columns are all zero. The elimination in fit_tone then finds no pivot
      // for them and leaves their coefficients at 0.
      out[2 * h] = omega > 0 ? std::cos(h * omega * n) : 0.0;
      out[2 * h + 1] = omega > 0 ? std::sin(h * omega * n) : 0.0;
    }
  }
  bool tonal() const { return omega > 0; }
  double at(double n) const {
    double b[kTerms];
    basis(n, b);
    double v = 0;
    for (int i = 0; i < kTerms; ++i) v += c[i] * b[i];
    return v;
  }
  double harmonic_amplitude(int h) const { return std::hypot(c[2 * h], c[2 * h + 1]); }
  double amplitude() const { return harmonic_amplitude(1); }
  // Pure means that neither harmonic exceeds 1 % of the fundamental: 0.004 for an amplitude of
  // 0.4. place_boundary trusts phases for such tones alone.
  bool pure() const {
    for (int h = 2; h <= kHarmonics; ++h)
      if (harmonic_amplitude(h) > 0.01 * amplitude()) return false;
    return true;
  }
  // The phase of the fundamental at sample n, as the argument of its cosine.
  double phase_at(double n) const { return omega * n - std::atan2(c[3], c[2]); }
};

ToneModel fit_tone(std::span<const float> x, std::size_t first, std::size_t last, double omega) {
  // Builds the normal equations as a matrix with the right-hand side in its last column, then
  // solves them by Gauss-Jordan elimination with row pivoting. An empty range leaves the matrix
  // zero and gives a model of zeros; first must not exceed last.
  constexpr int k = ToneModel::kTerms;
  ToneModel model;
  model.omega = omega;
  model.centre = (static_cast<double>(first) + static_cast<double>(last)) / 2;
  model.scale = std::max(1.0, static_cast<double>(last - first));
  double m[k][k + 1] = {};
  double b[k];
  for (std::size_t i = first; i < last; ++i) {
    // Positions count from the start of x, not of the fitted range. Two models fitted to different
    // ranges of the same samples thus have phases that can be compared directly, as place_boundary
    // does.
    model.basis(static_cast<double>(i), b);
    for (int r = 0; r < k; ++r) {
      for (int c = 0; c < k; ++c) m[r][c] += b[r] * b[c];
      m[r][k] += b[r] * x[i];
    }
  }
  for (int p = 0; p < k; ++p) {
    int pivot = p;
    for (int r = p + 1; r < k; ++r)
      if (std::abs(m[r][p]) > std::abs(m[pivot][p])) pivot = r;
    std::swap(m[p], m[pivot]);
    if (std::abs(m[p][p]) < 1e-12) continue;  // a term the stretch cannot resolve
    for (int r = 0; r < k; ++r) {
      if (r == p) continue;
      const double f = m[r][p] / m[p][p];
      for (int c = p; c <= k; ++c) m[r][c] -= f * m[p][c];
    }
  }
  // Each usable row has been reduced to a single unknown. The threshold repeats the one used in
  // the elimination, so a term skipped there gets 0 and not a huge quotient.
  for (int p = 0; p < k; ++p) model.c[p] = std::abs(m[p][p]) < 1e-12 ? 0 : m[p][k] / m[p][p];
  return model;
}

// Brings a phase into -pi to pi by removing whole turns: 3.5 becomes about -2.78.
double wrap_phase(double p) { return p - kTwoPi * std::nearbyint(p / kTwoPi); }

// Coarse frequency of one analysis window: the peak of its windowed spectrum,
// interpolated between bins. A slow swing of the level (what a DC blocker
// leaves after a change of level) stays out of it, unlike zero crossings.
double coarse_frequency(std::span<const float> x, double sample_rate) {
  const auto y = windowed(x);
  // Three frames of 192 samples at 48 kHz make 576, padded to 8192, so bins lie about 5.9 Hz apart
  // and the search starts at bin 4.
  const std::size_t nfft = power_of_two_at_least(8 * x.size());
  const auto m = magnitude_spectrum(y, nfft);
  const double bin = sample_rate / static_cast<double>(nfft);
  const std::size_t lo = static_cast<std::size_t>(std::ceil(kLowestToneHz / bin));
  std::size_t peak = lo;
  // Stopping one bin short of the end keeps m[peak + 1] in range for the interpolation; the test
  // for peak 0 below does the same for m[peak - 1].
  for (std::size_t k = lo; k + 1 < m.size(); ++k)
    if (m[k] > m[peak]) peak = k;
  if (peak == 0 || m[peak] <= 0) return 0;
  const double a = std::log(std::max(m[peak - 1], 1e-300)), b = std::log(m[peak]),
               c = std::log(std::max(m[peak + 1], 1e-300));
  // The vertex of a parabola through three log magnitudes, in bins from the peak. With a = -1, b =
  // 0 and c = -3 it is 0.5 * 2 / -4 = -0.25, towards the stronger neighbour. Three values that do
  // not curve downwards give no vertex, and the bin centre is kept.
  const double offset = (a - 2 * b + c) < 0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0.0;
  return (static_cast<double>(peak) + offset) * bin;
}

// The best boundary in [r0, r1) between model `before` and model `after`
// (an absent model is silence), refined as segment_tones describes.
double place_boundary(std::span<const float> x, std::size_t r0, std::size_t r1,
                      const ToneModel& before, const ToneModel& after) {
  const std::size_t span = r1 - r0;
  // cost_before[k] is the squared error of the first k samples under `before`, cost_after[k] that
  // of the samples from k on under `after`. Their sum is the cost of a change at k, so all
  // candidates are compared in one pass over the span.
  std::vector<double> cost_before(span + 1, 0), cost_after(span + 1, 0);
  for (std::size_t i = 0; i < span; ++i) {
    const double n = static_cast<double>(r0 + i);
    const double eb = x[r0 + i] - before.at(n);
    cost_before[i + 1] = cost_before[i] + eb * eb;
  }
  for (std::size_t i = span; i-- > 0;) {
    const double n = static_cast<double>(r0 + i);
    const double ea = x[r0 + i] - after.at(n);
    cost_after[i] = cost_after[i + 1] + ea * ea;
  }
  // k runs from 0 to span inclusive, so the whole span may go to either model. The strict
  // comparison keeps the earliest of equal costs.
  std::size_t best = 0;
  for (std::size_t k = 1; k <= span; ++k)
    if (cost_before[k] + cost_after[k] < cost_before[best] + cost_after[best]) best = k;
  // The change lies between the last sample that fits `before` and the first
  // that fits `after`.
  const double coarse = static_cast<double>(r0 + best) - 0.5;

  // Phases can refine the result only if both sides have a tone, the frequencies differ so that dw
  // is not zero, and harmonics do not distort the waveform.
  if (before.tonal() && after.tonal() && before.omega != after.omega && before.pure() &&
      after.pure()) {
    // The phase difference grows by dw each sample, so dividing the mismatch by dw gives the
    // distance to the point where the phases meet. Such points recur every `ambiguity` samples:
    // 240 for 900 and 1100 Hz at 48 kHz.
    const double dw = before.omega - after.omega;
    const double ambiguity = kTwoPi / std::abs(dw);
    // Phases agree at the change: phase_before(k) = phase_after(k) + 2 pi m.
    const double mismatch = wrap_phase(before.phase_at(coarse) - after.phase_at(coarse));
    const double refined = coarse - mismatch / dw;
    // A large correction suggests a phase jump at the change, where the meeting point means
    // nothing. In the 240-sample case, corrections up to 60 samples are accepted; beyond that the
    // least-squares position stands.
    if (std::abs(refined - coarse) <= std::max(3.0, ambiguity / 4)) return refined;
    return coarse;
  }
  return coarse;
}

}  // namespace

double mean_level(std::span<const float> samples) {
  if (samples.empty()) return 0;
  const auto w = blackman_harris(samples.size());
  double sum = 0, weight = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    sum += w[i] * samples[i];
    weight += w[i];
  }
  return weight > 0 ? sum / weight : 0.0;
}

double rms_level(std::span<const float> samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (float s : samples) sum += static_cast<double>(s) * s;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

double peak_level(std::span<const float> samples) {
  double peak = 0;
  for (float s : samples) peak = std::max(peak, static_cast<double>(std::abs(s)));
  return peak;
}

double measure_frequency(std::span<const float> samples, double sample_rate, double min_hz,
                         double max_hz) {
  // Fewer than 16 samples give 0, the same answer as silence, so callers must treat 0 as no
  // measurement.
  if (samples.size() < 16) return 0;
  const auto y = windowed(samples);
  const std::size_t nfft = power_of_two_at_least(4 * samples.size());
  const auto m = magnitude_spectrum(y, nfft);
  const double bin = sample_rate / static_cast<double>(nfft);
  // Starting at bin 1 or higher keeps DC out and leaves a neighbour below the peak for the search.
  // The upper limit is cut to the last bin if max_hz lies above half the sample rate.
  const std::size_t lo =
      std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(min_hz / bin)));
  const std::size_t hi = std::min(m.size() - 1, static_cast<std::size_t>(max_hz / bin));
  if (lo > hi) return 0;
  std::size_t peak = lo;
  for (std::size_t k = lo; k <= hi; ++k)
    if (m[k] > m[peak]) peak = k;
  if (m[peak] <= 1e-12) return 0;

  // Golden-section search of the continuous spectrum within a bin of the peak.
  const double to_omega = kTwoPi / sample_rate;
  // Golden-section search needs a single maximum in its bracket. The window's main lobe reaches 4
  // unpadded bins to each side, at least 16 of these padded ones, so two bins around the peak lie
  // well within it.
  double a = (static_cast<double>(peak) - 1) * bin, b = (static_cast<double>(peak) + 1) * bin;
  const double g = (std::sqrt(5.0) - 1) / 2;
  double c = b - g * (b - a), d = a + g * (b - a);
  double fc = dtft_magnitude(y, c * to_omega), fd = dtft_magnitude(y, d * to_omega);
  // Each step keeps 0.618 of the bracket and reuses one of the two inner points, so it costs one
  // new evaluation. The loop ends at a width of 1e-7 Hz, or after 60 steps.
  for (int i = 0; i < 60 && b - a > 1e-7; ++i) {
    if (fc > fd) {
      b = d;
      d = c;
      fd = fc;
      c = b - g * (b - a);
      fc = dtft_magnitude(y, c * to_omega);
    } else {
      a = c;
      c = d;
      fc = fd;
      d = a + g * (b - a);
      fd = dtft_magnitude(y, d * to_omega);
    }
  }
  return (a + b) / 2;
}

double tone_amplitude(std::span<const float> samples, double sample_rate, double frequency) {
  if (samples.empty()) return 0;
  // The fit also takes in level, slope and two harmonics, so an offset is not counted as tone. A
  // frequency of 0 makes a silent model, whose amplitude is 0.
  return fit_tone(samples, 0, samples.size(), kTwoPi * frequency / sample_rate).amplitude();
}

double strongest_above_db(std::span<const float> samples, double sample_rate, double above_hz) {
  // -300 stands for no measurable tone: too few samples here, or an empty spectrum below. The
  // floor of 1e-15 in the final ratio is also -300 dB and keeps the logarithm away from zero.
  if (samples.size() < 16) return -300;
  const auto y = windowed(samples);
  const std::size_t nfft = power_of_two_at_least(4 * samples.size());
  const auto m = magnitude_spectrum(y, nfft);
  const double bin = sample_rate / static_cast<double>(nfft);
  double main = 0, above = 0;
  for (std::size_t k = 0; k < m.size(); ++k) {
    const double f = static_cast<double>(k) * bin;
    // The main tone may itself lie above above_hz, and then counts in both maxima and gives 0 dB.
    if (f >= kLowestToneHz) main = std::max(main, m[k]);
    if (f > above_hz) above = std::max(above, m[k]);
  }
  if (main <= 0) return -300;
  return 20 * std::log10(std::max(above, main * 1e-15) / main);
}

PowerSpectrum power_spectrum(std::span<const float> samples, double sample_rate,
                             std::size_t segment) {
  PowerSpectrum p;
  p.bin_hz = sample_rate / static_cast<double>(segment);
  p.power.assign(segment / 2 + 1, 0.0);
  const auto w = blackman_harris(segment);
  double w2 = 0;
  for (const double v : w) w2 += v * v;
  std::size_t count = 0;
  std::vector<Complex> a(segment);
  // A remainder too short for a full segment is left out: 96000 samples with segments of 8192 give
  // 22 windows. A stretch shorter than one segment leaves every bin at 0. The segment must hold at
  // least 2 samples, or the step would be zero.
  for (std::size_t at = 0; at + segment <= samples.size(); at += segment / 2, ++count) {
    for (std::size_t i = 0; i < segment; ++i) a[i] = w[i] * static_cast<double>(samples[at + i]);
    fft(a);
    for (std::size_t k = 0; k < p.power.size(); ++k) {
      // Each inner bin also stands for its mirror at negative frequency and counts twice; DC and
      // the bin at half the sample rate have no mirror.
      const double one_sided = k == 0 || k == segment / 2 ? 1.0 : 2.0;
      // Dividing by the window's energy and the transform length undoes both scalings, which is
      // what makes the bins add up to a mean square.
      p.power[k] += one_sided * std::norm(a[k]) / (w2 * static_cast<double>(segment));
    }
  }
  if (count > 0)
    for (double& v : p.power) v /= static_cast<double>(count);
  return p;
}

double PowerSpectrum::between(double lo_hz, double hi_hz) const {
  double sum = 0;
  for (std::size_t k = 0; k < power.size(); ++k) {
    const double f = static_cast<double>(k) * bin_hz;
    if (f >= lo_hz && f < hi_hz) sum += power[k];
  }
  return sum;
}

double PowerSpectrum::total() const {
  double sum = 0;
  for (const double v : power) sum += v;
  return sum;
}

std::pair<double, double> PowerSpectrum::occupied(double share) const {
  // What may be cut from each end: for a share of 0.99 it is 0.5 % of the total. Each scan drops
  // whole bins while their sum stays within that, so the band left holds at least the share asked
  // for.
  const double outside = total() * (1 - share) / 2;
  double below = 0;
  std::size_t lo = 0;
  while (lo + 1 < power.size() && below + power[lo] <= outside) below += power[lo++];
  double above = 0;
  std::size_t hi = power.size() - 1;
  while (hi > lo && above + power[hi] <= outside) above += power[hi--];
  return {static_cast<double>(lo) * bin_hz, static_cast<double>(hi) * bin_hz};
}

std::pair<double, double> PowerSpectrum::width_at(double db) const {
  if (power.empty()) return {0, 0};
  const double peak = *std::max_element(power.begin(), power.end());
  // Bins hold power, so decibels are divided by 10, not 20: 30 dB sets the floor at a thousandth
  // of the peak. A silent spectrum has a floor of 0 and yields its full width.
  const double floor = peak * std::pow(10.0, -db / 10);
  std::size_t lo = 0, hi = power.size() - 1;
  while (lo < hi && power[lo] < floor) ++lo;
  while (hi > lo && power[hi] < floor) --hi;
  return {static_cast<double>(lo) * bin_hz, static_cast<double>(hi) * bin_hz};
}

std::vector<double> tone_presence(std::span<const float> samples, double sample_rate,
                                  double frequency, std::size_t window, std::size_t reference) {
  const std::size_t n = samples.size();
  if (n == 0) return {};
  window = std::clamp<std::size_t>(window, 1, n);
  const double omega = kTwoPi * frequency / sample_rate;
  std::vector<Complex> weighted(n);
  // Multiplying by a counter-rotating phasor moves the tone to zero frequency, where a windowed
  // sum measures it. This is done once for all samples, since the windows overlap heavily.
  for (std::size_t i = 0; i < n; ++i)
    weighted[i] =
        static_cast<double>(samples[i]) * std::polar(1.0, -omega * static_cast<double>(i));
  const auto w = blackman_harris(window);
  const auto demodulated = [&](std::size_t i) {
    // Near the ends the window is pushed inward so that it stays full: with 1000 samples and a
    // window of 192, sample 990 uses 808 to 999. The curve is therefore flat within half a window
    // of either end.
    const std::size_t lo = std::min(i >= window / 2 ? i - window / 2 : 0, n - window);
    Complex sum = 0;
    for (std::size_t k = 0; k < window; ++k) sum += w[k] * weighted[lo + k];
    return sum;
  };
  const Complex steady = demodulated(std::min(reference, n - 1));
  const double norm = std::norm(steady);
  std::vector<double> presence(n, 0.0);
  if (norm <= 0) return presence;
  // Projecting on the reference gives exactly 1 there up to rounding, and a negative value where
  // the tone has the opposite phase. If the reference holds nothing, the zeros returned above
  // avoid a division by zero.
  for (std::size_t i = 0; i < n; ++i)
    presence[i] = (demodulated(i) * std::conj(steady)).real() / norm;
  return presence;
}

double power_outside_band(std::span<const float> stretch, double sample_rate, double lo_hz,
                          double hi_hz) {
  if (stretch.empty()) return 0;
  const std::size_t n = power_of_two_at_least(8 * stretch.size());
  std::vector<Complex> a(n);
  for (std::size_t i = 0; i < stretch.size(); ++i) a[i] = stretch[i];
  fft(a);
  // Parseval: the bins' |X|^2 / n sum to the stretch's energy.
  double outside = 0;
  for (std::size_t k = 0; k < n; ++k) {
    // Bins above n / 2 are negative frequencies, so they are folded back onto their positive
    // twins. Both twins are summed, which is why no factor of two appears here.
    const double hz =
        static_cast<double>(std::min(k, n - k)) * sample_rate / static_cast<double>(n);
    if (hz < lo_hz || hz > hi_hz) outside += std::norm(a[k]);
  }
  return outside / static_cast<double>(n) / static_cast<double>(stretch.size());
}

std::size_t first_sound(std::span<const float> samples, double level) {
  std::size_t i = 0;
  while (i < samples.size() && std::abs(samples[i]) < level) ++i;
  return i;
}

std::vector<double> level_crossings(std::span<const double> curve, double level) {
  std::vector<double> crossings;
  for (std::size_t i = 1; i < curve.size(); ++i) {
    const double a = curve[i - 1] - level, b = curve[i] - level;
    // A value equal to the level counts as above it. The curve -1, 0, 1 at level 0 thus gives one
    // crossing, at position 1, and not two. The signs differ, so a - b cannot be zero.
    if ((a < 0 && b >= 0) || (a >= 0 && b < 0))
      crossings.push_back(static_cast<double>(i - 1) + a / (a - b));
  }
  return crossings;
}

double locate_frequency_change(std::span<const float> samples, double sample_rate, double f_before,
                               double f_after, double near, double search, std::size_t fit) {
  const auto clamp = [&](double v) {
    return static_cast<std::size_t>(std::clamp(v, 0.0, static_cast<double>(samples.size())));
  };
  // With near 2440, search 200 and fit 960, the boundary is sought in 2240 to 2640 while the fits
  // use 1280 to 2240 and 2640 to 3600. Keeping the fits out of the search span stops either model
  // from learning the other's tone.
  const std::size_t r0 = clamp(std::floor(near - search));
  const std::size_t r1 = clamp(std::ceil(near + search));
  const std::size_t b0 = r0 > fit ? r0 - fit : 0;
  const std::size_t a1 = std::min(samples.size(), r1 + fit);
  const ToneModel before = fit_tone(samples, b0, r0, kTwoPi * f_before / sample_rate);
  const ToneModel after = fit_tone(samples, r1, a1, kTwoPi * f_after / sample_rate);
  return place_boundary(samples, r0, r1, before, after);
}

namespace {

// The stretch less its centred triangular moving average over 2m-1 samples:
// a zero-delay high-pass whose zeros of the average sit at multiples of
// rate / m. It takes away the slow swings of level that a change of DC
// leaves behind, which would otherwise pull the fits at a boundary.
std::vector<float> without_slow_swings(std::span<const float> x, std::size_t m) {
  // Signed indices are needed because windows near the start reach before sample 0.
  const long n = static_cast<long>(x.size());
  const long h = static_cast<long>(m);
  // p1[k]: sum of x before index k (x is 0 outside the stretch); p2[k]: sum of p1 before k.
  // Both indexed from -h so that every window near the ends stays in range.
  std::vector<double> p1(n + 2 * h + 2, 0), p2(n + 2 * h + 3, 0);
  const auto at = [&](long i) { return i >= 0 && i < n ? static_cast<double>(x[i]) : 0.0; };
  for (long k = -h; k <= n + h; ++k) p1[k + h + 1] = p1[k + h] + at(k);
  for (long k = -h; k <= n + h + 1; ++k) p2[k + h + 1] = p2[k + h] + p1[k + h];
  const auto P2 = [&](long k) { return p2[k + h]; };
  std::vector<float> y(x.size());
  for (long c = 0; c < n; ++c) {
    // Weight m - |d| on x[c + d]: the sum of m boxes of m samples.
    const double triangle = (P2(c + h + 1) - P2(c + 1)) - (P2(c + 1) - P2(c - h + 1));
    // The triangle's weights add up to m * m: for m = 3 they are 1, 2, 3, 2, 1, or 9. Two running
    // sums make the cost per sample independent of m. Samples beyond the ends count as 0, so a
    // constant level is not fully removed in the first and last m - 1 samples.
    y[c] = static_cast<float>(x[c] - triangle / static_cast<double>(m * m));
  }
  return y;
}

}  // namespace

std::vector<ToneSegment> segment_tones(std::span<const float> samples, double sample_rate,
                                       const SegmentOptions& options) {
  const auto original = samples;
  const auto filtered =
      without_slow_swings(samples, std::max<std::size_t>(2, std::lround(sample_rate / 400)));
  // From here on the analysis sees the filtered sound. The span refers to the local vector, which
  // lives until the function returns; the untouched samples are kept for amplitudes, which the
  // filter would alter.
  samples = filtered;
  const std::size_t frame =
      std::max<std::size_t>(16, std::lround(options.frame_seconds * sample_rate));
  const std::size_t frames = samples.size() / frame;
  if (frames == 0) return {};

  // Coarse: one frequency per frame (0 = silence) from a window of three
  // frames centred on it.
  std::vector<double> coarse(frames);
  for (std::size_t j = 0; j < frames; ++j) {
    // The first window has no frame before it and is two frames long; the last is cut at the end
    // of the samples.
    const std::size_t lo = j > 0 ? (j - 1) * frame : 0;
    const std::size_t hi = std::min(samples.size(), (j + 2) * frame);
    const auto w = samples.subspan(lo, hi - lo);
    const double f = rms_level(w) < options.silence_level ? 0.0 : coarse_frequency(w, sample_rate);
    coarse[j] = f < options.min_tone_hz ? 0.0 : f;
  }

  // Runs of frames of one tone; short runs are transitions.
  struct Run {
    std::size_t first, last;  // frames, inclusive
    double frequency;
  };
  std::vector<Run> runs;
  // At 48 kHz with the default options a frame is 192 samples and 15 ms is 3.75 frames, so floor
  // gives 3 and the minimum becomes 2.
  const auto min_frames = static_cast<std::size_t>(std::max(
      2.0, std::floor(options.min_segment_seconds * sample_rate / static_cast<double>(frame)) - 1));
  for (std::size_t j = 0; j < frames;) {
    std::size_t k = j + 1;
    // Frames are compared with the first of the run, not with the previous one, so a slow drift
    // cannot stretch a run beyond the tolerance. Silence and tone never share a run, whatever the
    // tolerance.
    while (k < frames && (coarse[k] == 0) == (coarse[j] == 0) &&
           std::abs(coarse[k] - coarse[j]) <= options.tolerance_hz)
      ++k;
    // A shorter run is dropped and leaves a gap, which the boundary search between its neighbours
    // later covers.
    if (k - j >= min_frames) runs.push_back(Run{j, k - 1, coarse[j]});
    j = k;
  }

  // Precise frequency of each run from its interior; neighbours of one tone merge.
  const auto interior = [&](const Run& r, std::span<const float> of) {
    // Runs of four frames or more lose one at each end, where the neighbouring tone may intrude:
    // frames 10 to 15 are measured over 11 to 14. Shorter runs are used whole.
    const std::size_t trim = r.last - r.first >= 3 ? 1 : 0;
    const std::size_t b = (r.first + trim) * frame, e = (r.last + 1 - trim) * frame;
    return of.subspan(b, e - b);
  };
  std::vector<Run> merged;
  for (Run r : runs) {
    if (r.frequency > 0) {
      const double f =
          measure_frequency(interior(r, samples), sample_rate, r.frequency - 50, r.frequency + 50);
      if (f > 0) r.frequency = f;
    }
    // Neighbours may have a dropped run between them; merging them bridges it. The merged run
    // keeps the frequency of its first part.
    if (!merged.empty() && (merged.back().frequency == 0) == (r.frequency == 0) &&
        std::abs(merged.back().frequency - r.frequency) <= options.tolerance_hz) {
      merged.back().last = r.last;
      continue;
    }
    merged.push_back(r);
  }
  if (merged.empty()) return {};

  std::vector<ToneSegment> segments;
  const std::size_t fit_limit = std::lround(0.02 * sample_rate);
  std::vector<double> boundaries;
  for (std::size_t i = 0; i + 1 < merged.size(); ++i) {
    const Run& a = merged[i];
    const Run& b = merged[i + 1];
    // The search starts at run a's last frame and ends after run b's first, gap included. With a
    // ending at frame 12, b starting at 14 and frames of 192 samples, that is 2304 to 2880.
    const std::size_t r0 = a.last * frame;
    const std::size_t r1 = std::min(samples.size(), (b.first + 1) * frame);
    const std::size_t start = a.first * frame;
    // Fits at most 20 ms next to the search span, and not beyond the run's own start. A run has at
    // least two frames, so one or more remain for the fit.
    const std::size_t b0 = r0 - std::min(r0 - start, fit_limit);
    const ToneModel before = fit_tone(samples, b0, r0, kTwoPi * a.frequency / sample_rate);
    const std::size_t stop = std::min(samples.size(), (b.last + 1) * frame);
    const std::size_t a1 = r1 + std::min(stop - r1, fit_limit);
    const ToneModel after = fit_tone(samples, r1, a1, kTwoPi * b.frequency / sample_rate);
    boundaries.push_back(place_boundary(samples, r0, r1, before, after));
  }
  for (std::size_t i = 0; i < merged.size(); ++i) {
    ToneSegment s;
    // Neighbours share each boundary value, so the segments join without gaps or overlap. The
    // first begins at 0 and the last ends at the sample count, including a tail too short to form
    // a frame.
    s.begin = i == 0 ? 0.0 : boundaries[i - 1];
    s.end = i + 1 == merged.size() ? static_cast<double>(samples.size()) : boundaries[i];
    s.frequency = merged[i].frequency;
    s.amplitude = s.frequency > 0
                      ? tone_amplitude(interior(merged[i], original), sample_rate, s.frequency)
                      : 0;
    segments.push_back(s);
  }
  return segments;
}

}  // namespace hell
