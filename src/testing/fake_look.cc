/*
 * Passes drawing on to the serial screens; the frame is logged before it is drawn, while the
 * status adds no entry here.
 */
#include "testing/fake_look.h"

#include "serial/serial_screens.h"

namespace hell {

void FakeLook::write_menu_option(Screen& s, int i, const SpeedShift& option) const {
  write_serial_menu_option(s, i, option);
}

void FakeLook::draw_operating_frame(Program& p) {
  calls_.record(p, "D");
  draw_serial_operating_frame(p);
}

void FakeLook::draw_operating_status(Program& p) { draw_serial_operating_status(p); }

}  // namespace hell
