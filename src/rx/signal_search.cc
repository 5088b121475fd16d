#include "rx/signal_search.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "rx/spectrogram.h"
#include "rx/view_settings.h"

namespace hell::rx {
namespace {

// Bins per row spacing, as in the view: rows apart, a window short enough.
constexpr double kBinsPerRow = 3;
// The quiet bands count this much against the seven rows: at one row off
// the comb then scores well below the true place.
constexpr double kQuietWeight = 3.5;
constexpr double kLeastContrast = 0.30103;  // 3 dB, in log10 of power
// A pixel of P seconds spreads its tone over about +-1 / P Hz; a fifth more
// clears the smear of the analysis window too.
constexpr double kBeyondLobe = 1.2;

// The mean power spectrum of a stretch of the signal, read in log10 at any
// frequency between bins.
class MeanSpectrum {
 public:
  // Halves of `spectrum`'s window overlapping over `samples`, at least one
  // window of them.
  MeanSpectrum(Spectrum& spectrum, std::span<const float> samples)
      : mean_(static_cast<std::size_t>(spectrum.bins()), 0.0), bin_hz_(spectrum.bin_hz()) {
    const auto window = static_cast<std::size_t>(spectrum.window());
    for (std::size_t start = 0; start + window <= samples.size(); start += window / 2, ++frames_) {
      const std::vector<float>& power = spectrum.analyse(samples.data() + start);
      for (std::size_t k = 0; k < mean_.size(); ++k) mean_[k] += power[k];
    }
    // No band counts as quieter than the noise floor (the median of the
    // spectrum) or, in a recording without noise, 60 dB under its peak.
    std::vector<double> sorted = mean_;
    std::nth_element(sorted.begin(),
                     sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    floor_ =
        std::max(sorted[sorted.size() / 2], *std::max_element(mean_.begin(), mean_.end()) * 1e-6) +
        1e-30;
  }

  double bin_hz() const { return bin_hz_; }

  double log_power(double hz) const {
    const double bin = std::clamp(hz / bin_hz_, 0.0, static_cast<double>(mean_.size() - 2));
    const auto k = static_cast<std::size_t>(bin);
    const double p = mean_[k] + (mean_[k + 1] - mean_[k]) * (bin - static_cast<double>(k));
    return std::log10(std::max(p, floor_) / frames_);
  }

  // The mean of the seven rows' log power, the preset's tones moved by `offset` Hz.
  double rows_at(const Preset& preset, double offset) const {
    double rows = 0;
    for (double hz : preset.row_hz) rows += log_power(hz + offset);
    return rows / 7;
  }

 private:
  std::vector<double> mean_;
  double bin_hz_;
  int frames_ = 0;
  double floor_ = 0;
};

// How far beyond the outer rows the quiet bands lie: a row spacing out, or
// where pixels are shorter than 1 / spacing (rows that cannot be told apart)
// past their spectrum's main lobe.
double quiet_distance(const Preset& preset, double spacing) {
  double shortest = 1e9;
  for (double p : preset.printed_seconds) {
    if (p > 0) shortest = std::min(shortest, p);
  }
  return std::max(spacing, kBeyondLobe / shortest);
}

// The best place of the pattern over the offsets tried, and the rows' level
// at each.
struct PatternScan {
  double best_offset = 0;
  double best_rows = 0;
  std::vector<double> rows_seen;
};

PatternScan scan_offsets(const MeanSpectrum& mean, const Preset& preset, double spacing,
                         double search_hz) {
  const double lowest = std::min(preset.lowest_hz(), preset.highest_hz());
  const double highest = std::max(preset.lowest_hz(), preset.highest_hz());
  const double quiet_at = quiet_distance(preset, spacing);
  const double from = std::max(-search_hz, quiet_at - lowest);
  const double to = std::min(search_hz, kHighestViewHz - quiet_at - highest);
  PatternScan scan;
  double best = -1e300;
  for (double offset = from; offset <= to; offset += mean.bin_hz() / 2) {
    const double rows = mean.rows_at(preset, offset);
    const double quiet =
        mean.log_power(lowest - quiet_at + offset) + mean.log_power(highest + quiet_at + offset);
    const double score = 7 * rows - kQuietWeight * quiet;
    scan.rows_seen.push_back(rows);
    if (score > best) {
      best = score;
      scan.best_offset = offset;
      scan.best_rows = rows;
    }
  }
  return scan;
}

}  // namespace

std::optional<double> find_signal(const Preset& preset, std::span<const float> samples,
                                  double search_hz) {
  const double spacing = std::max(std::fabs(preset.spacing_hz()), 1.0);
  Spectrum spectrum(kWorkingRate, std::clamp(spacing / kBinsPerRow, 0.5, 200.0));
  if (samples.size() < static_cast<std::size_t>(spectrum.window())) return std::nullopt;
  const MeanSpectrum mean(spectrum, samples);
  PatternScan scan = scan_offsets(mean, preset, spacing, search_hz);
  // The pattern's place found, the rows' own peaks set it to a fraction of a
  // bin: the edges of the pattern are broader than its rows.
  double best_offset = scan.best_offset;
  const double near = best_offset;
  const double step = mean.bin_hz() / 8;
  for (double offset = near - spacing / 3; offset <= near + spacing / 3; offset += step) {
    if (mean.rows_at(preset, offset) > mean.rows_at(preset, best_offset)) best_offset = offset;
  }
  std::vector<double>& rows_seen = scan.rows_seen;
  if (rows_seen.empty()) return std::nullopt;
  std::nth_element(rows_seen.begin(),
                   rows_seen.begin() + static_cast<std::ptrdiff_t>(rows_seen.size() / 2),
                   rows_seen.end());
  if (scan.best_rows - rows_seen[rows_seen.size() / 2] < kLeastContrast) return std::nullopt;
  return best_offset;
}

}  // namespace hell::rx
