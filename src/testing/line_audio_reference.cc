#include "testing/line_audio_reference.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <numeric>
#include <string>
#include <utility>

#include "serial/coupling_capacitor.h"
#include "serial/fir_design.h"
#include "serial/line_filter.h"
#include "serial/line_peak_bound.h"

namespace hell::ref {
namespace {

constexpr int kBitRate = 115200;
constexpr int kBitsPerSlot = 7;
constexpr double kSlotRate = 115200.0 / 7;
constexpr double kRampSeconds = 0.003;

constexpr int kDecimation = 12;  // 115200 Hz of bits to 9600 Hz
constexpr int kMidRate = kBitRate / kDecimation;

// Stage 1: flat to 3000 Hz, 70 dB down from 4000 Hz (Kaiser: 499 taps needed).
constexpr std::size_t kLowpassTaps = 42 * kDecimation;
constexpr double kLowpassCutoffHz = 3500;
constexpr double kLowpassBeta = 6.755;  // 70 dB

// DC blocker: an integer FIR of the product's design
// (CouplingCapacitor::taps), run here over a plain ring.
constexpr double kFixedPoint = 4294967296.0;  // 2^32

// With the filter an idle slot is heard at the silence string's mean level.
constexpr float kQuietLevel = 3.0f / 7;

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

// Dot product in four chains, so that it pipelines without reassociation
// licence from the compiler.
float dot(const float* a, const float* b, std::size_t n) {
  float s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    s0 += a[i] * b[i];
    s1 += a[i + 1] * b[i + 1];
    s2 += a[i + 2] * b[i + 2];
    s3 += a[i + 3] * b[i + 3];
  }
  for (; i < n; ++i) s0 += a[i] * b[i];
  return (s0 + s1) + (s2 + s3);
}

}  // namespace

LineAudioReference::LineAudioReference(ByteSource& bytes, int sample_rate, bool filter)
    : bytes_(bytes), sample_rate_(sample_rate), filter_(filter) {
  const int g = std::gcd(sample_rate, kMidRate);
  up_ = sample_rate / g;
  down_ = kMidRate / g;

  idle_level_ = filter_ ? kQuietLevel : 1.0f;
  std::fill(std::begin(slot_bits_), std::end(slot_bits_), idle_level_);

  const auto h1 =
      fir::lowpass(kLowpassTaps, kLowpassCutoffHz / kBitRate, kLowpassBeta);  // symmetric
  lowpass_.assign(h1.begin(), h1.end());
  bit_history_.assign(2 * kLowpassTaps, idle_level_);  // idle for ever

  const double stop = std::min(kResamplerStopHz, sample_rate / 2.0);
  const double pass = std::min(kResamplerPassHz, stop - 1000);
  const double virtual_rate = static_cast<double>(up_) * kMidRate;
  const std::size_t needed =
      fir::kaiser_length(kResamplerAttenuationDb, (stop - pass) / virtual_rate);
  taps_per_phase_ = (needed + up_ - 1) / up_;
  const auto h2 = fir::lowpass(taps_per_phase_ * up_, (pass + stop) / 2 / virtual_rate,
                               fir::kaiser_beta(kResamplerAttenuationDb));
  phases_ = fir::polyphase_rows(h2, up_);
  mid_history_.assign(2 * taps_per_phase_, 0.0f);
  if (filter_) {
    // The band of the tone strings, 4 x 22 bytes long to 4 x 16 bytes.
    band_taps_ = LineFilter(4 * kSlotRate / 88.0, 4 * kSlotRate / 64.0, kMidRate).taps();
    const std::size_t half = (band_taps_.size() - 1) / 2;
    for (std::size_t i = 0; i <= half; ++i) band_half_.push_back(static_cast<float>(band_taps_[i]));
    band_history_.assign(2 * band_taps_.size(), 0.0f);
  }

  // The blocker's past as if the line had idled for ever: output exactly 0.
  const std::int64_t idle = std::llrint(
      static_cast<double>(dot(lowpass_.data(), bit_history_.data(), kLowpassTaps)) * kFixedPoint);
  blocker_taps_ = CouplingCapacitor::taps();
  level_ring_.assign(blocker_taps_.size(), idle);

  compute_peak_bound();
  gain_ = static_cast<float>(kPeak / peak_bound_);
  peak_bound_ *= gain_;

  if (filter_) {
    ramp_slots_ = kRampSeconds * kSlotRate;
    delay_slots_ = delay_seconds() * kSlotRate;
    // The end of a stretch is known once the line has idled for a ramp
    // after it; the output hears it a ramp before, delay_slots_ later.
    // Every stretch with the idle after it takes more than a ramp of slots.
    stretches_.resize(static_cast<std::size_t>((delay_slots_ + ramp_slots_) / ramp_slots_) + 4);
  }
}

void LineAudioReference::next_slot() {
  slot_position_ = 0;
  ++slots_;
  std::uint8_t byte;
  const bool has_byte = bytes_.next_byte(byte);
  if (filter_) track_stretches(has_byte);
  slot_idle_ = !has_byte;
  if (has_byte) {
    ++bytes_sent_;
    slot_bits_[0] = -1.0f;
    for (int k = 0; k < 5; ++k) slot_bits_[1 + k] = (byte >> k) & 1 ? 1.0f : -1.0f;
    slot_bits_[6] = 1.0f;
    starved_ = false;
  } else {
    idle_level_ = filter_ ? kQuietLevel : 1.0f;
    std::fill(std::begin(slot_bits_), std::end(slot_bits_), idle_level_);
    const bool starved = bytes_.starved();
    if (starved) ++underruns_;
    if (starved && !starved_) ++dry_spells_;
    starved_ = starved;
  }
}

float LineAudioReference::next_bit() {
  if (slot_position_ == kBitsPerSlot) next_slot();
  return slot_bits_[slot_position_++];
}

// The 9600 Hz sample at the moment the line has sent all bits so far: the
// low-pass over those, none of the 12 to come before the next one.
float LineAudioReference::next_decimated() {
  const float level = dot(lowpass_.data(), bit_history_.data() + bit_write_, kLowpassTaps);
  for (int i = 0; i < kDecimation; ++i) {
    bit_history_[bit_write_] = next_bit();
    bit_history_[bit_write_ + kLowpassTaps] = bit_history_[bit_write_];
    bit_write_ = (bit_write_ + 1) % kLowpassTaps;
  }

  const std::int64_t q = std::llrint(static_cast<double>(level) * kFixedPoint);
  // The ring holds the last inputs; tap k weighs the one k samples ago.
  const std::size_t n = blocker_taps_.size();
  level_ring_[ring_write_] = q;
  ring_write_ = (ring_write_ + 1) % n;
  std::int64_t blocked = 0;
  for (std::size_t k = 0; k < n; ++k)
    blocked += blocker_taps_[k] * level_ring_[(ring_write_ + n - 1 - k) % n];
  const auto v = static_cast<float>(static_cast<double>(blocked) /
                                    (CouplingCapacitor::kTapScale * kFixedPoint));
  return filter_ ? band_pass(v) : v;
}

// The band-pass, a symmetric FIR: folded, in two chains.
float LineAudioReference::band_pass(float x) {
  const std::size_t n = band_taps_.size();
  band_history_[band_write_] = x;
  band_history_[band_write_ + n] = x;
  band_write_ = (band_write_ + 1) % n;
  const float* w = band_history_.data() + band_write_;
  const std::size_t m = (n - 1) / 2;
  float s0 = 0, s1 = 0;
  std::size_t k = 0;
  for (; k + 2 <= m; k += 2) {
    s0 += band_half_[k] * (w[k] + w[n - 1 - k]);
    s1 += band_half_[k + 1] * (w[k + 1] + w[n - 2 - k]);
  }
  for (; k < m; ++k) s0 += band_half_[k] * (w[k] + w[n - 1 - k]);
  return (s0 + s1) + band_half_[m] * w[m];
}

void LineAudioReference::render(float* out, std::size_t n) {
  const std::size_t taps = taps_per_phase_;
  for (std::size_t i = 0; i < n; ++i) {
    for (; pending_inputs_ > 0; --pending_inputs_) {
      const float v = next_decimated();
      mid_history_[mid_write_] = v;
      mid_history_[mid_write_ + taps] = v;
      mid_write_ = (mid_write_ + 1) % taps;
    }
    const double envelope_gain = filter_ ? envelope() : 1.0;
    if (envelope_gain == 0) {
      out[i] = 0.0f;
    } else {
      const float v = gain_ * dot(phases_.data() + static_cast<std::size_t>(phase_) * taps,
                                  mid_history_.data() + mid_write_, taps);
      out[i] = envelope_gain == 1 ? v : static_cast<float>(v * envelope_gain);
    }
    phase_ += down_;
    pending_inputs_ = phase_ / up_;
    phase_ %= up_;
  }
}

void LineAudioReference::track_stretches(bool byte) {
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
    return;
  }
  if (stretch_count_ == 0) return;
  Stretch& last = stretches_[(stretch_head_ + stretch_count_ - 1) % stretches_.size()];
  if (!last.ended && k + 1 - last_byte_end_ >= gap) {
    last.end = last_byte_end_;
    last.ended = true;
  }
}

double LineAudioReference::envelope() {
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

double LineAudioReference::delay_seconds() const {
  // The newest bit a 9600 Hz sample hears is one bit before its moment.
  const double lowpass = static_cast<double>(kLowpassTaps - 1) / 2 / kBitRate + 1.0 / kBitRate;
  const double resampler =
      static_cast<double>(taps_per_phase_ * up_ - 1) / 2 / (static_cast<double>(up_) * kMidRate);
  const double band = filter_ ? static_cast<double>((band_taps_.size() - 1) / 2) / kMidRate : 0.0;
  return lowpass + resampler + band;
}

// The level is design, not running: the bound is the product's formula
// (serial/line_peak_bound.h) over this model's own taps.
void LineAudioReference::compute_peak_bound() {
  std::vector<double> blocker;
  for (const std::int64_t tap : blocker_taps_)
    blocker.push_back(static_cast<double>(tap) / CouplingCapacitor::kTapScale);
  peak_bound_ = line_peak_bound(LineChain{.lowpass = lowpass_,
                                          .blocker = blocker,
                                          .band = filter_ ? &band_taps_ : nullptr,
                                          .phases = phases_,
                                          .up = up_,
                                          .taps_per_phase = taps_per_phase_,
                                          .idle_level = idle_level_});
}

}  // namespace hell::ref
