#include "rx/column_maker.h"

#include <algorithm>
#include <cmath>

namespace hell::rx {
namespace {

float interpolated(const std::vector<float>& power, double bin) {
  const double clamped = std::clamp(bin, 0.0, static_cast<double>(power.size() - 1));
  const auto k = static_cast<std::size_t>(clamped);
  if (k + 1 >= power.size()) return power[k];
  const float frac = static_cast<float>(clamped - static_cast<double>(k));
  return power[k] + (power[k + 1] - power[k]) * frac;
}

}  // namespace

Level level_of_db(float db) {
  const double steps = std::nearbyint(2 * (static_cast<double>(db) - kLevelFloorDb));
  return static_cast<Level>(std::clamp(steps, 0.0, 255.0));
}

double db_of_level(Level level) { return kLevelFloorDb + level / 2.0; }

ColumnMaker::ColumnMaker(const ViewSettings& view, int rows)
    : spectrum_(kWorkingRate, view.resolution_hz) {
  const double rate = kWorkingRate * (1 + view.slant_ppm * 1e-6);  // true samples per second
  column_seconds_ = 1.0 / view.columns_per_second;
  frames_per_column_ =
      std::max(1, static_cast<int>(std::ceil(column_seconds_ / view.hop_seconds() - 1e-9)));
  hop_samples_ = column_seconds_ * rate / frames_per_column_;
  const double step = view.span_hz / rows;
  const double bin_hz = rate / spectrum_.fft_size();
  for (int i = 0; i < rows; ++i) {
    const double f = view.low_hz() + (i + 0.5) * step;
    row_hz_.push_back(f);
    bands_.push_back({(f - step / 2) / bin_hz, (f + step / 2) / bin_hz});
  }
  // Frame j is centred on sample j x hop: half a window of silence before it.
  buffer_.assign(static_cast<std::size_t>(spectrum_.window() / 2), 0.0f);
  peak_.assign(static_cast<std::size_t>(rows), 0.0f);
  column_.resize(static_cast<std::size_t>(rows));
}

void ColumnMaker::feed(std::span<const float> samples, const OnColumn& on_column) {
  buffer_.insert(buffer_.end(), samples.begin(), samples.end());
  fed_ += static_cast<long long>(samples.size());
  analyse_ready(on_column);
}

void ColumnMaker::finish(const OnColumn& on_column) {
  if (fed_ == 0) return;
  const double column_samples = hop_samples_ * frames_per_column_;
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
    const auto start =
        static_cast<long long>(std::llround(static_cast<double>(frame_) * hop_samples_));
    const long long offset = start - buffer_start_;
    if (offset + window > static_cast<long long>(buffer_.size())) break;
    const std::vector<float>& power = spectrum_.analyse(buffer_.data() + offset);
    for (std::size_t i = 0; i < bands_.size(); ++i) {
      const Band& band = bands_[i];
      float p = std::max(interpolated(power, band.low_bin), interpolated(power, band.high_bin));
      const auto first = static_cast<std::size_t>(std::max(0.0, std::ceil(band.low_bin)));
      const auto last = static_cast<std::size_t>(
          std::clamp(std::floor(band.high_bin), -1.0, static_cast<double>(power.size() - 1)) + 1);
      for (std::size_t k = first; k < last; ++k) p = std::max(p, power[k]);
      peak_[i] = std::max(peak_[i], p);
    }
    ++frame_;
    if (frame_ % frames_per_column_ == 0) {
      for (std::size_t i = 0; i < peak_.size(); ++i) {
        column_[i] = level_of_db(10 * std::log10(peak_[i] + 1e-20f));
      }
      std::fill(peak_.begin(), peak_.end(), 0.0f);
      on_column(column_);
    }
  }
  // Drop what no later frame reads.
  const auto next =
      static_cast<long long>(std::llround(static_cast<double>(frame_) * hop_samples_));
  const long long drop = next - buffer_start_;
  if (drop > 65536) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + drop);
    buffer_start_ += drop;
  }
}

}  // namespace hell::rx
