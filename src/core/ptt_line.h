// A line that keys the transmitter (push-to-talk): a serial port's RTS or
// DTR, a GPIO pin, or a radio's CAT command.
#ifndef HELL_CORE_PTT_LINE_H_
#define HELL_CORE_PTT_LINE_H_

#include <optional>

namespace hell {

// How a signal handler drops a line without any call that is not
// async-signal-safe: ioctl(fd, request, &bits), e.g. TIOCMBIC with TIOCM_RTS.
struct SignalSafeDrop {
  int fd = -1;
  unsigned long request = 0;
  int bits = 0;
};

class PttLine {
 public:
  virtual ~PttLine() = default;
  // Keys (true) or unkeys the transmitter; throws FatalError when the line
  // cannot be switched (the adapter was unplugged, the radio went silent).
  virtual void set_keyed(bool keyed) = 0;
  // Drops the line from any state without throwing, for abnormal ends.
  virtual void force_unkeyed() noexcept = 0;
  // The state the line reports back where it can tell (CAT, rigctld, flrig,
  // GPIO); nullopt where it cannot. Throws FatalError when asking fails.
  virtual std::optional<bool> read_keyed() { return std::nullopt; }
  // Throws FatalError when the line has failed on a thread of its own
  // (a lost link seen by its monitor). Cheap: called often.
  virtual void check() {}
  // True for a line whose calls can block on a link (CAT through hamlib,
  // rigctld, flrig): the keyer runs them off the sending path, each with a
  // deadline.
  virtual bool may_block() const { return false; }
  // For a line that a signal handler can drop with one ioctl.
  virtual std::optional<SignalSafeDrop> signal_safe_drop() const { return std::nullopt; }
  // The descriptor that the guardian process (platform/ptt/guardian_process.h)
  // inherits to drop the line from outside the program: a serial device, a
  // hidraw device or a GPIO line request; -1 for a line it reaches by a
  // connection of its own (CAT, rigctld, flrig).
  virtual int guardian_descriptor() const { return -1; }
};

}  // namespace hell

#endif  // HELL_CORE_PTT_LINE_H_
