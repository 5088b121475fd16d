#include "serial/line_signal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "core/program_end.h"
#include "serial/fir_design.h"
#include "serial/float_lanes.h"
#include "serial/line_peak_bound.h"
#include "serial/waveforms.h"

namespace hell {
namespace {

constexpr int kDecimation = 12;  // 115200 Hz of bits to 9600 Hz
constexpr int kMidRate = LineAudioSource::kBitRate / kDecimation;

// Stage 1: flat to 3000 Hz, 70 dB down from 4000 Hz (Kaiser: 499 taps needed).
constexpr std::size_t kLowpassTaps = 42 * kDecimation;
constexpr double kLowpassCutoffHz = 3500;
constexpr double kLowpassBeta = 6.755;  // 70 dB

constexpr float kPeak = 0.9f;

// The tones of the three tone sets, lowest and highest, Hz.
std::pair<double, double> tone_band() {
  const WaveformPatterns patterns = build_waveform_patterns();
  std::size_t longest = 0, shortest = SIZE_MAX;
  for (const float shift : {1.0f, 2.0f, 3.0f}) {
    for (const std::string& tone : build_tone_set(patterns, shift).tones) {
      longest = std::max(longest, tone.size());
      shortest = std::min(shortest, tone.size());
    }
  }
  return {4 * LineAudioSource::kSlotRate / static_cast<double>(longest),
          4 * LineAudioSource::kSlotRate / static_cast<double>(shortest)};
}

}  // namespace

LineAudioSource::LineAudioSource(ByteSource& bytes, int sample_rate, LineSignalOptions options)
    : bytes_(bytes),
      sample_rate_(sample_rate),
      options_(options),
      resampler_(sample_rate, kMidRate, options.skip_idle) {
  idle_level_ = options_.filter ? kQuietLevel : 1.0f;
  make_frames();
  design_lowpass();
  if (options_.filter) {
    const auto [lowest, highest] = tone_band();
    filter_.emplace(lowest, highest, kMidRate);
  }
  // The blocker's past as if the line had idled for ever: output exactly 0.
  const float* all_idle[8];
  std::fill(std::begin(all_idle), std::end(all_idle), bit_line_.data());
  float idle_level[8];
  lanes::dot8(lowpass_.data(), all_idle, kLowpassTaps, idle_level);
  capacitor_.emplace(idle_level[0]);
  set_level();
  // Idle long enough for the low-pass window to hold only the idle level,
  // then for the blocker's to hold only that level.
  mark_run_skip_ = kLowpassTaps + kDecimation * (CouplingCapacitor::kTaps + 2);
  mark_run_ = options_.skip_idle ? mark_run_skip_ : 0;
  next_window_live_ = !options_.skip_idle;
  if (filter_) {
    // A batch of 9600 Hz samples, and the step after it, pull up to their
    // length ahead of the output.
    const double delay = delay_seconds() * kSlotRate;
    envelope_.emplace(kSlotRate, sample_rate_, kRampSeconds * kSlotRate, delay,
                      delay + static_cast<double>((kBatch + 1) * kDecimation) / kBitsPerSlot);
  }
}

// The bits of every slot there can be, and the runs of the idle level in them.
void LineAudioSource::make_frames() {
  for (int code = 0; code <= kIdleFrame; ++code) {
    float* bits = frames_[code];
    std::fill_n(bits, kFrameRow, 1.0f);
    if (code != kIdleFrame) {
      bits[0] = -1.0f;  // start bit; then data bits 0 to 4; the stop bit stays mark
      for (int k = 0; k < 5; ++k) bits[1 + k] = (code >> k) & 1 ? 1.0f : -1.0f;
    } else {
      std::fill_n(bits, kFrameRow, idle_level_);
    }
    frame_mark_runs_[code][0] = 0;
    for (int k = 0; k < kBitsPerSlot; ++k) {
      frame_mark_runs_[code][k + 1] = bits[k] == idle_level_ ? frame_mark_runs_[code][k] + 1 : 0;
    }
  }
}

void LineAudioSource::design_lowpass() {
  const auto h1 =
      fir::lowpass(kLowpassTaps, kLowpassCutoffHz / kBitRate, kLowpassBeta);  // symmetric
  lowpass_.assign(h1.begin(), h1.end());
  static_assert(kLowpassTaps % 4 == 0, "the batched sums take the taps four at a time");
  bit_line_.assign(kLowpassTaps + kDecimation * kBatch + 8, idle_level_);  // idle for ever
  bit_end_ = kLowpassTaps;
  levels_.assign(kBatch + 8, 0.0f);
  mids_.assign(kBatch, 0.0f);
}

// The level: the loudest byte stream there can be comes out at kPeak.
void LineAudioSource::set_level() {
  std::vector<double> blocker;
  for (const std::int64_t tap : CouplingCapacitor::taps())
    blocker.push_back(static_cast<double>(tap) / CouplingCapacitor::kTapScale);
  peak_bound_ = line_peak_bound(LineChain{.lowpass = lowpass_,
                                          .blocker = blocker,
                                          .band = filter_ ? &filter_->taps() : nullptr,
                                          .phases = resampler_.phases(),
                                          .up = resampler_.up(),
                                          .taps_per_phase = resampler_.taps_per_phase(),
                                          .idle_level = idle_level_});
  gain_ = static_cast<float>(kPeak / peak_bound_);
  peak_bound_ *= gain_;
}

namespace {

// Counters written by the output's thread alone: no locked add needed.
void bump(std::atomic<std::uint64_t>& counter) {
  counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

}  // namespace

void LineAudioSource::next_slot() {
  slot_position_ = 0;
  bump(slots_);
  std::uint8_t byte;
  const bool has_byte = bytes_.next_byte(byte);
  if (envelope_) envelope_->slot(has_byte);
  if (has_byte) {
    bump(bytes_sent_);
    slot_frame_ = byte & 0x1F;  // bits 5 to 7 are not sent
    starved_ = false;
  } else {
    slot_frame_ = kIdleFrame;
    const bool starved = bytes_.starved();
    if (starved) bump(underruns_);
    if (starved && !starved_) bump(dry_spells_);
    starved_ = starved;
  }
}

bool LineAudioSource::take_bits() {
  const bool skip = options_.skip_idle;
  int bits = kDecimation;
  while (bits > 0) {
    if (slot_position_ == kBitsPerSlot) next_slot();
    const int take = std::min(bits, kBitsPerSlot - slot_position_);
    // Past mark_run_skip_ the window holds only the idle level: nothing to write.
    const bool idle = slot_frame_ == kIdleFrame;
    if (!idle || !skip || mark_run_ < mark_run_skip_) {
      // Eight at once whatever `take` (the line has room past its end): the
      // ones past `take` are written over by the next.
      const float* from = frames_[slot_frame_] + slot_position_;
      float* to = bit_line_.data() + bit_end_;
      __builtin_memcpy(to, from, 4 * sizeof(float));
      __builtin_memcpy(to + 4, from + 4, 4 * sizeof(float));
      bit_end_ += static_cast<std::size_t>(take);
    }
    // Inside a byte's slot the start bit (space) came first, so the run of
    // mark is counted afresh from it.
    mark_run_ = idle ? mark_run_ + static_cast<std::uint64_t>(take)
                     : frame_mark_runs_[slot_frame_][slot_position_ + take];
    slot_position_ += take;
    bits -= take;
  }
  // Steady idle: the blocker's output is exactly 0 and its state unchanged.
  return !skip || mark_run_ < mark_run_skip_;
}

std::size_t LineAudioSource::make_mids(std::size_t count) {
  // Keep the last window's bits, oldest first, and make room for a batch.
  std::copy(bit_line_.begin() + static_cast<std::ptrdiff_t>(bit_end_ - kLowpassTaps),
            bit_line_.begin() + static_cast<std::ptrdiff_t>(bit_end_), bit_line_.begin());
  bit_end_ = kLowpassTaps;
  // The bits first (they pull the slots in the order the line sends them),
  // then the windows' sums side by side, then the blocker in order. A 9600
  // Hz sample hears the bits sent before its moment: its window is the line
  // as it stands, and the 12 bits of its step are taken after it.
  const float* windows[kBatch + 8];
  std::size_t summed = 0;
  for (std::size_t j = 0; j < count; ++j) {
    window_live_[j] = next_window_live_;
    if (next_window_live_) windows[summed++] = bit_line_.data() + bit_end_ - kLowpassTaps;
    next_window_live_ = take_bits();
  }
  // Whole eights: the last one filled up with copies of a window, whose
  // sums fall past the batch's (levels_ has room for them).
  for (std::size_t k = summed; k % 8 != 0; ++k) windows[k] = windows[0];
  for (std::size_t k = 0; k < summed; k += 8)
    lanes::dot8(lowpass_.data(), windows + k, kLowpassTaps, &levels_[k]);
  for (std::size_t j = 0; j < summed; ++j) levels_[j] = capacitor_->process(levels_[j]);
  if (filter_) filter_->process(levels_.data(), summed);
  std::size_t k = 0;
  for (std::size_t j = 0; j < count; ++j) mids_[j] = window_live_[j] ? levels_[k++] : 0.0f;
  return summed;
}

void LineAudioSource::render(float* out, std::size_t n) {
  while (n > 0) {
    std::size_t count = 0;
    const std::size_t outputs = resampler_.plan(n, count);
    const bool silent = resampler_.silent();
    if (make_mids(count) == 0 && silent && (!envelope_ || envelope_->quiet())) {
      // Steady silence throughout: every output is exactly 0, the window of
      // 9600 Hz samples stays all zeros, the envelope has nothing to hear.
      std::fill_n(out, outputs, 0.0f);
      if (envelope_) envelope_->skip(static_cast<std::int64_t>(outputs));
      resampler_.pass_silence();
    } else {
      resampler_.run(mids_.data(), out, outputs, gain_, envelope_ ? &*envelope_ : nullptr);
    }
    out += outputs;
    n -= outputs;
  }
}

double LineAudioSource::delay_seconds() const {
  // A 9600 Hz sample's window ends one bit before its moment, so the middle
  // of the window lies half its length and that bit before it.
  const double lowpass = static_cast<double>(kLowpassTaps + 1) / 2 / kBitRate;
  const double resampler = resampler_.delay_seconds();
  const double band = filter_ ? static_cast<double>(filter_->delay()) / kMidRate : 0.0;
  return lowpass + resampler + band;
}

double LineAudioSource::response_seconds() const {
  const double lowpass = static_cast<double>(kLowpassTaps) / kBitRate;
  const double blocker = static_cast<double>(CouplingCapacitor::kTaps) / kMidRate;
  const double band = filter_ ? static_cast<double>(filter_->length()) / kMidRate : 0.0;
  return lowpass + blocker + band + 2 * resampler_.delay_seconds();
}

}  // namespace hell
