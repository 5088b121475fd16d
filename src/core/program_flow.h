// The program's flow: start-up, the cycle of title screen, menu and
// operating screen, and the main loop that sends the text queue.
#ifndef HELL_CORE_PROGRAM_FLOW_H_
#define HELL_CORE_PROGRAM_FLOW_H_

#include "core/program.h"

namespace hell {

// Start-up, then the cycle until the operator quits: throws ProgramExit on Q
// (after Edition::finish), FatalError or Terminated otherwise. Never returns.
[[noreturn]] void run_program(Program& p);

// Start-up steps the edition calls in its own order.
void enable_trapping(Program& p);  // traps the edition's function keys
void load_settings(Program& p);    // p.state.settings from p.settings_path

// Binds the edition's function keys and runs an event check, so that a key
// pressed before the binding is served at once. Called by the operating
// screen at its marked step.
void bind_function_keys(Program& p);

// One pass of the cycle and its main loop; returns when ESC ends the main
// loop. Exposed for tests.
void run_cycle(Program& p);

}  // namespace hell

#endif  // HELL_CORE_PROGRAM_FLOW_H_
