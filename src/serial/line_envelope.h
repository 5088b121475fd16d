// The envelope of the filtered line's sound (`hellser --filter`): every
// stretch of sending starts and ends with a raised-cosine rise and fall
// inside its first and last bytes' sound, and the sound is exactly 0 while
// the line idles. A stretch ends where the line idles for a ramp or more; a
// shorter gap (an underrun) is heard as the idle line. Stretches are kept in
// a ring from the one being heard to the one being pulled. Output's thread
// only; no allocation after construction.
#ifndef HELL_SERIAL_LINE_ENVELOPE_H_
#define HELL_SERIAL_LINE_ENVELOPE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hell {

class LineEnvelope {
 public:
  // Slots of `slot_rate` a second heard at `sample_rate`, `delay_slots`
  // after they are pulled; rises and falls of `ramp_slots`; the slots pulled
  // may run up to `ahead_slots` ahead of the sound. Throws FatalError when
  // the delay is too short to know a stretch's end before its fall is due.
  LineEnvelope(double slot_rate, int sample_rate, double ramp_slots, double delay_slots,
               double ahead_slots);

  // At every slot pulled, in order: whether it carries a byte.
  void slot(bool byte);
  // The gain of the next output sample.
  double next();
  // No stretch heard or to come: every gain is 0 until the next slot with a byte.
  bool quiet() const { return count_ == 0; }
  // Passes `n` output samples while quiet().
  void skip(std::int64_t n) { out_index_ += n; }

 private:
  struct Stretch {
    std::int64_t begin = 0;
    std::int64_t end = 0;  // one past its last byte; valid once `ended`
    bool ended = false;
  };
  Stretch& last() { return stretches_[(head_ + count_ - 1) % stretches_.size()]; }
  void open(std::int64_t slot);
  void drop_heard(double t);
  double gain_within(const Stretch& s, double t) const;

  double slot_rate_;
  int sample_rate_;
  double ramp_slots_;
  double delay_slots_;
  std::vector<Stretch> stretches_;
  std::size_t head_ = 0, count_ = 0;
  std::int64_t slot_index_ = 0;     // slots pulled
  std::int64_t last_byte_end_ = 0;  // one past the last slot with a byte
  std::int64_t out_index_ = 0;      // output samples
};

}  // namespace hell

#endif  // HELL_SERIAL_LINE_ENVELOPE_H_
