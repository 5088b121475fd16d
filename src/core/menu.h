// The Speed and Shift menu.
#ifndef HELL_CORE_MENU_H_
#define HELL_CORE_MENU_H_

#include "core/program.h"

namespace hell {

// Draws the menu over the title screen, each option line by the edition
// (EditionLook::write_menu_option), and waits for a key: an option 1..6 sets
// speed, shift and last key and returns; Q or q throws ProgramExit.
void run_speed_shift_menu(Program& p);

}  // namespace hell

#endif  // HELL_CORE_MENU_H_
