// PTT on a GPIO line through libgpiod (--ptt gpio:CHIP:LINE, -gpio: for a
// line that keys when low), e.g. a Raspberry Pi's header pin driving a
// transistor. The line is requested as an output, unkeyed, for the whole
// run; the kernel frees it if the program dies, and the line then keeps its
// last value, so the program unkeys it on every way out it sees.
//
// Not thread-safe: its owner serialises the calls.
#ifndef HELL_PLATFORM_PTT_GPIO_PTT_LINE_H_
#define HELL_PLATFORM_PTT_GPIO_PTT_LINE_H_

#include <string>

#include "core/ptt_line.h"
#include "core/ptt_wiring.h"

namespace hell {

// The libgpiod calls; values are the physical levels (1 high, 0 low).
class GpioCalls {
 public:
  // A handle: a requested line and its chip, each implementation's own.
  struct Line {
    virtual ~Line() = default;
  };

  virtual ~GpioCalls() = default;
  // Opens `chip` (a name, a path or a number), requests `offset` as an
  // output at `value` for `consumer`; nullptr with errno set on failure. The
  // system's calls open libgpiod on the first call, and throw FatalError
  // saying which package to install when it cannot be opened.
  virtual Line* request_output(const std::string& chip, int offset, const std::string& consumer,
                               int value) = 0;
  virtual int set_value(Line* line, int value) = 0;  // 0, or -1 with errno set
  virtual int get_value(Line* line) = 0;             // 0 or 1, or -1 with errno set
  virtual void release(Line* line) noexcept = 0;     // frees the line, closes the chip
  // The descriptor of the kernel's request for `line` (GPIO_GET_LINEHANDLE),
  // for the guardian process to inherit; -1 when there is none.
  virtual int request_descriptor(Line* line) = 0;
  // On such a descriptor, in the guardian: the GPIOHANDLE ioctls that set and
  // get the line's level (0 or 1), -1 with errno set on failure.
  virtual int set_request_value(int fd, int value) = 0;
  virtual int get_request_value(int fd) = 0;
};

GpioCalls& system_gpio_calls();

class GpioPttLine : public PttLine {
 public:
  // `wiring` is of kind gpio. Throws FatalError naming the WIRING: no such chip
  // or line, permission denied (the gpio group), the line in use.
  GpioPttLine(const PttWiring& wiring, GpioCalls& calls, const std::string& consumer);
  ~GpioPttLine() override;  // unkeys and frees the line
  GpioPttLine(const GpioPttLine&) = delete;
  GpioPttLine& operator=(const GpioPttLine&) = delete;

  void set_keyed(bool keyed) override;
  void force_unkeyed() noexcept override;
  std::optional<bool> read_keyed() override;
  int guardian_descriptor() const override;

 private:
  int level(bool keyed) const { return keyed != wiring_.active_low ? 1 : 0; }

  PttWiring wiring_;
  GpioCalls& calls_;
  GpioCalls::Line* line_ = nullptr;
};

}  // namespace hell

#endif  // HELL_PLATFORM_PTT_GPIO_PTT_LINE_H_
