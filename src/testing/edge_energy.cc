/*
 * Slides a short window over the surroundings of each transmission's start and end, skips
 * positions near a tone, and turns the power left outside the tone band into decibels against a
 * steady tone. The loudest window and the number of windows go back together, so a quiet result
 * can be told from one where nothing was measured. tone_bytes finds stretches of tone in a byte
 * string; its spans count bytes, while edge_energy works in samples.
 */
#include "testing/edge_energy.h"

#include <algorithm>
#include <cmath>

#include "testing/signal_measure.h"

namespace hell {
namespace {

// The tones taken out: the band of the tones and this much beyond it.
constexpr double kToneMarginHz = 25;

// Both comparisons are strict: a window that ends exactly `guard` before a tone is still clear.
// With no tones every window is.
bool clear_of(const std::vector<SoundSpan>& tones, double begin, double end, double guard) {
  return std::none_of(tones.begin(), tones.end(), [&](const SoundSpan& t) {
    return begin < t.end + guard && end > t.begin - guard;
  });
}

}  // namespace

EdgeEnergy edge_energy(std::span<const float> samples, double sample_rate, double lo_hz,
                       double hi_hz, double tone_amplitude,
                       std::span<const SoundSpan> transmissions, std::span<const SoundSpan> tones,
                       const EdgeEnergyOptions& options) {
  const std::vector<SoundSpan> tone_list(tones.begin(), tones.end());
  // A whole number of samples, since it becomes the length of a subspan: 0.010 s at 48000 Hz gives
  // 480.
  const double window = std::round(options.window_seconds * sample_rate);
  const double reach = options.reach_seconds * sample_rate;
  const double step = options.step_seconds * sample_rate;
  const double guard = options.guard_seconds * sample_rate;
  // The mean power of a sine is half the square of its peak: amplitude 1 gives 0.5.
  const double tone_power = tone_amplitude * tone_amplitude / 2;
  const auto size = static_cast<double>(samples.size());
  EdgeEnergy result;
  for (const SoundSpan& t : transmissions) {
    for (const double edge : {t.begin, t.end}) {
      const double from = std::max(0.0, std::floor(edge - reach));
      const double to = std::min(size, std::ceil(edge + reach));
      // Near the ends of the samples the stretch is clamped and may not hold one window; such an
      // edge adds nothing to the count.
      if (to - from < window) continue;
      for (double begin = from; begin + window <= to; begin += step) {
        if (!clear_of(tone_list, begin, begin + window, guard)) continue;
        const double power = power_outside_band(
            samples.subspan(static_cast<std::size_t>(begin), static_cast<std::size_t>(window)),
            sample_rate, lo_hz - kToneMarginHz, hi_hz + kToneMarginHz);
        // The floor keeps log10 away from zero. For a tone power of 0.5 a silent window comes out
        // near -297 dB.
        const double db = 10 * std::log10(std::max(power, 1e-30) / tone_power);
        result.worst_db = std::max(result.worst_db, db);
        ++result.windows;
      }
    }
  }
  return result;
}

std::vector<SoundSpan> tone_bytes(std::string_view bytes, char silence_byte) {
  constexpr std::size_t kSilenceRun = 16;
  std::vector<SoundSpan> tones;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t run = 0;
    while (i + run < bytes.size() && bytes[i + run] == silence_byte) ++run;
    if (run >= kSilenceRun) {
      i += run;
      continue;
    }
    // A tone: up to the next run of silence.
    const std::size_t begin = i;
    // A run of silence below kSilenceRun belongs to the tone. 20 silent bytes, 5 others, 3 silent,
    // 2 others and 16 silent give the single span [20, 30).
    i += std::max<std::size_t>(run, 1);
    while (i < bytes.size()) {
      std::size_t r = 0;
      while (i + r < bytes.size() && bytes[i + r] == silence_byte) ++r;
      if (r >= kSilenceRun) break;
      i += std::max<std::size_t>(r, 1);
    }
    tones.push_back({static_cast<double>(begin), static_cast<double>(i)});
  }
  return tones;
}

}  // namespace hell
