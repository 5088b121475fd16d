/*
 * Draws the parts of the operating screen and menu that belong to the speaker program, with rows
 * and columns counted from 1. The fixed frame and the changing status are separate calls, and each
 * draws its own half of the tone panel. The tones arrive ready in the caller's table, so no
 * frequency is worked out here.
 */
#include "speaker/speaker_screens.h"

#include <cstddef>
#include <string>

#include "core/keyboard_commands.h"
#include "core/number_format.h"
#include "core/screens.h"
#include "speaker/speaker_edition.h"

namespace hell {
namespace {

constexpr std::size_t kHelpLineF6Room = 18;  // columns 63..80

}  // namespace

void write_speaker_menu_option(Screen& s, int i, const SpeedShift& option) {
  write_at(s, 7 + i, 15, format_plain(static_cast<float>(i)));
  // A speed of three digits overflows the two-digit field: 120 comes out as "%120", still clear of
  // the shift at column 29.
  write_at(s, 7 + i, 21, format_two_digits(option.speed));
  write_at(s, 7 + i, 29, format_plain(option.shift));
}

void draw_speaker_operating_frame(Program& p) {
  Screen& s = p.screen;
  // The fixed text fills columns 5 to 62, so an F6 text over 18 characters would run past column
  // 80.
  write_at(s, 25, 5,
           "F1 = Clear  F2 = QBF  F3 = CQ  F4 = QRA  F5 = CW ID  F6 = " +
               p.state.settings.f6_text.substr(0, kHelpLineF6Room));
  draw_queue_box(s, kSpeakerLayout.queue_row.row, 4, 75);
  write_at(s, 19, 5, "ESC = Menu  Backspace = erase    ^F = Fast    ^N = Normal   ^S = SLOW");
  draw_tone_panel_frame(s);
}

void draw_speaker_operating_status(Program& p, const ToneTable& frequencies) {
  Screen& s = p.screen;
  const Settings& settings = p.state.settings;
  write_line_at(s, 2, 4, kTitle);
  write_settings_heading(p, 4, 24);
  // Labels here are padded to 13 characters, which puts the values at column 17 and their first
  // digits at 18.
  write_at(s, 11, 4, "Shift        " + format_plain(p.state.shift));
  write_at(s, 11, 24, "Hz");
  show_non_print(p);
  write_at(s, 13, 4, "Centre Freq  " + format_plain(settings.centre_frequency));
  write_line_at(s, 13, 24, "Hz");
  write_at(s, 14, 4, "FSK Offset   " + format_plain(settings.fsk_offset));
  write_line_at(s, 14, 24, "Hz");
  draw_tone_panel_values(s, frequencies);
}

void draw_tone_panel_frame(Screen& s) {
  draw_box_line(s, 7, 33, cp437::kTopLeft, 46, cp437::kTopRight);
  draw_box_line(s, 15, 33, cp437::kBottomLeft, 46, cp437::kBottomRight);
  for (int row = 8; row <= 14; ++row) {
    write_at(s, row, 33, std::string(1, cp437::kVertical));
    write_at(s, row, 80, std::string(1, cp437::kVertical));
  }
}

void draw_tone_panel_values(Screen& s, const ToneTable& frequencies) {
  // Pixel row 1 lands on screen row 14 and pixel row 7 on row 8, so the panel reads from the
  // bottom up.
  for (int r = 1; r <= kPixelRows; ++r) write_at(s, 15 - r, 34, format_plain(frequencies[r - 1]));
}

}  // namespace hell
