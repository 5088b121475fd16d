// Runs a program to its end and turns every way of ending into an exit status.
#ifndef HELL_CORE_APP_RUNNER_H_
#define HELL_CORE_APP_RUNNER_H_

#include <functional>
#include <ostream>

#include "core/program.h"

namespace hell {

struct RunHooks {
  // Puts the terminal back as it was; must be safe to call more than once.
  std::function<void()> restore_terminal;
  // Runs after the terminal is restored, before any message (e.g. stops
  // outputs, names the log file of the audio libraries).
  std::function<void()> after_restore;
};

// Runs run_program(p). On Q: status 0. On FatalError: unkeys, restores the
// terminal, writes "<name>: <message>" to `err`, status 1. On Terminated: the
// same, then raises the signal again; so too a FatalError once a termination
// signal has arrived (the call it cut short failed). Any other exception is
// treated as a FatalError.
int run_guarded(Program& p, const RunHooks& hooks, std::ostream& err);

}  // namespace hell

#endif  // HELL_CORE_APP_RUNNER_H_
