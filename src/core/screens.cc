/*
 * Draws the parts that the screens share onto the Screen held by the program. Almost everything
 * goes through write_at() and write_line_at(), which place the cursor first, so the drawing steps
 * don't depend on where an earlier one left it. The title screen starts from a cleared screen,
 * while the box and the settings heading are drawn over what is there.
 */
#include "core/screens.h"

#include "core/edition_look.h"
#include "core/number_format.h"

namespace hell {
namespace {

// From column 10 to column 80 inclusive: 80 - 10 + 1 = 71 cells. Longer text would wrap onto the
// next row.
constexpr int kNoticeWidth = Screen::kColumns - 10 + 1;

}  // namespace

void write_at(Screen& s, int row, int column, std::string_view text) {
  s.locate(row, column);
  s.write(text);
}

void write_line_at(Screen& s, int row, int column, std::string_view text) {
  s.locate(row, column);
  s.write_line(text);
}

// Takes inner + 2 columns. `inner` must not be negative, since the cast would turn it into a huge
// length.
void draw_box_line(Screen& s, int row, int column, char left, int inner, char right) {
  std::string line(1, left);
  line.append(static_cast<std::size_t>(inner), cp437::kHorizontal);
  line.push_back(right);
  write_at(s, row, column, line);
}

void draw_title_screen(Program& p) {
  const Layout& layout = p.look.layout();
  Screen& s = p.screen;
  s.clear();
  write_line_at(s, layout.title_row, 10, kTitle);
  write_line_at(s, 5, 47, layout.version_text);
  if (const std::string warning = p.look.warning(); !warning.empty()) {
    write_line_at(s, 21, 10, warning.substr(0, kNoticeWidth));
  }
  write_line_at(s, 22, 10, p.look.notice().substr(0, kNoticeWidth));
  write_at(s, 24, 10, layout.revision);
  if (!p.state.watchdog.warning().empty()) write_line_at(s, 20, 10, p.state.watchdog.warning());
  // Cleared once shown, so it appears on one title screen only; the warnings above are asked for
  // again at each drawing.
  if (!p.state.realtime_notice.empty()) {
    write_line_at(s, 19, 1, p.state.realtime_notice.substr(0, Screen::kColumns));
    p.state.realtime_notice.clear();
  }
}

void draw_queue_box(Screen& s, int row, int left, int inner) {
  draw_box_line(s, row - 1, left, cp437::kTopLeft, inner, cp437::kTopRight);
  draw_box_line(s, row + 1, left, cp437::kBottomLeft, inner, cp437::kBottomRight);
  write_at(s, row, left, std::string(1, cp437::kVertical));
  // The right side stands at left + inner + 1: with left 4 and inner 75 that is column 80. The
  // cells between the sides are left as they are.
  write_at(s, row, left + inner + 1, std::string(1, cp437::kVertical));
}

void write_settings_heading(Program& p, int column, int unit_column) {
  Screen& s = p.screen;
  write_line_at(s, 8, column, "Current settings:");
  // substr(0, 1) is valid on an empty key too and gives "()". The unit is placed by its own
  // column, so the width of the number doesn't move it.
  write_at(s, 10, column,
           "Speed  (" + p.state.last_key.substr(0, 1) + ")    " + format_two_digits(p.state.speed));
  write_at(s, 10, unit_column, "px/sec");
}

}  // namespace hell
