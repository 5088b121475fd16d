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

}  // namespace

std::optional<double> find_signal(const Preset& preset, std::span<const float> samples,
                                  double search_hz) {
  const double spacing = std::max(std::fabs(preset.spacing_hz()), 1.0);
  Spectrum spectrum(kWorkingRate, std::clamp(spacing / kBinsPerRow, 0.5, 200.0));
  const auto window = static_cast<std::size_t>(spectrum.window());
  if (samples.size() < window) return std::nullopt;
  std::vector<double> mean(static_cast<std::size_t>(spectrum.bins()), 0.0);
  int frames = 0;
  for (std::size_t start = 0; start + window <= samples.size(); start += window / 2, ++frames) {
    const std::vector<float>& power = spectrum.analyse(samples.data() + start);
    for (std::size_t k = 0; k < mean.size(); ++k) mean[k] += power[k];
  }
  const double bin_hz = spectrum.bin_hz();
  // No band counts as quieter than the noise floor (the median of the
  // spectrum) or, in a recording without noise, 60 dB under its peak.
  std::vector<double> sorted = mean;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2),
                   sorted.end());
  const double floor =
      std::max(sorted[sorted.size() / 2], *std::max_element(mean.begin(), mean.end()) * 1e-6) +
      1e-30;
  auto log_power = [&](double hz) {
    const double bin = std::clamp(hz / bin_hz, 0.0, static_cast<double>(mean.size() - 2));
    const auto k = static_cast<std::size_t>(bin);
    const double p = mean[k] + (mean[k + 1] - mean[k]) * (bin - static_cast<double>(k));
    return std::log10(std::max(p, floor) / frames);
  };
  auto rows_at = [&](double offset) {
    double rows = 0;
    for (double hz : preset.row_hz) rows += log_power(hz + offset);
    return rows / 7;
  };
  const double lowest = std::min(preset.lowest_hz(), preset.highest_hz());
  const double highest = std::max(preset.lowest_hz(), preset.highest_hz());
  // The quiet bands lie beyond the spread of the outer rows' pixels: a row
  // spacing out, or where pixels are shorter than 1 / spacing (rows that
  // cannot be told apart) past their spectrum's main lobe.
  double shortest = 1e9;
  for (double p : preset.printed_seconds) {
    if (p > 0) shortest = std::min(shortest, p);
  }
  const double quiet_at = std::max(spacing, kBeyondLobe / shortest);
  const double from = std::max(-search_hz, quiet_at - lowest);
  const double to = std::min(search_hz, kHighestViewHz - quiet_at - highest);
  std::vector<double> rows_seen;
  double best = -1e300, best_offset = 0, best_rows = 0;
  for (double offset = from; offset <= to; offset += bin_hz / 2) {
    const double rows = rows_at(offset);
    const double quiet =
        log_power(lowest - quiet_at + offset) + log_power(highest + quiet_at + offset);
    const double score = 7 * rows - kQuietWeight * quiet;
    rows_seen.push_back(rows);
    if (score > best) {
      best = score;
      best_offset = offset;
      best_rows = rows;
    }
  }
  // The pattern's place found, the rows' own peaks set it to a fraction of a
  // bin: the edges of the pattern are broader than its rows.
  const double near = best_offset;
  for (double offset = near - spacing / 3; offset <= near + spacing / 3; offset += bin_hz / 8) {
    if (rows_at(offset) > rows_at(best_offset)) best_offset = offset;
  }
  if (rows_seen.empty()) return std::nullopt;
  std::nth_element(rows_seen.begin(),
                   rows_seen.begin() + static_cast<std::ptrdiff_t>(rows_seen.size() / 2),
                   rows_seen.end());
  if (best_rows - rows_seen[rows_seen.size() / 2] < kLeastContrast) return std::nullopt;
  return best_offset;
}

}  // namespace hell::rx
