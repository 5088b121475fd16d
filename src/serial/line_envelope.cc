#include "serial/line_envelope.h"

#include <cmath>
#include <numbers>

#include "core/program_end.h"

namespace hell {
namespace {

// 0 at u = 0 rising to 1 at u = 1: sin^2(pi u / 2).
double raised_cosine(double u) {
  const double s = std::sin(std::numbers::pi / 2 * u);
  return s * s;
}

}  // namespace

LineEnvelope::LineEnvelope(double slot_rate, int sample_rate, double ramp_slots, double delay_slots,
                           double ahead_slots)
    : slot_rate_(slot_rate),
      sample_rate_(sample_rate),
      ramp_slots_(ramp_slots),
      delay_slots_(delay_slots) {
  // The end of a stretch is known once the line has idled for a ramp after
  // it; the output hears it a ramp before, delay_slots later.
  if (delay_slots < 2 * ramp_slots + 2) {
    throw FatalError("the line filter's envelope needs a longer delay than the filters give");
  }
  // Every stretch with the idle after it takes more than a ramp of slots.
  stretches_.resize(static_cast<std::size_t>((ahead_slots + ramp_slots) / ramp_slots) + 4);
}

void LineEnvelope::open(std::int64_t slot) {
  if (count_ == stretches_.size()) {  // cannot happen: sized for the delay
    head_ = (head_ + 1) % stretches_.size();
    --count_;
  }
  stretches_[(head_ + count_) % stretches_.size()] = Stretch{slot, 0, false};
  ++count_;
}

void LineEnvelope::slot(bool byte) {
  const std::int64_t k = slot_index_++;
  const auto gap = static_cast<std::int64_t>(std::ceil(ramp_slots_));
  if (byte) {
    if (count_ == 0 || last().ended) open(k);
    last_byte_end_ = k + 1;
    return;
  }
  if (count_ == 0) return;
  Stretch& s = last();
  if (!s.ended && k + 1 - last_byte_end_ >= gap) {
    s.end = last_byte_end_;
    s.ended = true;
  }
}

void LineEnvelope::drop_heard(double t) {
  while (count_ > 0) {
    const Stretch& s = stretches_[head_];
    if (!s.ended || t < static_cast<double>(s.end)) break;
    head_ = (head_ + 1) % stretches_.size();
    --count_;
  }
}

double LineEnvelope::gain_within(const Stretch& s, double t) const {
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

double LineEnvelope::next() {
  // No stretch heard or to come: silence, and the time is not needed.
  if (count_ == 0) {
    ++out_index_;
    return 0;
  }
  // The line's time that this output sample sounds, in slots.
  const double t = static_cast<double>(out_index_++) * slot_rate_ / sample_rate_ - delay_slots_;
  drop_heard(t);
  return count_ == 0 ? 0 : gain_within(stretches_[head_], t);
}

}  // namespace hell
