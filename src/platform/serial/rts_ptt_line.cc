/*
 * Keys a transmitter through RTS or DTR of a serial device. The constructor opens the device with
 * the line unkeyed, sets the flags that rule its level at close, and drives it unkeyed again.
 * Later switching goes through drive(), which alone turns keyed into a level, while read_keyed()
 * asks the device. errno is copied before a close or the building of a message can change it.
 */
#include "platform/serial/rts_ptt_line.h"

#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <cstring>

#include "core/program_end.h"
#include "platform/serial/tty_serial_line.h"

namespace hell {

RtsPttLine::RtsPttLine(const std::string& path, ModemLine line, bool active_low)
    : RtsPttLine(path, system_serial_calls(), line, active_low) {}

RtsPttLine::RtsPttLine(const std::string& path, SerialDeviceCalls& calls, ModemLine line,
                       bool active_low)
    : path_(path),
      calls_(calls),
      bit_(line == ModemLine::kRts ? TIOCM_RTS : TIOCM_DTR),
      active_low_(active_low) {
  // The PTT line goes straight to unkeyed (not through the usual DTR up,
  // RTS down); the other line is left as usual.
  int asserted = TIOCM_DTR;
  // An active-low RTS rests high, so both bits are raised; an active-high DTR rests low, so
  // neither is. The other two cases keep DTR alone.
  if (bit_ == TIOCM_RTS && active_low_) asserted |= TIOCM_RTS;
  if (bit_ == TIOCM_DTR && !active_low_) asserted = 0;
  fd_ = open_serial_device(calls_, path_, kPttRole, asserted);
  termios t{};
  int e = 0;
  if (calls_.get_attributes(fd_, &t) == 0) {
    t.c_cflag |= CLOCAL | HUPCL;
    if (active_low_) t.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    // Hardware flow control would let the driver move RTS by itself.
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    if (calls_.set_attributes(fd_, &t) == 0) {
      if (drive(false) == 0) return;
      e = errno;
      // No destructor runs for a constructor that throws, so the descriptor is closed here.
      calls_.close(fd_);
      throw FatalError(path_ + " (PTT): setting " + name() +
                       " unkeyed failed: " + std::strerror(e));
    }
  }
  e = errno;
  calls_.close(fd_);
  throw FatalError(path_ + " (PTT): setting up the line failed: " + std::strerror(e));
}

RtsPttLine::~RtsPttLine() {
  force_unkeyed();
  calls_.close(fd_);
}

std::string RtsPttLine::name() const {
  return std::string(bit_ == TIOCM_RTS ? "RTS" : "DTR") + (active_low_ ? " (active low)" : "");
}

int RtsPttLine::drive(bool keyed) noexcept {
  // The bit is raised when exactly one of the two is true: keying an active-low line clears it.
  return keyed != active_low_ ? calls_.set_modem_bits(fd_, bit_)
                              : calls_.clear_modem_bits(fd_, bit_);
}

void RtsPttLine::set_keyed(bool keyed) {
  if (drive(keyed) != 0) {
    const int e = errno;
    throw FatalError(path_ + " (PTT): " + (keyed ? "keying" : "dropping") + " " + name() +
                     " failed: " + std::strerror(e) + "; " + unplugged_advice(path_));
  }
  // Reached only on success, so a failed switch leaves the last known state.
  keyed_ = keyed;
}

std::optional<bool> RtsPttLine::read_keyed() {
  int bits = 0;
  if (calls_.get_modem_bits(fd_, &bits) != 0) {
    const int e = errno;
    throw FatalError(path_ + " (PTT): reading " + name() + " back failed: " + std::strerror(e) +
                     "; " + unplugged_advice(path_));
  }
  return ((bits & bit_) != 0) != active_low_;
}

void RtsPttLine::force_unkeyed() noexcept {
  drive(false);
  keyed_ = false;
}

std::optional<SignalSafeDrop> RtsPttLine::signal_safe_drop() const {
  // The same change as drive(false), as a bare ioctl request.
  return SignalSafeDrop{fd_, static_cast<unsigned long>(active_low_ ? TIOCMBIS : TIOCMBIC), bit_};
}

}  // namespace hell
