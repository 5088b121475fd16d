// The transmitter drops at once on any caught signal, whatever the program's
// threads are blocked on: a serial device's modem lines are cleared from the
// signal handler itself (one ioctl), and a PTT line that cannot be dropped
// that way is dropped by a guard thread that wakes on the termination
// descriptor (platform/os/wake_fd).
#ifndef HELL_PLATFORM_SERIAL_SIGNAL_SAFE_DROP_H_
#define HELL_PLATFORM_SERIAL_SIGNAL_SAFE_DROP_H_

#include <optional>

#include "core/ptt_line.h"

namespace hell {

class SerialDeviceCalls;

// Clears modem lines of an open device in the handlers while armed. Not
// copyable: the handlers hold its address.
class ModemLineDrop {
 public:
  ModemLineDrop() = default;
  ~ModemLineDrop() { disarm(); }
  ModemLineDrop(const ModemLineDrop&) = delete;
  ModemLineDrop& operator=(const ModemLineDrop&) = delete;

  // From now on every caught signal clears `bits` (TIOCM_RTS, TIOCM_DTR) on
  // `fd` through calls.clear_modem_bits_in_handler(). Re-arming replaces.
  void arm(SerialDeviceCalls& calls, int fd, int bits);
  // Before the fd is closed.
  void disarm();

 private:
  static void run(const void* context);

  SerialDeviceCalls* calls_ = nullptr;
  int fd_ = -1;
  int bits_ = 0;
  int handle_ = -1;
};

// Keeps `line` droppable by every signal for the guard's lifetime: the
// ioctl of its signal_safe_drop() in the handlers, or else force_unkeyed()
// on the guard thread once a termination signal has arrived (such a line's
// force_unkeyed() must then be safe beside the program's thread).
class PttGuard {
 public:
  explicit PttGuard(PttLine& line);
  ~PttGuard();
  PttGuard(const PttGuard&) = delete;
  PttGuard& operator=(const PttGuard&) = delete;

 private:
  static void run(const void* context);

  PttLine& line_;
  std::optional<SignalSafeDrop> drop_;
  int handle_ = -1;
  bool guarded_ = false;  // by the guard thread
};

}  // namespace hell

#endif  // HELL_PLATFORM_SERIAL_SIGNAL_SAFE_DROP_H_
