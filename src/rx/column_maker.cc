/*
 * Incoming samples collect in one buffer, from which overlapping windows are cut and turned into
 * power spectra. The constructor works out the band of bins behind each output row and the spacing
 * of frames. Both feed and finish go through analyse_ready, which folds each frame into a running
 * peak per band and hands out a quantised column once enough frames are in. Peaks, buffer and
 * frame count carry over between calls, so the input may arrive in pieces of any length, with
 * finish last.
 */
#include "rx/column_maker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace hell::rx {
namespace {

// log2(1 + m) for the top 8 bits of a float's mantissa m, at the middle of
// each step: with the exponent this gives log2 of a power within 0.003, a
// hundredth of a level.
struct Log2Table {
  std::array<float, 256> of{};
  Log2Table() {
    for (int i = 0; i < 256; ++i) {
      of[static_cast<std::size_t>(i)] = static_cast<float>(std::log2(1 + (i + 0.5) / 256));
    }
  }
};
const Log2Table kLog2;

}  // namespace

// A position at or past the last bin becomes the pair below it with frac 1, so that of() can read
// k + 1: with 501 bins, 500 gives k = 499. At least two bins are needed.
ColumnMaker::Tap ColumnMaker::Tap::at(double bin, std::size_t bins) {
  const double clamped = std::clamp(bin, 0.0, static_cast<double>(bins - 1));
  Tap tap;
  tap.k = static_cast<std::size_t>(clamped);
  if (tap.k + 1 >= bins) {
    tap.k = bins - 2;
    tap.frac = 1;
  } else {
    tap.frac = static_cast<float>(clamped - static_cast<double>(tap.k));
  }
  return tap;
}

Level level_of_power(float power) {
  // Written as a negated comparison so that NaN gives 0 too.
  if (!(power > 1e-14f)) return 0;  // below the lowest level, and zero
  uint32_t bits = 0;
  std::memcpy(&bits, &power, sizeof bits);
  const int exponent = static_cast<int>((bits >> 23) & 0xff) - 127;
  // For power 0.5 the exponent is -1 and the index 0, so log2 is about -0.997, steps about 249.0
  // and the level 249, which is -3 dB.
  const float log2 = static_cast<float>(exponent) + kLog2.of[(bits >> 15) & 0xff];
  // dB = 10 log10(2) x log2; two levels per dB from kLevelFloorDb.
  const float steps = 2 * (3.0103f * log2 - static_cast<float>(kLevelFloorDb));
  return static_cast<Level>(std::clamp(static_cast<int>(steps + 0.5f), 0, 255));
}

Level level_of_db(float db) {
  const double steps = std::nearbyint(2 * (static_cast<double>(db) - kLevelFloorDb));
  return static_cast<Level>(std::clamp(steps, 0.0, 255.0));
}

double db_of_level(Level level) { return kLevelFloorDb + level / 2.0; }

ColumnMaker::ColumnMaker(const ViewSettings& view, int rows, const std::vector<double>& probe_hz)
    : spectrum_(kWorkingRate, view.resolution_hz), rows_(rows) {
  const double rate = kWorkingRate * (1 + view.slant_ppm * 1e-6);  // true samples per second
  column_seconds_ = 1.0 / view.columns_per_second;
  // Rounding up keeps the hop no longer than the view asks for; the 1e-9 stops a quotient a hair
  // above 20 from becoming 21.
  frames_per_column_ =
      std::max(1, static_cast<int>(std::ceil(column_seconds_ / view.hop_seconds() - 1e-9)));
  hop_samples_ = column_seconds_ * rate / frames_per_column_;
  const double step = view.span_hz / rows;
  const double bin_hz = rate / spectrum_.fft_size();
  std::vector<double> centres;
  for (int i = 0; i < rows; ++i) centres.push_back(view.low_hz() + (i + 0.5) * step);
  // Copied before the probes join, so row_hz_ holds pixel rows only.
  row_hz_ = centres;
  centres.insert(centres.end(), probe_hz.begin(), probe_hz.end());
  for (std::size_t i = 0; i < centres.size(); ++i) {
    const double f = centres[i];
    const double half = i < static_cast<std::size_t>(rows) ? step / 2 : bin_hz / 2;
    const double low = (f - half) / bin_hz;
    const double high = (f + half) / bin_hz;
    const auto bins = static_cast<std::size_t>(spectrum_.bins());
    Band band;
    band.low = Tap::at(low, bins);
    band.high = Tap::at(high, bins);
    // Whole bins run from first up to but not including last: edges 97.5 and 100.5 give 98 and
    // 101. Edges 100.2 and 100.6 give 101 and 101, an empty run, leaving just the two taps.
    band.first =
        static_cast<std::size_t>(std::clamp(std::ceil(low), 0.0, static_cast<double>(bins)));
    band.last = static_cast<std::size_t>(std::clamp(
        std::floor(high) + 1, static_cast<double>(band.first), static_cast<double>(bins)));
    bands_.push_back(band);
  }
  // Frame j is centred on sample j x hop: half a window of silence before it.
  buffer_.assign(static_cast<std::size_t>(spectrum_.window() / 2), 0.0f);
  peak_.assign(centres.size(), 0.0f);
  column_.resize(centres.size());
}

void ColumnMaker::feed(std::span<const float> samples, const OnColumn& on_column) {
  buffer_.insert(buffer_.end(), samples.begin(), samples.end());
  fed_ += static_cast<long long>(samples.size());
  analyse_ready(on_column);
}

void ColumnMaker::finish(const OnColumn& on_column) {
  if (fed_ == 0) return;
  const double column_samples = hop_samples_ * frames_per_column_;
  // The last sample's index decides: at 400 samples a column, 8000 samples end in column 19, where
  // dividing 8000 itself would add an empty column 20.
  const auto last_column = static_cast<long long>(static_cast<double>(fed_ - 1) / column_samples);
  const long long end_frame = (last_column + 1) * frames_per_column_;
  if (frame_ >= end_frame) return;
  const long long needed =
      std::llround(static_cast<double>(end_frame - 1) * hop_samples_) + spectrum_.window();
  const long long have = buffer_start_ + static_cast<long long>(buffer_.size());
  if (needed > have) buffer_.resize(buffer_.size() + static_cast<std::size_t>(needed - have), 0.0f);
  analyse_ready(on_column);
}

void ColumnMaker::analyse_ready(const OnColumn& on_column) {
  const long long window = spectrum_.window();
  for (;;) {
    // Rounded afresh from the frame number, so errors don't add up: a hop of 133.4 starts frames
    // at 0, 133, 267, 400.
    const auto start =
        static_cast<long long>(std::llround(static_cast<double>(frame_) * hop_samples_));
    const long long offset = start - buffer_start_;
    if (offset + window > static_cast<long long>(buffer_.size())) break;
    const std::vector<float>& power = spectrum_.analyse(buffer_.data() + offset);
    for (std::size_t i = 0; i < bands_.size(); ++i) {
      const Band& band = bands_[i];
      float p = std::max(band.low.of(power), band.high.of(power));
      for (std::size_t k = band.first; k < band.last; ++k) p = std::max(p, power[k]);
      peak_[i] = std::max(peak_[i], p);
    }
    ++frame_;
    if (frame_ % frames_per_column_ == 0) {
      for (std::size_t i = 0; i < peak_.size(); ++i) {
        column_[i] = level_of_power(peak_[i]);
      }
      std::fill(peak_.begin(), peak_.end(), 0.0f);
      // The next column overwrites column_, so a callback must copy what it keeps.
      on_column(column_);
    }
  }
  // Drop what no later frame reads.
  const auto next =
      static_cast<long long>(std::llround(static_cast<double>(frame_) * hop_samples_));
  const long long drop = next - buffer_start_;
  // Erasing shifts all the samples that remain, so it waits for a large batch; buffer_start_ moves
  // along to keep offsets right.
  if (drop > 65536) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + drop);
    buffer_start_ += drop;
  }
}

}  // namespace hell::rx
