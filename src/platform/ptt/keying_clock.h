// The clock the keyer keeps its lead, tail, feed guard and read-backs on.
#ifndef HELL_PLATFORM_PTT_KEYING_CLOCK_H_
#define HELL_PLATFORM_PTT_KEYING_CLOCK_H_

namespace hell {

class KeyingClock {
 public:
  virtual ~KeyingClock() = default;
  virtual double now() = 0;  // seconds, monotonic
  // Sleeps until `when`; may throw (a termination signal) to end the wait.
  virtual void sleep_until(double when) = 0;
};

// The steady clock; its sleeps end at once when a termination signal comes.
KeyingClock& steady_keying_clock();

}  // namespace hell

#endif  // HELL_PLATFORM_PTT_KEYING_CLOCK_H_
