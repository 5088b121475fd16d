#include "rx/deslant.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace hell::rx {
namespace {

// Where in a pixel its tone is judged: early enough that a blank pixel (at
// least 0.3 of a printed one) still sounds there, late enough to be past the
// edge smeared by the window.
constexpr double kJudgedAt = 0.25;  // of the printed pixel
// A row is judged printed or blank only when one tone is this much louder
// than the other (6 dB); nearer than that, in noise, it takes the mean step,
// so that one wrong guess does not carry every row above it off.
constexpr int kSureLevels = 12;

// The delay in whole columns of a pixel row `place` among the signal rows.
std::size_t columns_at(const std::array<double, 7>& delay, double place, int lag) {
  const auto r = static_cast<std::size_t>(std::min(place, 5.0));
  const double d = delay[r] + (place - static_cast<double>(r)) * (delay[r + 1] - delay[r]);
  return static_cast<std::size_t>(std::clamp(static_cast<int>(d + 0.5), 0, lag));
}

}  // namespace

Deslant::Deslant(const Preset& preset, double offset_hz, const std::vector<double>& row_hz,
                 double column_seconds, bool follow_blanks)
    : preset_(preset), column_seconds_(column_seconds), rows_(static_cast<int>(row_hz.size())) {
  std::array<double, 7> tone{};
  double longest = 0;
  for (std::size_t r = 0; r < 7; ++r) {
    tone[r] = preset.row_hz[r] + offset_hz;
    mean_delay_[r] = preset.mean_row_delay(static_cast<int>(r) + 1);
    mean_columns_[r] = mean_delay_[r] / column_seconds;
    if (r < 6) longest += std::max(preset.printed_seconds[r], preset.blank_seconds[r]);
  }
  lag_ = static_cast<int>(std::ceil(longest / column_seconds)) + 1;
  for (double f : row_hz) {
    double place = 0;
    if (f >= tone[6]) {
      place = 6;
    } else if (f > tone[0]) {
      std::size_t r = 0;
      while (f >= tone[r + 1]) ++r;
      place = static_cast<double>(r) + (f - tone[r]) / (tone[r + 1] - tone[r]);
    }
    position_.push_back(place);
  }
  if (follow_blanks && preset.fsk_offset_hz != 0) {
    probe_hz_.assign(tone.begin(), tone.end());
    for (double t : tone) probe_hz_.push_back(t + preset.fsk_offset_hz);
  }
  out_.resize(row_hz.size());
  for (double place : position_) mean_k_.push_back(columns_at(mean_columns_, place, lag_));
  ring_.resize(static_cast<std::size_t>(lag_) + 1);
}

std::string Deslant::describe() const {
  if (follows_blanks()) return "rows";
  std::string text = "mean";
  for (double d : mean_columns_) {
    char number[32];
    std::snprintf(number, sizeof number, " %.6f", std::round(d) * column_seconds_);
    text += number;
  }
  return text;
}

std::array<double, 7> Deslant::followed_delays() const {
  std::array<double, 7> delay{};
  const auto tone = [&](std::size_t r) { return static_cast<std::size_t>(rows_) + r; };
  const auto fsk = [&](std::size_t r) { return static_cast<std::size_t>(rows_) + 7 + r; };
  double t = 0;  // seconds from the start of the oldest held column
  for (std::size_t r = 0; r < 7; ++r) {
    delay[r] = t / column_seconds_;
    if (r == 6) break;
    const double printed = preset_.printed_seconds[r];
    const auto at =
        static_cast<std::size_t>(std::lround((t + kJudgedAt * printed) / column_seconds_));
    // What else may sound here: a blank pixel's FSK tone, or where a blank
    // pixel of this row sends nothing, the rows after it up to one that does.
    Level rival = 0;
    if (preset_.blank_seconds[r] > 0) {
      rival = held(at, fsk(r));
    } else {
      for (std::size_t k = r + 1; k < 7; ++k) {
        rival = std::max(rival, held(at, tone(k)));
        if (preset_.blank_seconds[k] > 0) {
          rival = std::max(rival, held(at, fsk(k)));
          break;
        }
      }
    }
    const int lead = held(at, tone(r)) - rival;
    if (lead >= kSureLevels) {
      t += printed;
    } else if (lead <= -kSureLevels) {
      t += preset_.blank_seconds[r];
    } else {
      t += (printed + preset_.blank_seconds[r]) / 2;
    }
  }
  return delay;
}

void Deslant::emit(const OnColumn& on_column) {
  if (follows_blanks()) {
    const std::array<double, 7> delay = followed_delays();
    for (std::size_t y = 0; y < out_.size(); ++y) {
      out_[y] = held(columns_at(delay, position_[y], lag_), y);
    }
  } else {
    for (std::size_t y = 0; y < out_.size(); ++y) out_[y] = held(mean_k_[y], y);
  }
  ++given_;
  on_column(out_);
}

void Deslant::push(const std::vector<Level>& column) {
  if (held_ == ring_.size()) {
    ring_[oldest_] = column;
    oldest_ = (oldest_ + 1) % ring_.size();
  } else {
    ring_[(oldest_ + held_) % ring_.size()] = column;
    ++held_;
  }
}

void Deslant::add(const std::vector<Level>& column, const OnColumn& on_column) {
  push(column);
  ++taken_;
  if (held_ == ring_.size()) emit(on_column);
}

void Deslant::finish(const OnColumn& on_column) {
  if (held_ == 0) return;
  const std::vector<Level> silence(ring_[oldest_].size(), 0);
  while (given_ < taken_) {
    push(silence);
    if (held_ == ring_.size()) {
      emit(on_column);
    }
  }
}

}  // namespace hell::rx
