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
  auto log_power = [&](double hz) {
    const double bin = std::clamp(hz / bin_hz, 0.0, static_cast<double>(mean.size() - 2));
    const auto k = static_cast<std::size_t>(bin);
    const double p = mean[k] + (mean[k + 1] - mean[k]) * (bin - static_cast<double>(k));
    return std::log10(p / frames + 1e-20);
  };
  const double lowest = std::min(preset.lowest_hz(), preset.highest_hz());
  const double highest = std::max(preset.lowest_hz(), preset.highest_hz());
  const double from = std::max(-search_hz, spacing - lowest);
  const double to = std::min(search_hz, kHighestViewHz - spacing - highest);
  std::vector<double> rows_seen;
  double best = -1e300, best_offset = 0, best_rows = 0;
  for (double offset = from; offset <= to; offset += bin_hz / 2) {
    double rows = 0;
    for (double hz : preset.row_hz) rows += log_power(hz + offset);
    const double quiet =
        log_power(lowest - spacing + offset) + log_power(highest + spacing + offset);
    const double score = rows - kQuietWeight * quiet;
    rows_seen.push_back(rows / 7);
    if (score > best) {
      best = score;
      best_offset = offset;
      best_rows = rows / 7;
    }
  }
  if (rows_seen.empty()) return std::nullopt;
  std::nth_element(rows_seen.begin(),
                   rows_seen.begin() + static_cast<std::ptrdiff_t>(rows_seen.size() / 2),
                   rows_seen.end());
  if (best_rows - rows_seen[rows_seen.size() / 2] < kLeastContrast) return std::nullopt;
  return best_offset;
}

}  // namespace hell::rx
