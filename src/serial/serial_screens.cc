/*
 * Writes hellser's operating screen and menu option lines at fixed rows and columns. The menu and
 * the status panel take the shift text from the same function, so both show the same label for an
 * option.
 */
#include "serial/serial_screens.h"

#include <cmath>
#include <string_view>

#include "core/keyboard_commands.h"
#include "core/number_format.h"
#include "core/screens.h"
#include "serial/serial_edition.h"

namespace hell {

std::string serial_shift_label(float shift) {
  static constexpr std::string_view kLabels = "102247";
  float position = std::nearbyint(2.0f * shift - 1.0f);
  // Shifts 1, 2 and 3 give positions 1, 3 and 5, hence "10", "22" and "47". The negated comparison
  // also catches NaN, and the upper bound keeps substr from throwing on a start past the end.
  if (!(position >= 1.0f) || position > static_cast<float>(kLabels.size())) return "";
  return std::string(kLabels.substr(static_cast<std::size_t>(position) - 1, 2));
}

void write_serial_menu_option(Screen& s, int i, const SpeedShift& option) {
  s.locate(7 + i, 10);
  s.write(format_plain(static_cast<float>(i)));
  s.next_zone();
  s.write(format_plain(option.speed));
  s.next_zone();
  s.write(serial_shift_label(option.shift));
}

void draw_serial_operating_frame(Program& p) {
  Screen& s = p.screen;
  write_at(s, 25, 9, "ESC = Menu   F2 = QBF    F3 = CQ    F4 = QRA    F5 = CW ID");
  draw_queue_box(s, kSerialLayout.queue_row.row, 8, 59);
  write_at(s, 19, 10, "Backspace = erase    ^F = Fast    ^N = Normal   ^S = SLOW");
}

void draw_serial_operating_status(Program& p) {
  Screen& s = p.screen;
  write_line_at(s, 3, 10, "ORRERY II - Multi-tone Hellschreiber by TILLER");
  write_settings_heading(p, 18, 40);
  write_at(s, 11, 18, "Shift         " + serial_shift_label(p.state.shift));
  write_at(s, 11, 40, "Hz");
  show_non_print(p);
}

}  // namespace hell
