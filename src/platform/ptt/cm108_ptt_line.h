// PTT on a GPIO pin of a CM108-type USB sound interface (the C-Media CM108,
// CM119 and their kin in the all-in-one digital-mode interfaces), through
// its hidraw device: each change writes one HID output report of 5 bytes,
//   0x00 (report number), 0x00, GPIO data, GPIO direction, 0x00,
// with the pin's bit (1 << (GPIO - 1)) set in the direction byte and, when
// keyed, in the data byte. The chip cannot be read back; what can be asked
// is whether the interface is still there. The device is locked (flock,
// which holds for root too), so that two programs never key one interface.
//
// Not thread-safe: its owner serialises the calls.
#ifndef HELL_PLATFORM_PTT_CM108_PTT_LINE_H_
#define HELL_PLATFORM_PTT_CM108_PTT_LINE_H_

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ptt_line.h"
#include "core/ptt_wiring.h"

namespace hell {

// The system calls on hidraw devices; each returns what the call returns
// (-1 with errno set on failure).
class HidrawCalls {
 public:
  virtual ~HidrawCalls() = default;
  // The hidraw device paths present, in order (/dev/hidraw0, ...).
  virtual std::vector<std::string> devices() = 0;
  virtual int open(const std::string& path) = 0;  // read/write
  virtual int lock(int fd) = 0;                   // flock LOCK_EX | LOCK_NB: EWOULDBLOCK when held
  // HIDIOCGRAWINFO: the USB vendor and product ids.
  virtual int device_id(int fd, uint16_t* vendor, uint16_t* product) = 0;
  virtual ssize_t write(int fd, const void* data, std::size_t size) = 0;
  virtual int close(int fd) = 0;
};

HidrawCalls& system_hidraw_calls();

// Whether a USB id is that of a CM108-type interface with GPIO PTT.
bool is_cm108_type(uint16_t vendor, uint16_t product);

using Cm108Report = std::array<uint8_t, 5>;
// The report that sets GPIO `gpio` (1..8) high when keyed, low otherwise.
Cm108Report cm108_report(int gpio, bool keyed);

class Cm108PttLine : public PttLine {
 public:
  // `wiring` is of kind cm108. With no device named, takes the first hidraw
  // device with a CM108-type id. Throws FatalError naming the WIRING: none
  // found, permission denied (the plugdev group or a udev rule), in use by
  // another program, a failed write.
  Cm108PttLine(const PttWiring& wiring, HidrawCalls& calls);
  ~Cm108PttLine() override;  // unkeys and closes
  Cm108PttLine(const Cm108PttLine&) = delete;
  Cm108PttLine& operator=(const Cm108PttLine&) = delete;

  void set_keyed(bool keyed) override;
  void force_unkeyed() noexcept override;
  // Asks the interface for its ids: nullopt while it is there (the pin
  // cannot be read); throws FatalError once it is gone (unplugged).
  std::optional<bool> read_keyed() override;
  int guardian_descriptor() const override { return fd_; }
  const std::string& device() const { return device_; }

 private:
  int write_report(bool keyed) noexcept;

  PttWiring wiring_;
  HidrawCalls& calls_;
  std::string device_;
  int fd_ = -1;
};

}  // namespace hell

#endif  // HELL_PLATFORM_PTT_CM108_PTT_LINE_H_
