// The transmit watchdog (--tx-watchdog MINUTES): when the transmitter has
// been keyed for that long with no key pressed by the operator, the main
// loop finishes the character and goes to the menu, the text queue kept;
// the title screen then shows a warning until the operator presses a key.
// In the last minute the on-air line counts down.
//
// Pure: times are seconds on the program's clock, handed in.
#ifndef HELL_CORE_TX_WATCHDOG_H_
#define HELL_CORE_TX_WATCHDOG_H_

#include <optional>
#include <string>

namespace hell {

class TxWatchdog {
 public:
  // The countdown shows in this last stretch before the watchdog acts.
  static constexpr double kCountdown = 60;  // s

  // `limit` seconds keyed with no key; 0 switches the watchdog off.
  explicit TxWatchdog(double limit = 0) : limit_(limit) {}

  // The main loop keys the transmitter: the time runs from the first keying.
  void keyed(double now);
  void unkeyed() { keyed_ = false; }
  // The operator pressed a key: the time starts again; the warning goes.
  void key_pressed(double now);

  // Keyed for the limit with no key: latches the warning and returns true.
  bool expired(double now);
  // Whole seconds left, rounded up, in the last kCountdown while keyed.
  std::optional<int> seconds_left(double now) const;
  // The latched warning, e.g. "Tx watchdog: no key for 6 min"; empty when
  // none is latched.
  const std::string& warning() const { return warning_; }
  double limit() const { return limit_; }

 private:
  double limit_;
  bool keyed_ = false;
  double since_ = 0;  // keying or the last key, whichever came later
  std::string warning_;
};

}  // namespace hell

#endif  // HELL_CORE_TX_WATCHDOG_H_
