// Push-to-talk on the RTS line of a real serial device (--ptt DEVICE), for a
// transmitter keyed that way while its audio comes from the sound card.
//
// The open asserts DTR and drops RTS at once; the line is set CLOCAL and
// keeps HUPCL, so the kernel drops RTS if the program dies. Nothing is
// written to the device. Single-threaded.
#ifndef HELL_PLATFORM_SERIAL_RTS_PTT_LINE_H_
#define HELL_PLATFORM_SERIAL_RTS_PTT_LINE_H_

#include <string>

#include "core/ptt_line.h"

namespace hell {

class SerialDeviceCalls;

class RtsPttLine : public PttLine {
 public:
  // Opens `path` (e.g. /dev/ttyUSB0); throws FatalError ("Device
  // unavailable", permission denied naming the dialout group, ...).
  explicit RtsPttLine(const std::string& path);
  RtsPttLine(const std::string& path, SerialDeviceCalls& calls);
  ~RtsPttLine() override;  // drops RTS and closes
  RtsPttLine(const RtsPttLine&) = delete;
  RtsPttLine& operator=(const RtsPttLine&) = delete;

  // Throws FatalError when RTS cannot be switched (the adapter was unplugged).
  void set_keyed(bool keyed) override;
  void force_unkeyed() noexcept override;
  bool keyed() const { return keyed_; }

 private:
  std::string path_;
  SerialDeviceCalls& calls_;
  int fd_ = -1;
  bool keyed_ = false;
};

}  // namespace hell

#endif  // HELL_PLATFORM_SERIAL_RTS_PTT_LINE_H_
