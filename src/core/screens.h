// The screens' shared steps: code page 437 box characters, positioned
// writes, boxes, the title screen and the parts of the operating screen that
// both editions draw alike. Each edition's own operating screen and menu
// lines live with the edition (serial/serial_screens.h,
// speaker/speaker_screens.h).
#ifndef HELL_CORE_SCREENS_H_
#define HELL_CORE_SCREENS_H_

#include <string_view>

#include "core/program.h"

namespace hell {

namespace cp437 {
inline constexpr char kTopLeft = static_cast<char>(218);
inline constexpr char kTopRight = static_cast<char>(191);
inline constexpr char kBottomLeft = static_cast<char>(192);
inline constexpr char kBottomRight = static_cast<char>(217);
inline constexpr char kHorizontal = static_cast<char>(196);
inline constexpr char kVertical = static_cast<char>(179);
inline constexpr char kFullBlock = static_cast<char>(219);
}  // namespace cp437

// The title both editions show: the title screen's, and hellspk's operating screen's.
inline constexpr std::string_view kTitle =
    "ORRERY II - Sequential Multi-tone Hellschreiber by TILLER";

void write_at(Screen& s, int row, int column, std::string_view text);
void write_line_at(Screen& s, int row, int column, std::string_view text);
// A box line: `left`, `inner` horizontal lines, `right`, from row, column.
void draw_box_line(Screen& s, int row, int column, char left, int inner, char right);

void draw_title_screen(Program& p);

// The box around the queue line on `row`: from row - 1 to row + 1, from
// `left`, `inner` columns inside.
void draw_queue_box(Screen& s, int row, int left, int inner);
// "Current settings:" on row 8 and the speed line on row 10, from `column`:
// "Speed  (k)    ##" with the option key k, and "px/sec" at `unit_column`.
void write_settings_heading(Program& p, int column, int unit_column);

}  // namespace hell

#endif  // HELL_CORE_SCREENS_H_
