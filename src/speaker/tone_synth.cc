#include "speaker/tone_synth.h"

#include <algorithm>
#include <cmath>

#include "speaker/speaker.h"

namespace hell {

ToneSynth::ToneSynth(NoteQueue& queue, int sample_rate, Waveform waveform, NoteShaping shaping)
    : queue_(queue),
      sample_rate_(sample_rate),
      waveform_(waveform),
      // A cross-fade of two square waves would leave the speaker's two
      // levels; the square keeps them and glides.
      transition_(waveform == Waveform::kSquare ? Transition::kGlide : shaping.transition),
      ramp_samples_(std::max(1.0, static_cast<double>(shaping.ramp_ms) / 1000 * sample_rate)),
      glide_samples_(std::max(0.0, static_cast<double>(shaping.glide_ms) / 1000 * sample_rate)) {}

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
    if (!decided_ && position_ >= decide_at_) decide_ending();
    const int64_t stop = decided_ ? note_end_ : std::min(note_end_, decide_at_);
    const auto count = static_cast<std::size_t>(
        std::min<int64_t>(stop - position_, static_cast<int64_t>(n - done)));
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

double ToneSynth::length_of(const Note& n) const {
  return static_cast<double>(n.ticks) * sample_rate_ / kTicksPerSecond;
}

bool ToneSynth::start_note() {
  if (!take_audible_note()) return false;
  plan_note();
  return true;
}

bool ToneSynth::take_audible_note() {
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
    exact_end_ = static_cast<double>(run_origin_) + end_ticks * sample_rate_ / kTicksPerSecond;
    note_end_ = run_origin_ + std::llround(end_ticks * sample_rate_ / kTicksPerSecond);
    note_start_ = position_;
    playing_ = true;
    if (note_end_ > position_) return true;
    // Shorter than what is left of the current sample: it is not heard, and
    // the glide planned into it goes with it.
    glide_out_.reset();
    end_note();
  }
}

void ToneSynth::plan_note() {
  const bool tone = note_.frequency > 0;
  phase_step_ = tone ? static_cast<double>(note_.frequency) / sample_rate_ : 0.0;
  const double samples = static_cast<double>(note_end_ - note_start_);
  rise_ = 0;
  if (tone && after_silence_) {
    phase_ = 0;
    rise_ = std::min(ramp_samples_, samples);
  }
  // The ending must be known before its fall or its glide begins.
  const double fall = std::min(ramp_samples_, samples);
  const double half_glide = glide_length(glide_samples_, length_of(note_), length_of(note_)) / 2;
  decided_ = !tone;
  decide_at_ = std::max(
      note_start_, note_end_ - static_cast<int64_t>(std::ceil(std::max(fall, half_glide + 1))));
}

void ToneSynth::decide_ending() {
  decided_ = true;
  const Note* next = queue_.front(1);
  if (next == nullptr || next->frequency <= 0) {
    fall_ = std::min(ramp_samples_, static_cast<double>(note_end_ - note_start_));
    return;
  }
  if (next->frequency == note_.frequency) return;
  const double length = glide_length(glide_samples_, length_of(note_), length_of(*next));
  if (length > 0) {
    glide_out_ = Glide{exact_end_, length, static_cast<double>(note_.frequency),
                       static_cast<double>(next->frequency)};
  }
}

void ToneSynth::end_note() {
  run_ticks_ += static_cast<double>(note_.ticks);
  playing_ = false;
  after_silence_ = note_.frequency <= 0 || fall_ > 0;
  fall_ = 0;
  glide_in_ = glide_out_;
  glide_out_.reset();
  queue_.pop_front();
}

double ToneSynth::step_at(int64_t s) const {
  const auto at = static_cast<double>(s);
  const bool in = glide_in_ && glide_in_->touches(at);
  const bool out = glide_out_ && glide_out_->touches(at);
  if (!in && !out) return phase_step_;
  // A cross-fade's own phase is that of an abrupt switch at the boundary;
  // the tone on the far side of the boundary is reckoned from it (fade_tone).
  const bool glide = transition_ == Transition::kGlide;
  double hz = note_.frequency;
  if (in) {
    const double share = glide ? glide_in_->share(at) : glide_in_->abrupt_share(at);
    hz -= (glide_in_->to_hz - glide_in_->from_hz) * (1 - share);
  }
  if (out) {
    const double share = glide ? glide_out_->share(at) : glide_out_->abrupt_share(at);
    hz += (glide_out_->to_hz - glide_out_->from_hz) * share;
  }
  return hz / sample_rate_;
}

double ToneSynth::wave(double phase) const {
  return waveform_ == Waveform::kSine ? kSineAmplitude * sine_(phase)
         : phase < 0.5                ? kSquareAmplitude
                                      : -kSquareAmplitude;
}

double ToneSynth::fade_tone(int64_t s, const Glide& fade) const {
  const auto at = static_cast<double>(s);
  // phase_ is the tone of the side of the boundary that sample s starts on;
  // the other tone has run at its own frequency since the boundary, or will
  // run at it up to the boundary, so it differs by the difference of the
  // frequencies times the time from the boundary.
  double other = phase_ + (fade.from_hz - fade.to_hz) * std::abs(at - fade.centre) / sample_rate_;
  other -= std::floor(other);
  const bool before = at < fade.centre;
  const double g = fade.fade_in(at);
  return (1 - g) * wave(before ? phase_ : other) + g * wave(before ? other : phase_);
}

void ToneSynth::fill_tone(float* out, std::size_t n) {
  if (phase_step_ == 0.0) {
    std::fill(out, out + n, 0.0f);
    return;
  }
  const bool shaped = rise_ > 0 || fall_ > 0 || glide_in_ || glide_out_;
  const bool fades = transition_ != Transition::kGlide;
  for (std::size_t i = 0; i < n; ++i) {
    float v = waveform_ == Waveform::kSine ? kSineAmplitude * static_cast<float>(sine_(phase_))
              : phase_ < 0.5               ? kSquareAmplitude
                                           : -kSquareAmplitude;
    if (!shaped) {
      out[i] = v;
      phase_ += phase_step_;
    } else {
      const int64_t s = position_ + static_cast<int64_t>(i);
      const auto at = static_cast<double>(s);
      if (fades && glide_in_ && glide_in_->touches(at)) {
        v = static_cast<float>(fade_tone(s, *glide_in_));
      } else if (fades && glide_out_ && glide_out_->touches(at)) {
        v = static_cast<float>(fade_tone(s, *glide_out_));
      }
      double gain = 1;
      if (rise_ > 0) gain *= ramp_gain(static_cast<double>(s - note_start_), rise_);
      if (fall_ > 0) gain *= ramp_gain(static_cast<double>(note_end_ - 1 - s), fall_);
      if (gain != 1) v = static_cast<float>(v * gain);
      out[i] = v;
      phase_ += step_at(s);
    }
    if (phase_ >= 1.0) phase_ -= std::floor(phase_);
  }
}

}  // namespace hell
