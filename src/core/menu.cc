/*
 * Draws the menu once, then loops on its prompt until a key picks an option or quits; a key that
 * does neither brings back the prompt alone.
 */
#include "core/menu.h"

#include "core/edition_look.h"
#include "core/program_end.h"
#include "core/screens.h"

namespace hell {

void run_speed_shift_menu(Program& p) {
  const Layout& layout = p.look.layout();
  Screen& s = p.screen;
  const int c = layout.menu_column;
  write_line_at(s, 5, c, "Speed and Shift Menu");
  write_line_at(s, 7, c, layout.menu_header);
  for (int i = 1; i <= 6; ++i) {
    p.look.write_menu_option(s, i, p.state.settings.options[static_cast<std::size_t>(i - 1)]);
  }
  write_line_at(s, 15, c, " Q    Quit");
  for (;;) {
    write_line_at(s, 17, c, "Choose option: ");
    p.keyboard.check_events();
    std::string key = p.keyboard.read_blocking();
    // Kept for every key read, also one the menu then ignores.
    p.state.last_key = key;
    p.keyboard.check_events();
    if (key.size() == 1 && key[0] >= '1' && key[0] <= '6') {
      const SpeedShift& option = p.state.settings.options[static_cast<std::size_t>(key[0] - '1')];
      p.state.speed = option.speed;
      p.state.shift = option.shift;
      return;
    }
    if (key == "Q" || key == "q") throw ProgramExit{0};
  }
}

}  // namespace hell
