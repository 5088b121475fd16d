#include "speaker/tone_synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "speaker/speaker.h"

namespace hell {

void ToneSynth::render(float* out, std::size_t n) {
  std::size_t done = 0;
  bool silence = false;
  while (done < n) {
    if (!playing_ && !start_note()) {
      std::fill(out + done, out + n, 0.0f);
      position_ += static_cast<int64_t>(n - done);
      silence = true;
      break;
    }
    const auto count = static_cast<std::size_t>(
        std::min<int64_t>(note_end_ - position_, static_cast<int64_t>(n - done)));
    fill_tone(out + done, count);
    done += count;
    position_ += static_cast<int64_t>(count);
    if (position_ >= note_end_) end_note();
  }
  if (silence && starved_in_ && *starved_in_ == queue_.transmission()) {
    underruns_.fetch_add(1, std::memory_order_relaxed);
  }
  rendered_.fetch_add(n, std::memory_order_relaxed);
}

bool ToneSynth::start_note() {
  for (;;) {
    const Note* next = queue_.front();
    if (next == nullptr) {
      if (in_run_) {
        in_run_ = false;
        const uint32_t t = queue_.transmission();
        if (NoteQueue::is_on(t)) starved_in_ = t;
      }
      return false;
    }
    starved_in_.reset();
    if (!in_run_) {
      in_run_ = true;
      run_origin_ = position_;
      run_ticks_ = 0;
    }
    note_ = *next;
    const double end_ticks = run_ticks_ + static_cast<double>(note_.ticks);
    note_end_ = run_origin_ + std::llround(end_ticks * sample_rate_ / kTicksPerSecond);
    playing_ = true;
    if (note_end_ > position_) break;
    end_note();  // shorter than what is left of the current sample
  }
  phase_step_ = note_.frequency > 0 ? static_cast<double>(note_.frequency) / sample_rate_ : 0.0;
  return true;
}

void ToneSynth::end_note() {
  run_ticks_ += static_cast<double>(note_.ticks);
  playing_ = false;
  queue_.pop_front();
}

void ToneSynth::fill_tone(float* out, std::size_t n) {
  if (phase_step_ == 0.0) {
    std::fill(out, out + n, 0.0f);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (waveform_ == Waveform::kSine) {
      out[i] = kSineAmplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * phase_));
    } else {
      out[i] = phase_ < 0.5 ? kSquareAmplitude : -kSquareAmplitude;
    }
    phase_ += phase_step_;
    if (phase_ >= 1.0) phase_ -= std::floor(phase_);
  }
}

}  // namespace hell
