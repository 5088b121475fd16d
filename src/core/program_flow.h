// The program's flow: start-up, the cycle of title screen, menu and
// operating screen, and the main loop that sends the text queue.
#ifndef HELL_CORE_PROGRAM_FLOW_H_
#define HELL_CORE_PROGRAM_FLOW_H_

#include "core/program.h"

namespace hell {

// Start-up, then the cycle until the operator quits: throws ProgramExit on Q
// (after Edition::finish), FatalError or Terminated otherwise. Never returns.
[[noreturn]] void run_program(Program& p);

// Start-up, once, in its order (Edition's start-up hooks between the steps).
void start_up(Program& p);
// Start-up's steps, exposed for tests.
void enable_trapping(Program& p);  // traps the edition's function keys
void load_settings(Program& p);    // p.state.settings from p.settings_path

// Clears the screen and draws the edition's operating screen: its frame,
// then the function keys are bound, then its status.
void draw_operating_screen(Program& p);
// Binds the edition's function keys and runs an event check, so that a key
// pressed before the binding is served at once.
void bind_function_keys(Program& p);

// One pass of the cycle and its main loop; returns when ESC ends the main
// loop. Exposed for tests.
void run_cycle(Program& p);

}  // namespace hell

#endif  // HELL_CORE_PROGRAM_FLOW_H_
