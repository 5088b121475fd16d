#include "core/screens.h"

#include <cmath>

#include "core/edition.h"
#include "core/keyboard_commands.h"
#include "core/number_format.h"
#include "core/program_flow.h"

namespace hell {
namespace {

constexpr std::string_view kTitle = "ORRERY II - Sequential Multi-tone Hellschreiber by TILLER";
constexpr std::size_t kHelpLineF6Room = 18;  // columns 63..80
constexpr int kNoticeWidth = Screen::kColumns - 10 + 1;

void draw_queue_box(Screen& s, int left, int inner) {
  draw_box_line(s, 21, left, cp437::kTopLeft, inner, cp437::kTopRight);
  draw_box_line(s, 23, left, cp437::kBottomLeft, inner, cp437::kBottomRight);
  write_at(s, 22, left, std::string(1, cp437::kVertical));
  write_at(s, 22, left + inner + 1, std::string(1, cp437::kVertical));
}

std::string option_key(const Program& p) { return p.state.last_key.substr(0, 1); }

}  // namespace

void write_at(Screen& s, int row, int column, std::string_view text) {
  s.locate(row, column);
  s.write(text);
}

void write_line_at(Screen& s, int row, int column, std::string_view text) {
  s.locate(row, column);
  s.write_line(text);
}

void draw_box_line(Screen& s, int row, int column, char left, int inner, char right) {
  std::string line(1, left);
  line.append(static_cast<std::size_t>(inner), cp437::kHorizontal);
  line.push_back(right);
  write_at(s, row, column, line);
}

std::string serial_shift_label(float shift) {
  static constexpr std::string_view kLabels = "102247";
  float position = std::nearbyint(2.0f * shift - 1.0f);
  if (!(position >= 1.0f) || position > static_cast<float>(kLabels.size())) return "";
  return std::string(kLabels.substr(static_cast<std::size_t>(position) - 1, 2));
}

void draw_title_screen(Program& p) {
  const Layout& layout = p.edition.layout();
  Screen& s = p.screen;
  s.clear();
  write_line_at(s, layout.title_row, 10, kTitle);
  write_line_at(s, 5, 47, layout.version_text);
  write_line_at(s, 22, 10, p.edition.notice().substr(0, kNoticeWidth));
  write_at(s, 24, 10, layout.revision);
}

void draw_serial_operating_screen(Program& p) {
  Screen& s = p.screen;
  s.clear();
  write_at(s, 25, 9, "ESC = Menu   F2 = QBF    F3 = CQ    F4 = QRA    F5 = CW ID");
  draw_queue_box(s, 8, 59);
  write_at(s, 19, 10, "Backspace = erase    ^F = Fast    ^N = Normal   ^S = SLOW");
  bind_function_keys(p);
  write_line_at(s, 3, 10, "ORRERY II - Multi-tone Hellschreiber by TILLER");
  write_line_at(s, 8, 18, "Current settings:");
  write_at(s, 10, 18, "Speed  (" + option_key(p) + ")    " + format_two_digits(p.state.speed));
  write_at(s, 10, 40, "px/sec");
  write_at(s, 11, 18, "Shift         " + serial_shift_label(p.state.shift));
  write_at(s, 11, 40, "Hz");
  show_non_print(p);
}

void draw_speaker_operating_screen(Program& p, const std::array<float, 7>& frequencies) {
  Screen& s = p.screen;
  const Settings& settings = p.state.settings;
  s.clear();
  write_at(s, 25, 5,
           "F1 = Clear  F2 = QBF  F3 = CQ  F4 = QRA  F5 = CW ID  F6 = " +
               settings.f6_text.substr(0, kHelpLineF6Room));
  draw_queue_box(s, 4, 75);
  write_at(s, 19, 5, "ESC = Menu  Backspace = erase    ^F = Fast    ^N = Normal   ^S = SLOW");
  draw_tone_panel_frame(s);
  bind_function_keys(p);
  write_line_at(s, 2, 4, kTitle);
  write_line_at(s, 8, 4, "Current settings:");
  write_at(s, 10, 4, "Speed  (" + option_key(p) + ")    " + format_two_digits(p.state.speed));
  write_at(s, 10, 24, "px/sec");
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

void draw_tone_panel_values(Screen& s, const std::array<float, 7>& frequencies) {
  for (int r = 1; r <= 7; ++r) write_at(s, 15 - r, 34, format_plain(frequencies[r - 1]));
}

}  // namespace hell
