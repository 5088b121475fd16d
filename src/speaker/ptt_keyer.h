// The rule for a real PTT line behind hellspk (`--ptt DEVICE`).
//
// The note queue runs ahead of the sound, and the TRANSMIT indicator goes
// off while queued notes are still to be heard, so the line cannot follow
// the indicator. It is keyed when the first note is queued and dropped only
// once the indicator is off and the sound has ended: no notes have been
// pending at the output for `tail` seconds, the time a rendered sample
// needs to leave the device (the output latency and one buffer, and any
// --ptt-tail). Keying and dropping happen on the line only on a change.
//
// Two guards: while the indicator is on but no note has been pending for
// kFeedGrace seconds, the program has stopped feeding the output, and the
// line is dropped (update() throws FatalError saying so); and the line is
// read back every kWatchPeriod seconds while keyed, so that a lost CAT or
// rigctld link or an unplugged adapter ends the run within a second.
//
// Not thread-safe: its owner serialises the calls.
#ifndef HELL_SPEAKER_PTT_KEYER_H_
#define HELL_SPEAKER_PTT_KEYER_H_

#include <optional>

#include "core/ptt_line.h"

namespace hell {

class PttKeyer {
 public:
  class Clock {
   public:
    virtual ~Clock() = default;
    virtual double now() const = 0;  // seconds, monotonic
  };

  static constexpr double kFeedGrace = 5;      // s
  static constexpr double kWatchPeriod = 0.5;  // s

  PttKeyer(PttLine& line, const Clock& clock, double tail_seconds)
      : line_(line), clock_(clock), tail_(tail_seconds) {}

  void set_tail(double tail_seconds) { tail_ = tail_seconds; }

  // A note is about to be queued: keys the line if it is not keyed.
  void note_queued();
  // The note is in the queue: a quiet seen since note_queued() is over.
  void note_added() { quiet_since_.reset(); }
  void set_indicator(bool on) { indicator_ = on; }
  // Looks at the output: `notes_pending` while notes are queued or playing.
  // Drops the line when the rule allows. Throws FatalError, the line
  // dropped, when a guard finds it so.
  void update(bool notes_pending);
  // Reads the line back once every kWatchPeriod while keyed; throws the
  // line's FatalError when the link is lost. Kept apart from update(): the
  // read may take as long as one CAT exchange.
  void watch();
  // Drops the line now (the orderly end, once the sound has been heard).
  void drop();
  void force_unkeyed() noexcept;
  // Keys the line again if it is meant to be keyed (after a signal handler
  // dropped it behind the keyer's back).
  void reassert();
  bool keyed() const { return keyed_; }
  // Seconds until update() may drop the line, once nothing changes; none
  // when it is not keyed or is waiting for the indicator or the notes.
  std::optional<double> time_to_drop() const;
  // Seconds until update() or watch() may act though nothing else changes
  // (the tail ends, the feed guard trips, the next read-back is due); none
  // while the line is not keyed. A thread that runs them sleeps this long,
  // or until a note is queued, the indicator changes or the notes end.
  std::optional<double> time_to_next_look() const;

 private:
  PttLine& line_;
  const Clock& clock_;
  double tail_;
  double watched_at_ = 0;
  bool keyed_ = false;
  bool indicator_ = false;
  std::optional<double> quiet_since_;  // when the output was first seen with no notes
};

}  // namespace hell

#endif  // HELL_SPEAKER_PTT_KEYER_H_
