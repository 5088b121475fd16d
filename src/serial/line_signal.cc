#include "serial/line_signal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <numeric>
#include <string>
#include <utility>

#include "core/program_end.h"
#include "serial/fir_design.h"
#include "serial/waveforms.h"

namespace hell {
namespace {

constexpr int kDecimation = 12;  // 115200 Hz of bits to 9600 Hz
constexpr int kMidRate = LineAudioSource::kBitRate / kDecimation;

// Stage 1: flat to 3000 Hz, 70 dB down from 4000 Hz (Kaiser: 499 taps needed).
constexpr std::size_t kLowpassTaps = 42 * kDecimation;
constexpr double kLowpassCutoffHz = 3500;
constexpr double kLowpassBeta = 6.755;  // 70 dB

// DC blocker: the interface's coupling capacitor. Its magnitude is that of
// a delayed copy less a triangular moving average of 2M-1 taps (zeros at
// multiples of 9600 / M = 100 Hz, so 1 - sinc^2 is within 0.02 dB of 1 at
// 700 Hz and above), its phase the minimum one: causal, a step is heard
// where it happens and then decays, as through a capacitor. In fixed point:
// integer taps that sum to exactly 0, so it never drifts and steady input
// comes out as exactly 0.
constexpr int kAverage = 96;
constexpr std::size_t kBlockerTaps = 2 * kAverage - 1;
constexpr double kFixedPoint = 4294967296.0;  // 2^32, the levels

// Stage 2: 80 dB image rejection; images of 0..4000 Hz start at 5600 Hz.
constexpr double kResamplerPassHz = 3000;
constexpr double kResamplerStopHz = 5600;
constexpr double kResamplerAttenuationDb = 80;
constexpr int kMaxPhases = 4096;

constexpr float kPeak = 0.9f;

// 0 at u = 0 rising to 1 at u = 1: sin^2(pi u / 2).
double raised_cosine(double u) {
  const double s = std::sin(std::numbers::pi / 2 * u);
  return s * s;
}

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

// Four floats: a dot product runs in four chains of additions, the lanes of
// one vector. Lane c adds the products of taps c, c + 4, c + 8 ... in turn;
// a tail of fewer than four goes to lane 0; the chains are totalled as
// (0 + 1) + (2 + 3). The float sums are fixed by that order alone (no
// reassociation), whatever the vector width of the machine.
using Lanes = float __attribute__((vector_size(16)));

Lanes load(const float* p) {
  Lanes v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

float chains_total(Lanes s) { return (s[0] + s[1]) + (s[2] + s[3]); }

// The dot products of `taps` with the 8 windows at once (n a multiple of
// 4): eight independent vectors of chains keep the adders busy where one
// would wait on each of its additions in turn.
// The dot products of a[k] and b[k], n long, for the 4 pairs at once.
void dot4(const float* const* a, const float* const* b, std::size_t n, float* out) {
  Lanes s0 = {}, s1 = {}, s2 = {}, s3 = {};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    s0 += load(a[0] + i) * load(b[0] + i);
    s1 += load(a[1] + i) * load(b[1] + i);
    s2 += load(a[2] + i) * load(b[2] + i);
    s3 += load(a[3] + i) * load(b[3] + i);
  }
  for (; i < n; ++i) {
    s0[0] += a[0][i] * b[0][i];
    s1[0] += a[1][i] * b[1][i];
    s2[0] += a[2][i] * b[2][i];
    s3[0] += a[3][i] * b[3][i];
  }
  out[0] = chains_total(s0);
  out[1] = chains_total(s1);
  out[2] = chains_total(s2);
  out[3] = chains_total(s3);
}

void dot8(const float* taps, const float* const* w, std::size_t n, float* out) {
  // Named, not an array, so that all eight stay in registers.
  Lanes s0 = {}, s1 = {}, s2 = {}, s3 = {}, s4 = {}, s5 = {}, s6 = {}, s7 = {};
  for (std::size_t i = 0; i < n; i += 4) {
    const Lanes t = load(taps + i);
    s0 += t * load(w[0] + i);
    s1 += t * load(w[1] + i);
    s2 += t * load(w[2] + i);
    s3 += t * load(w[3] + i);
    s4 += t * load(w[4] + i);
    s5 += t * load(w[5] + i);
    s6 += t * load(w[6] + i);
    s7 += t * load(w[7] + i);
  }
  const Lanes sums[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
  for (int k = 0; k < 8; ++k) out[k] = chains_total(sums[k]);
}

}  // namespace

LineAudioSource::LineAudioSource(ByteSource& bytes, int sample_rate, LineSignalOptions options)
    : bytes_(bytes), sample_rate_(sample_rate), options_(options) {
  if (sample_rate < 8000) {
    throw FatalError("the line's sound cannot be rendered at " + std::to_string(sample_rate) +
                     " Hz; use a sound device or file of 8000 Hz or more");
  }
  const int g = std::gcd(sample_rate, kMidRate);
  up_ = sample_rate / g;
  down_ = kMidRate / g;
  if (up_ > kMaxPhases) {
    throw FatalError("the line's sound cannot be resampled to " + std::to_string(sample_rate) +
                     " Hz; choose a sound device running at 48000 or 44100 Hz");
  }

  // The bits of every slot there can be, and the runs of the idle level in them.
  idle_level_ = options_.filter ? kQuietLevel : 1.0f;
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
  // One output sample steps the phase by down_ / up_ of a 9600 Hz sample.
  phase_steps_.resize(static_cast<std::size_t>(up_));
  for (int p = 0; p < up_; ++p)
    phase_steps_[static_cast<std::size_t>(p)] = {(p + down_) % up_, (p + down_) / up_};

  const auto h1 =
      fir::lowpass(kLowpassTaps, kLowpassCutoffHz / kBitRate, kLowpassBeta);  // symmetric
  lowpass_.assign(h1.begin(), h1.end());
  static_assert(kLowpassTaps % 4 == 0, "the batched sums take the taps four at a time");
  bit_line_.assign(kLowpassTaps + kDecimation * kBatch + 8, idle_level_);  // idle for ever
  bit_end_ = kLowpassTaps;
  window_end_.assign(kBatch, 0);
  levels_.assign(kBatch + 8, 0.0f);
  mids_.assign(kBatch, 0.0f);

  const double stop = std::min(kResamplerStopHz, sample_rate / 2.0);
  const double pass = std::min(kResamplerPassHz, stop - 1000);
  const double virtual_rate = static_cast<double>(up_) * kMidRate;
  const std::size_t needed =
      fir::kaiser_length(kResamplerAttenuationDb, (stop - pass) / virtual_rate);
  taps_per_phase_ = (needed + up_ - 1) / up_;
  const auto h2 = fir::lowpass(taps_per_phase_ * up_, (pass + stop) / 2 / virtual_rate,
                               fir::kaiser_beta(kResamplerAttenuationDb));
  phases_.resize(static_cast<std::size_t>(up_) * taps_per_phase_);
  for (int p = 0; p < up_; ++p) {
    for (std::size_t k = 0; k < taps_per_phase_; ++k) {
      phases_[p * taps_per_phase_ + (taps_per_phase_ - 1 - k)] =
          static_cast<float>(up_ * h2[p + k * up_]);
    }
  }
  mid_line_.assign(taps_per_phase_ + kBatch, 0.0f);
  mid_end_ = taps_per_phase_;
  zero_run_ = taps_per_phase_;
  if (options_.filter) {
    const auto [lowest, highest] = tone_band();
    filter_.emplace(lowest, highest, kMidRate);
  }

  // The blocker's past as if the line had idled for ever: output exactly 0.
  const float* all_idle[8];
  std::fill(std::begin(all_idle), std::end(all_idle), bit_line_.data());
  float idle_level[8];
  dot8(lowpass_.data(), all_idle, kLowpassTaps, idle_level);
  const std::int64_t idle = std::llrint(static_cast<double>(idle_level[0]) * kFixedPoint);
  blocker_taps_ = blocker_taps();
  std::reverse(blocker_taps_.begin(), blocker_taps_.end());  // newest input last
  level_history_.assign(2 * kBlockerTaps, idle);
  level_write_ = 0;

  compute_peak_bound();
  gain_ = static_cast<float>(kPeak / peak_bound_);
  peak_bound_ *= gain_;

  // Idle long enough for the low-pass window to hold only the idle level,
  // then for the blocker's to hold only that level.
  mark_run_skip_ = kLowpassTaps + kDecimation * (kBlockerTaps + 2);
  mark_run_ = options_.skip_idle ? mark_run_skip_ : 0;

  if (filter_) {
    ramp_slots_ = kRampSeconds * kSlotRate;
    delay_slots_ = delay_seconds() * kSlotRate;
    // The end of a stretch is known once the line has idled for a ramp
    // after it; the output hears it a ramp before, delay_slots_ later.
    if (delay_slots_ < 2 * ramp_slots_ + 2) {
      throw FatalError("the line filter's envelope needs a longer delay than the filters give");
    }
    // Every stretch with the idle after it takes more than a ramp of slots;
    // a batch of 9600 Hz samples pulls up to its length ahead of the output.
    const double ahead = delay_slots_ + static_cast<double>(kBatch * kDecimation) / kBitsPerSlot;
    stretches_.resize(static_cast<std::size_t>((ahead + ramp_slots_) / ramp_slots_) + 4);
  }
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
  if (filter_) track_stretches(has_byte);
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
    // Past mark_run_skip_ the window holds only mark: nothing to write.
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
  // Steady mark: the blocker's output is exactly 0 and its state unchanged.
  return !skip || mark_run_ < mark_run_skip_;
}

float LineAudioSource::block_dc(float level) {
  const std::int64_t q = std::llrint(static_cast<double>(level) * kFixedPoint);
  // The last kBlockerTaps levels, oldest first, twice over so that they are
  // always in one piece.
  level_history_[level_write_] = q;
  level_history_[level_write_ + kBlockerTaps] = q;
  level_write_ = level_write_ + 1 == kBlockerTaps ? 0 : level_write_ + 1;
  const std::int64_t* levels = level_history_.data() + level_write_;
  std::int64_t sum = 0;
  for (std::size_t k = 0; k < kBlockerTaps; ++k) sum += blocker_taps_[k] * levels[k];
  return static_cast<float>(static_cast<double>(sum) / (kBlockerScale * kFixedPoint));
}

std::size_t LineAudioSource::make_mids(std::size_t count) {
  // Keep the last window's bits, oldest first, and make room for a batch.
  std::copy(bit_line_.begin() + static_cast<std::ptrdiff_t>(bit_end_ - kLowpassTaps),
            bit_line_.begin() + static_cast<std::ptrdiff_t>(bit_end_), bit_line_.begin());
  bit_end_ = kLowpassTaps;
  // The bits first (they pull the slots in the order the line sends them),
  // then the windows' sums side by side, then the blocker in order.
  const float* windows[kBatch + 8];
  std::size_t summed = 0;
  for (std::size_t j = 0; j < count; ++j) {
    window_end_[j] = take_bits() ? bit_end_ : 0;
    if (window_end_[j] != 0) windows[summed++] = bit_line_.data() + bit_end_ - kLowpassTaps;
  }
  // Whole eights: the last one filled up with copies of a window, whose
  // sums fall past the batch's (levels_ has room for them).
  for (std::size_t k = summed; k % 8 != 0; ++k) windows[k] = windows[0];
  for (std::size_t k = 0; k < summed; k += 8)
    dot8(lowpass_.data(), windows + k, kLowpassTaps, &levels_[k]);
  for (std::size_t j = 0; j < summed; ++j) levels_[j] = block_dc(levels_[j]);
  if (filter_) filter_->process(levels_.data(), summed);
  std::size_t k = 0;
  for (std::size_t j = 0; j < count; ++j) mids_[j] = window_end_[j] != 0 ? levels_[k++] : 0.0f;
  return summed;
}

void LineAudioSource::render(float* out, std::size_t n) {
  const std::size_t taps = taps_per_phase_;
  const bool skip = options_.skip_idle;
  while (n > 0) {
    // The outputs of this batch and the 9600 Hz samples they take.
    std::size_t outputs = 0, count = 0;
    int end_phase = phase_, end_pending = pending_inputs_;
    for (;
         outputs < n && outputs < kBatch && count + static_cast<std::size_t>(end_pending) <= kBatch;
         ++outputs) {
      count += static_cast<std::size_t>(end_pending);
      end_pending = advance_phase(end_phase);
    }
    const bool silent = skip && zero_run_ >= taps;
    if (make_mids(count) == 0 && silent && (!filter_ || stretch_count_ == 0)) {
      // Steady silence throughout: every output is exactly 0, the window of
      // 9600 Hz samples stays all zeros, the envelope has nothing to hear.
      std::fill_n(out, outputs, 0.0f);
      out_index_ += static_cast<std::int64_t>(outputs);
      phase_ = end_phase;
      pending_inputs_ = end_pending;
      out += outputs;
      n -= outputs;
      continue;
    }

    // Keep the last window of 9600 Hz samples, oldest first; then each
    // output's window is the `taps` samples up to its moment.
    std::copy(mid_line_.begin() + static_cast<std::ptrdiff_t>(mid_end_ - taps),
              mid_line_.begin() + static_cast<std::ptrdiff_t>(mid_end_), mid_line_.begin());
    mid_end_ = taps;
    const float* rows[kBatch + 4];
    const float* windows[kBatch + 4];
    std::size_t targets[kBatch];
    double envelopes[kBatch];
    std::size_t summed = 0, next = 0;
    for (std::size_t o = 0; o < outputs; ++o) {
      for (; pending_inputs_ > 0; --pending_inputs_) {
        const float v = mids_[next++];
        if (v == 0.0f && skip) {
          if (zero_run_ < taps) ++zero_run_;  // at `taps` the window holds only zeros
        } else {
          zero_run_ = 0;
        }
        mid_line_[mid_end_++] = v;
      }
      const double envelope_gain = filter_ ? envelope() : 1.0;
      if ((skip && zero_run_ >= taps) || envelope_gain == 0) {
        out[o] = 0.0f;
      } else {
        rows[summed] = phases_.data() + static_cast<std::size_t>(phase_) * taps;
        windows[summed] = mid_line_.data() + mid_end_ - taps;
        targets[summed] = o;
        envelopes[summed] = envelope_gain;
        ++summed;
      }
      pending_inputs_ = advance_phase(phase_);
    }
    // Whole fours, the last filled up with copies whose sums are dropped.
    for (std::size_t k = summed; k % 4 != 0; ++k) {
      rows[k] = rows[0];
      windows[k] = windows[0];
    }
    float sums[kBatch + 4];
    for (std::size_t k = 0; k < summed; k += 4) dot4(rows + k, windows + k, taps, sums + k);
    for (std::size_t k = 0; k < summed; ++k) {
      const float v = gain_ * sums[k];
      out[targets[k]] = envelopes[k] == 1 ? v : static_cast<float>(v * envelopes[k]);
    }
    out += outputs;
    n -= outputs;
  }
}

int LineAudioSource::advance_phase(int& phase) const {
  const PhaseStep step = phase_steps_[static_cast<std::size_t>(phase)];
  phase = step.next;
  return step.inputs;
}

void LineAudioSource::track_stretches(bool byte) {
  const std::int64_t k = slot_index_++;
  const auto gap = static_cast<std::int64_t>(std::ceil(ramp_slots_));
  if (byte) {
    const bool open = stretch_count_ > 0 &&
                      !stretches_[(stretch_head_ + stretch_count_ - 1) % stretches_.size()].ended;
    if (!open) {
      if (stretch_count_ == stretches_.size()) {  // cannot happen: sized for the delay
        stretch_head_ = (stretch_head_ + 1) % stretches_.size();
        --stretch_count_;
      }
      stretches_[(stretch_head_ + stretch_count_) % stretches_.size()] = Stretch{k, 0, false};
      ++stretch_count_;
    }
    last_byte_end_ = k + 1;
    pulled_any_ = true;
    return;
  }
  if (stretch_count_ == 0) return;
  Stretch& last = stretches_[(stretch_head_ + stretch_count_ - 1) % stretches_.size()];
  if (!last.ended && k + 1 - last_byte_end_ >= gap) {
    last.end = last_byte_end_;
    last.ended = true;
  }
}

double LineAudioSource::envelope() {
  // No stretch heard or to come: silence, and the time is not needed.
  if (stretch_count_ == 0) {
    ++out_index_;
    return 0;
  }
  // The line's time that this output sample sounds, in slots.
  const double t = static_cast<double>(out_index_++) * kSlotRate / sample_rate_ - delay_slots_;
  while (stretch_count_ > 0) {
    const Stretch& s = stretches_[stretch_head_];
    if (!s.ended || t < static_cast<double>(s.end)) break;
    stretch_head_ = (stretch_head_ + 1) % stretches_.size();
    --stretch_count_;
  }
  if (stretch_count_ == 0) return 0;
  const Stretch& s = stretches_[stretch_head_];
  const double from_begin = t - static_cast<double>(s.begin);
  if (from_begin < 0) return 0;
  double gain = 1;
  if (from_begin < ramp_slots_) gain = raised_cosine(from_begin / ramp_slots_);
  if (s.ended) {
    const double to_end = static_cast<double>(s.end) - t;
    if (to_end < ramp_slots_) gain *= raised_cosine(to_end / ramp_slots_);
  }
  return gain;
}

std::vector<std::int64_t> LineAudioSource::blocker_taps() {
  std::vector<double> linear(kBlockerTaps);
  for (std::size_t j = 0; j < kBlockerTaps; ++j) {
    const auto triangle = static_cast<double>(std::min(j + 1, kBlockerTaps - j));
    linear[j] = -triangle / (static_cast<double>(kAverage) * kAverage);
  }
  linear[kAverage - 1] += 1;
  // Quantised with the double zero at DC outside the rounding, so that the
  // integer taps sum to exactly 0 (and their first moment too).
  std::vector<double> rest = fir::minimum_phase(linear, 2);
  for (int z = 0; z < 2; ++z) {
    for (std::size_t i = 1; i < rest.size(); ++i) rest[i] += rest[i - 1];
    rest.pop_back();
  }
  std::vector<std::int64_t> taps(kBlockerTaps, 0);
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::int64_t r = std::llround(rest[i] * kBlockerScale);
    taps[i] += r;
    taps[i + 1] -= 2 * r;
    taps[i + 2] += r;
  }
  return taps;
}

double LineAudioSource::delay_seconds() const {
  const double lowpass = static_cast<double>(kLowpassTaps - 1) / 2 / kBitRate;
  const double resampler =
      static_cast<double>(taps_per_phase_ * up_ - 1) / 2 / (static_cast<double>(up_) * kMidRate);
  const double band = filter_ ? static_cast<double>(filter_->delay()) / kMidRate : 0.0;
  return lowpass + resampler + band;
}

// The exact largest |output| over every stream of character slots: the
// output is linear in the bits, so each slot contributes at most the best of
// its 33 patterns (idle, or a frame with any 5 data bits) against its 7
// weights, for every phase of the resampler and alignment of the slots.
void LineAudioSource::compute_peak_bound() {
  std::vector<double> blocker;
  for (const std::int64_t tap : blocker_taps())
    blocker.push_back(static_cast<double>(tap) / kBlockerScale);
  std::vector<double> bits_to_mid(kDecimation * (blocker.size() - 1) + kLowpassTaps, 0.0);
  for (std::size_t j = 0; j < blocker.size(); ++j)
    for (std::size_t l = 0; l < kLowpassTaps; ++l)
      bits_to_mid[kDecimation * j + l] += blocker[j] * lowpass_[l];
  if (filter_) {
    const std::vector<double>& band = filter_->taps();
    std::vector<double> filtered(kDecimation * (band.size() - 1) + bits_to_mid.size(), 0.0);
    for (std::size_t j = 0; j < band.size(); ++j)
      for (std::size_t l = 0; l < bits_to_mid.size(); ++l)
        filtered[kDecimation * j + l] += band[j] * bits_to_mid[l];
    bits_to_mid = std::move(filtered);
  }

  const std::size_t taps = taps_per_phase_;
  std::vector<double> response(kDecimation * (taps - 1) + bits_to_mid.size());
  double bound = 0;
  for (int p = 0; p < up_; ++p) {
    std::fill(response.begin(), response.end(), 0.0);
    for (std::size_t k = 0; k < taps; ++k) {
      const double c = phases_[p * taps + (taps - 1 - k)];
      for (std::size_t s = 0; s < bits_to_mid.size(); ++s)
        response[kDecimation * k + s] += c * bits_to_mid[s];
    }
    for (int alignment = 0; alignment < kBitsPerSlot; ++alignment) {
      double high = 0, low = 0;
      for (std::size_t first = 0; first < response.size() + kBitsPerSlot; first += kBitsPerSlot) {
        // Weights of one slot, counted back from its stop bit.
        double w[kBitsPerSlot] = {};
        for (int b = 0; b < kBitsPerSlot; ++b) {
          const long t = static_cast<long>(first) + b - alignment;
          if (t >= 0 && t < static_cast<long>(response.size())) w[b] = response[t];
        }
        const double stop = w[0], start = w[6];
        double data = 0, data_abs = 0;
        for (int b = 1; b <= 5; ++b) {
          data += w[b];
          data_abs += std::abs(w[b]);
        }
        const double idle = idle_level_ * (start + data + stop);
        high += std::max(idle, -start + data_abs + stop);
        low += std::min(idle, -start - data_abs + stop);
      }
      bound = std::max({bound, high, -low});
    }
  }
  peak_bound_ = bound;
}

}  // namespace hell
