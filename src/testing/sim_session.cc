/*
 * Drives the program in-process and turns the two exceptions that end a scripted run into an
 * optional exit status.
 */
#include "testing/sim_session.h"

#include "core/program_end.h"
#include "core/program_flow.h"

namespace hell {

std::optional<int> SimSession::run() {
  try {
    run_program(program);
  } catch (const ProgramExit& exit) {
    // Called just on exit; when the script runs out, the transmitter is left as it stood.
    program.transmitter.finish(program);
    return exit.status;
  } catch (const ScriptDone&) {
  }
  return std::nullopt;
}

std::optional<int> SimSession::run_cycles() {
  try {
    for (;;) run_cycle(program);
  } catch (const ProgramExit& exit) {
    program.transmitter.finish(program);
    return exit.status;
  } catch (const ScriptDone&) {
  }
  return std::nullopt;
}

std::optional<int> run_watchdog_script(SimSession& s, double limit, char option, int count,
                                       const std::string& key, double key_time) {
  s.program.state.watchdog = TxWatchdog(limit);
  // Option '1' with count 3 scripts "1EEE"; the timed key queues behind the last E.
  s.keys.type(std::string(1, option) + std::string(static_cast<std::size_t>(count), 'E'));
  if (!key.empty()) s.keys.key_at(key_time, key);
  return s.run();
}

}  // namespace hell
