/*
 * Runs the program and turns the exception that ends it into a clean-up, a message and an exit
 * status or a signal. For each exception it handles, the transmitter is unkeyed before the
 * terminal is restored, and messages are written only after both. A quit also lets the transmitter
 * finish first.
 */
#include "core/app_runner.h"

#include <cstring>

#include "core/edition_look.h"
#include "core/edition_transmitter.h"
#include "core/program_end.h"
#include "core/program_flow.h"
#include "core/termination.h"

namespace hell {
namespace {

// Unkeying comes first, so that a hook that is slow or throws cannot keep the transmitter keyed.
// Either hook may be empty, and calling an empty std::function would throw.
void wind_down(Program& p, const RunHooks& hooks) {
  p.transmitter.emergency_unkey();
  if (hooks.restore_terminal) hooks.restore_terminal();
  if (hooks.after_restore) hooks.after_restore();
}

int fail(Program& p, const RunHooks& hooks, std::ostream& err, const std::string& message) {
  wind_down(p, hooks);
  err << p.look.layout().name << ": " << message << "\n";
  return 1;
}

[[noreturn]] void end_by_signal(Program& p, const RunHooks& hooks, std::ostream& err, int signal) {
  wind_down(p, hooks);
  err << p.look.layout().name << ": stopped by signal " << signal << " (" << strsignal(signal)
      << "); the transmitter is unkeyed\n";
  // The signal ends the process without flushing streams, so buffered text would be lost.
  err.flush();
  reraise(signal);
}

}  // namespace

int run_guarded(Program& p, const RunHooks& hooks, std::ostream& err) {
  try {
    // The inner try lets an exception from finish() or a hook reach the handlers below; a catch
    // beside them would not pass it on.
    try {
      run_program(p);
    } catch (const ProgramExit& exit) {
      p.transmitter.finish(p);
      wind_down(p, hooks);
      if (const std::size_t left = p.state.queue.size(); left > 0) {
        err << p.look.layout().name << ": " << left
            << (left == 1 ? " character was" : " characters were") << " still queued, not sent\n";
      }
      return exit.status;
    }
  } catch (const FatalError& e) {
    // A call that the signal cut short (an open, a wait) fails with EINTR:
    // the signal is how the run ended.
    if (const int signal = termination_signal(); signal != 0) end_by_signal(p, hooks, err, signal);
    return fail(p, hooks, err, e.what());
  } catch (const Terminated& t) {
    end_by_signal(p, hooks, err, t.signal);
  } catch (const std::exception& e) {
    return fail(p, hooks, err, std::string("internal error: ") + e.what());
  }
  return 1;
}

}  // namespace hell
