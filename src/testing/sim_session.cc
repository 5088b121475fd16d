#include "testing/sim_session.h"

#include "core/program_end.h"
#include "core/program_flow.h"

namespace hell {

std::optional<int> SimSession::run() {
  try {
    run_program(program);
  } catch (const ProgramExit& exit) {
    program.edition.finish(program);
    return exit.status;
  } catch (const ScriptDone&) {
  }
  return std::nullopt;
}

std::optional<int> SimSession::run_cycles() {
  try {
    for (;;) run_cycle(program);
  } catch (const ProgramExit& exit) {
    program.edition.finish(program);
    return exit.status;
  } catch (const ScriptDone&) {
  }
  return std::nullopt;
}

}  // namespace hell
