// A keying clock that moves only when the test says: a sleep jumps to its end.
#ifndef HELL_TESTING_STEP_KEYING_CLOCK_H_
#define HELL_TESTING_STEP_KEYING_CLOCK_H_

#include <algorithm>

#include "platform/ptt/keying_clock.h"

namespace hell {

struct StepKeyingClock : KeyingClock {
  explicit StepKeyingClock(double start = 0) : t(start) {}
  double now() override { return t; }
  void sleep_until(double when) override { t = std::max(t, when); }
  double t;  // s
};

}  // namespace hell

#endif  // HELL_TESTING_STEP_KEYING_CLOCK_H_
