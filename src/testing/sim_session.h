// A whole program run in-process on the simulated platform: scripted keys,
// a virtual clock and the screen model. For tests of every edition.
#ifndef HELL_TESTING_SIM_SESSION_H_
#define HELL_TESTING_SIM_SESSION_H_

#include <optional>
#include <string>

#include "core/edition.h"
#include "core/keyboard.h"
#include "core/program.h"
#include "core/screen.h"
#include "testing/sim_key_input.h"
#include "testing/virtual_clock.h"

namespace hell {

class SimSession {
 public:
  // An edition in parts: a test's fakes, or a real edition's parts.
  SimSession(EditionLook& look, EditionSettings& settings, EditionTransmitter& transmitter)
      : keys(clock, [this] { return keyboard.reads(); }),
        keyboard(keys),
        program(look, settings, transmitter, screen, keyboard) {
    program.now = [this] { return clock.now(); };
  }
  // Anything that is all three: an Edition, a FakeEdition.
  template <class WholeEdition>
  explicit SimSession(WholeEdition& edition) : SimSession(edition, edition, edition) {}

  // Runs the program from its start until Q (returns the exit status) or
  // until the script has run out and the program waits (returns nothing).
  std::optional<int> run();
  // The same from the cycle on, with start-up already done.
  std::optional<int> run_cycles();

  VirtualClock clock;
  Screen screen;
  SimKeyInput keys;
  Keyboard keyboard;
  Program program;
};

// A run of the transmit watchdog: `limit` seconds, menu option `option`
// chosen, `count` E's typed, `key` typed at `key_time` (none when empty);
// then runs until the script has run out or Q.
std::optional<int> run_watchdog_script(SimSession& s, double limit, char option, int count,
                                       const std::string& key, double key_time);

}  // namespace hell

#endif  // HELL_TESTING_SIM_SESSION_H_
