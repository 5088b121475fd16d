/*
 * Keys a PTT line at the first note and times its release from quiet_since_, the moment update()
 * first saw no notes pending. A new note clears that moment, so the tail starts afresh. The owner
 * must keep calling update() and watch(), at the latest after time_to_next_look().
 */
#include "speaker/ptt_keyer.h"

#include <algorithm>

#include "core/program_end.h"

namespace hell {

void PttKeyer::note_queued() {
  quiet_since_.reset();
  if (keyed_) return;
  // Comes before keyed_ is set: if the line throws, the keyer stays unkeyed.
  line_.set_keyed(true);
  keyed_ = true;
  watched_at_ = clock_.now();
}

void PttKeyer::update(bool notes_pending) {
  if (notes_pending) {
    quiet_since_.reset();
    return;
  }
  if (!quiet_since_) quiet_since_ = clock_.now();
  if (!keyed_) return;
  const double quiet = clock_.now() - *quiet_since_;
  if (!indicator_ && quiet >= tail_) {
    drop();
  } else if (indicator_ && quiet >= tail_ + kFeedGrace) {
    force_unkeyed();
    throw FatalError(
        "PTT dropped: no note was played for 5 s while the transmitter was keyed; the program "
        "had stopped feeding the sound");
  }
}

void PttKeyer::watch() {
  if (!keyed_ || clock_.now() < watched_at_ + kWatchPeriod) return;
  watched_at_ = clock_.now();
  line_.read_keyed();
}

void PttKeyer::drop() {
  if (!keyed_) return;
  keyed_ = false;
  line_.set_keyed(false);
}

void PttKeyer::reassert() {
  if (keyed_) line_.set_keyed(true);
}

void PttKeyer::force_unkeyed() noexcept {
  keyed_ = false;
  line_.force_unkeyed();
}

std::optional<double> PttKeyer::time_to_drop() const {
  if (!keyed_ || indicator_ || !quiet_since_) return std::nullopt;
  const double left = *quiet_since_ + tail_ - clock_.now();
  return left > 0 ? left : 0;
}

std::optional<double> PttKeyer::time_to_next_look() const {
  if (!keyed_) return std::nullopt;
  double at = watched_at_ + kWatchPeriod;
  // With the indicator on, a tail of 0.25 s and quiet since 0.25 s, the guard is due at 5.5 s,
  // ahead of a read-back at 5.9 s.
  if (quiet_since_) at = std::min(at, *quiet_since_ + tail_ + (indicator_ ? kFeedGrace : 0));
  return std::max(0.0, at - clock_.now());
}

}  // namespace hell
