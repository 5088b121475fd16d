/*
 * Gives each tone its start and end time when requested; the clock moves at once only in
 * foreground mode or when the queue is full.
 */
#include "testing/sim_speaker.h"

#include <algorithm>

namespace hell {

// Relies on `ends_` being ascending; a note that ends exactly now no longer counts.
std::size_t SimSpeaker::queued() const {
  const auto ended = std::upper_bound(ends_.begin(), ends_.end(), clock_.now());
  return static_cast<std::size_t>(ends_.end() - ended);
}

void SimSpeaker::play_tone(int frequency, float ticks) {
  Played played;
  played.note = Note{frequency, ticks};
  // Taken before any wait for room, so a request to a full queue keeps the time it was made.
  played.requested = clock_.now();
  played.transmitting = transmitting_;
  while (!ends_.empty() && ends_.front() <= clock_.now()) ends_.pop_front();
  if (ends_.size() >= kCapacity) {
    clock_.advance_to(ends_.front());
    ends_.pop_front();
  }
  if (run_end_ <= clock_.now()) {
    run_origin_ = clock_.now();
    run_ticks_ = 0;
  }
  played.start = run_origin_ + run_ticks_ / kTicksPerSecond;
  run_ticks_ += static_cast<double>(ticks);
  played.end = run_origin_ + run_ticks_ / kTicksPerSecond;
  run_end_ = played.end;
  notes_.push_back(played);
  ends_.push_back(played.end);
  if (!background_) clock_.advance_to(played.end);
}

void SimSpeaker::finish() { clock_.advance_to(run_end_); }

}  // namespace hell
