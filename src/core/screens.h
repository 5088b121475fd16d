// The title screen, the operating screens and their boxes.
#ifndef HELL_CORE_SCREENS_H_
#define HELL_CORE_SCREENS_H_

#include <array>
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

void write_at(Screen& s, int row, int column, std::string_view text);
void write_line_at(Screen& s, int row, int column, std::string_view text);
// A box line: `left`, `inner` horizontal lines, `right`, from row, column.
void draw_box_line(Screen& s, int row, int column, char left, int inner, char right);

void draw_title_screen(Program& p);

// The operating screen of hellser; binds the function keys at its step.
void draw_serial_operating_screen(Program& p);
// The operating screen of hellspk, with the tone panel of `frequencies`
// (pixel rows 1..7, Hz); binds the function keys between the tone panel's
// frame and its values.
void draw_speaker_operating_screen(Program& p, const std::array<float, 7>& frequencies);
// The tone panel's frame and its values; draw_speaker_operating_screen draws both.
void draw_tone_panel_frame(Screen& s);
void draw_tone_panel_values(Screen& s, const std::array<float, 7>& frequencies);

// hellser's shift label: two characters of "102247" from 2 x shift - 1
// (rounded half to even); blank when that position has no label.
std::string serial_shift_label(float shift);

}  // namespace hell

#endif  // HELL_CORE_SCREENS_H_
