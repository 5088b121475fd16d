#include "platform/serial/rts_ptt_line.h"

#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <cstring>

#include "core/program_end.h"
#include "platform/serial/serial_device_linux.h"

namespace hell {

RtsPttLine::RtsPttLine(const std::string& path) : RtsPttLine(path, system_serial_calls()) {}

RtsPttLine::RtsPttLine(const std::string& path, SerialDeviceCalls& calls)
    : path_(path), calls_(calls) {
  fd_ = open_serial_device(calls_, path_, "PTT");
  termios t{};
  if (calls_.get_attributes(fd_, &t) == 0) {
    t.c_cflag |= CLOCAL | HUPCL;
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    if (calls_.set_attributes(fd_, &t) == 0) return;
  }
  const int e = errno;
  calls_.close(fd_);
  throw FatalError(path_ + " (PTT): setting up the line failed: " + std::strerror(e));
}

RtsPttLine::~RtsPttLine() {
  force_unkeyed();
  calls_.close(fd_);
}

void RtsPttLine::set_keyed(bool keyed) {
  const int r =
      keyed ? calls_.set_modem_bits(fd_, TIOCM_RTS) : calls_.clear_modem_bits(fd_, TIOCM_RTS);
  if (r != 0) {
    const int e = errno;
    throw FatalError(path_ + " (PTT): " + (keyed ? "keying" : "dropping") +
                     " RTS failed: " + std::strerror(e) + "; the adapter may have been unplugged");
  }
  keyed_ = keyed;
}

void RtsPttLine::force_unkeyed() noexcept {
  calls_.clear_modem_bits(fd_, TIOCM_RTS);
  keyed_ = false;
}

}  // namespace hell
