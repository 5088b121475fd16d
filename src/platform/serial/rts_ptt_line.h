// Push-to-talk on a modem line of a real serial device (--ptt DEVICE,
// rts:DEVICE, dtr:DEVICE, and -rts:/-dtr: for a line that keys when low).
//
// The open sets the PTT line unkeyed at once, and the other line as usual
// (DTR asserted, RTS dropped); Linux itself raises both for a moment on open,
// which nothing in user space prevents. The line is CLOCAL. An
// active-high line keeps HUPCL, so the kernel drops it if the program dies;
// an active-low line clears HUPCL, so that the close leaves it high
// (unkeyed) instead of keying the transmitter. The other modem line is left
// as the open set it. Nothing is written to the device. The line reads back
// with TIOCMGET, which fails (EIO) once the adapter is unplugged.
// Single-threaded; signal_safe_drop() gives the one ioctl that unkeys it
// from a handler.
#ifndef HELL_PLATFORM_SERIAL_RTS_PTT_LINE_H_
#define HELL_PLATFORM_SERIAL_RTS_PTT_LINE_H_

#include <string>

#include "core/ptt_line.h"

namespace hell {

class SerialDeviceCalls;

enum class ModemLine { kRts, kDtr };

class RtsPttLine : public PttLine {
 public:
  // Opens `path` (e.g. /dev/ttyUSB0); throws FatalError ("Device
  // unavailable", permission denied naming the dialout group, ...).
  explicit RtsPttLine(const std::string& path, ModemLine line = ModemLine::kRts,
                      bool active_low = false);
  RtsPttLine(const std::string& path, SerialDeviceCalls& calls, ModemLine line = ModemLine::kRts,
             bool active_low = false);
  ~RtsPttLine() override;  // unkeys and closes
  RtsPttLine(const RtsPttLine&) = delete;
  RtsPttLine& operator=(const RtsPttLine&) = delete;

  // Throws FatalError when the line cannot be switched (the adapter was unplugged).
  void set_keyed(bool keyed) override;
  void force_unkeyed() noexcept override;
  // Whether the line stands keyed, as the device reports it; throws
  // FatalError when the device does not answer (the adapter was unplugged).
  std::optional<bool> read_keyed() override;
  std::optional<SignalSafeDrop> signal_safe_drop() const override;
  int guardian_descriptor() const override { return fd_; }
  bool keyed() const { return keyed_; }

 private:
  // Sets the modem bit so that the transmitter is keyed or not; the ioctl's result.
  int drive(bool keyed) noexcept;
  std::string name() const;

  std::string path_;
  SerialDeviceCalls& calls_;
  int bit_;
  bool active_low_;
  int fd_ = -1;
  bool keyed_ = false;
};

}  // namespace hell

#endif  // HELL_PLATFORM_SERIAL_RTS_PTT_LINE_H_
