// The keying host's clock on a VirtualClock, for whole sessions on simulated
// time: a sleep (the --ptt-lead) advances the session's clock.
#ifndef HELL_TESTING_VIRTUAL_KEYING_CLOCK_H_
#define HELL_TESTING_VIRTUAL_KEYING_CLOCK_H_

#include "platform/ptt/keying_serial_line.h"
#include "testing/virtual_clock.h"

namespace hell {

class VirtualKeyingClock : public KeyingClock {
 public:
  explicit VirtualKeyingClock(VirtualClock& clock) : clock_(clock) {}
  double now() override { return clock_.now(); }
  void sleep_until(double when) override { clock_.advance_to(when); }

 private:
  VirtualClock& clock_;
};

}  // namespace hell

#endif  // HELL_TESTING_VIRTUAL_KEYING_CLOCK_H_
