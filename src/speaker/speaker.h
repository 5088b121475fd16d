// The PC speaker as hellspk drives it: notes of a whole number of Hz lasting
// a real number of clock ticks, played back to back from a note queue.
#ifndef HELL_SPEAKER_SPEAKER_H_
#define HELL_SPEAKER_SPEAKER_H_

namespace hell {

// Clock ticks per second: the single-precision 18.2 (18.200000762939453),
// so that 18.2f / speed ticks last 1 / speed seconds. The durations of the
// notes are worked out with the float; time in seconds with the double.
inline constexpr float kTicksPerSecondFloat = 18.2f;
inline constexpr double kTicksPerSecond = kTicksPerSecondFloat;

// Every call comes from the program's one thread.
class Speaker {
 public:
  virtual ~Speaker() = default;
  // From now on play_tone queues its note and returns while there is room;
  // before, it returns when the note has finished.
  virtual void set_background_mode() = 0;
  // Queues a note of `frequency` Hz for `ticks` clock ticks (> 0). Waits,
  // sleeping, while the note queue is full. May throw FatalError (the output
  // failed) or Terminated (a termination signal arrived while waiting).
  virtual void play_tone(int frequency, float ticks) = 0;
  // The TRANSMIT indicator: while it is on the program is sending and more
  // notes are to come. May throw FatalError when the output has failed.
  virtual void set_transmitting(bool on) = 0;
  // At the orderly end: waits until the queued notes have been heard, then
  // drops any transmitter line the sound keys.
  virtual void finish() = 0;
  // Cuts the queued notes: the one playing ends with the transmission's
  // fall, the rest are not heard (the transmit watchdog).
  virtual void cut() {}
  // Drops any transmitter line the sound keys, at once, for abnormal ends.
  virtual void emergency_stop() noexcept = 0;
  // Whether the transmitter is on the air now: a PTT line as it is keyed;
  // without one, while the indicator is on or notes are still to be heard.
  // Cheap: the on-air line asks at every key pump. A speaker that keys
  // nothing and plays nothing (a recorder in a test) is never on the air.
  virtual bool on_air() { return false; }
};

}  // namespace hell

#endif  // HELL_SPEAKER_SPEAKER_H_
