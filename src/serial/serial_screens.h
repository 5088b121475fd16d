// hellser's own screen content: the operating screen, the menu's option
// lines and the shift label both of them show.
#ifndef HELL_SERIAL_SERIAL_SCREENS_H_
#define HELL_SERIAL_SERIAL_SCREENS_H_

#include <string>

#include "core/program.h"
#include "core/settings.h"

namespace hell {

// The operating screen of hellser on a cleared screen: the frame (help
// line, queue box), drawn before the function keys are bound, and the
// status panel after.
void draw_serial_operating_frame(Program& p);
void draw_serial_operating_status(Program& p);

// The menu's option line i (row 7 + i): number, speed and shift label in
// print zones.
void write_serial_menu_option(Screen& s, int i, const SpeedShift& option);

// The shift label: two characters of "102247" from 2 x shift - 1 (rounded
// half to even); blank when that position has no label.
std::string serial_shift_label(float shift);

}  // namespace hell

#endif  // HELL_SERIAL_SERIAL_SCREENS_H_
