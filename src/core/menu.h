// The Speed and Shift menu.
#ifndef HELL_CORE_MENU_H_
#define HELL_CORE_MENU_H_

#include "core/program.h"

namespace hell {

// Draws the menu over the title screen and waits for a key: an option 1..6
// sets speed, shift and last key and returns; Q or q throws ProgramExit.
void run_speed_shift_menu(Program& p);

// hellser's option line: number, speed and shift label in print zones.
void write_zoned_option(Screen& s, int i, const SpeedShift& option);
// hellspk's option line: number at 15, speed "##" at 21, shift at 29.
void write_columned_option(Screen& s, int i, const SpeedShift& option);

}  // namespace hell

#endif  // HELL_CORE_MENU_H_
