/*
 * Checks the serial screens by reading text and character cells back from a screen fixture. Some
 * tests draw the whole operating screen after choosing an option, speed and shift; the others call
 * the label and menu-line functions directly.
 */
#include "serial/serial_screens.h"

#include <gtest/gtest.h>

#include "core/program_flow.h"
#include "core/screens.h"
#include "testing/screen_fixture.h"

namespace hell {
namespace {

using SerialScreensTest = ScreenFixture;

TEST_F(SerialScreensTest, SerialOperatingScreenOptionThree) {
  choose("3", 25, 2);
  draw_operating_screen(p());
  EXPECT_EQ(s.text(25, 9, 58), "ESC = Menu   F2 = QBF    F3 = CQ    F4 = QRA    F5 = CW ID");
  EXPECT_EQ(s.text(21, 8, 61), box(cp437::kTopLeft, 59, cp437::kTopRight));
  EXPECT_EQ(s.text(23, 8, 61), box(cp437::kBottomLeft, 59, cp437::kBottomRight));
  // 179 is the vertical line of code page 437. The sides stand in columns 8 and 68, leaving the 59
  // columns from 9 to 67 for the queue text.
  EXPECT_EQ(s.cell(22, 8), 179);
  EXPECT_EQ(s.cell(22, 68), 179);
  EXPECT_EQ(s.text(22, 9, 59), std::string(59, ' '));
  EXPECT_EQ(s.text(19, 10, 57), "Backspace = erase    ^F = Fast    ^N = Normal   ^S = SLOW");
  EXPECT_EQ(s.text(3, 10, 46), "ORRERY II - Multi-tone Hellschreiber by TILLER");
  EXPECT_EQ(s.text(8, 18, 17), "Current settings:");
  EXPECT_EQ(s.text(10, 18, 28), "Speed  (3)    25      px/sec");
  EXPECT_EQ(s.cell(10, 26), '3');
  EXPECT_EQ(s.text(11, 18, 24), "Shift         22      Hz");
  EXPECT_EQ(s.text(12, 18, 23), "Non print px  30      %");
}

TEST_F(SerialScreensTest, SerialSpeedsThatDoNotFit) {
  choose("1", 8, 1);
  draw_operating_screen(p());
  EXPECT_EQ(s.text(10, 32, 2), " 8");
  choose("1", 120, 3);
  draw_operating_screen(p());
  // A speed too wide for its field is shown in full behind a percent sign, not cut off.
  EXPECT_EQ(s.text(10, 32, 4), "%120");
  EXPECT_EQ(s.text(11, 32, 2), "47");
  // 2 x 0.5 - 1 is 0, before the first label position, so the field stays blank.
  choose("1", 10, 0.5f);
  draw_operating_screen(p());
  EXPECT_EQ(s.text(11, 18, 16), "Shift           ");
}

TEST_F(SerialScreensTest, ShiftLabels) {
  struct Case {
    float shift;
    const char* label;
  };
  // Halves round to even: 1.25 gives 1.5, hence position 2 and "02", while 0.75 gives 0.5, hence
  // position 0 and no label. Shift 4 gives 7, past the six characters.
  for (Case c :
       {Case{1, "10"}, Case{2, "22"}, Case{3, "47"}, Case{3.5f, "7"}, Case{4, ""}, Case{0.75f, ""},
        Case{0, ""}, Case{-3, ""}, Case{1e30f, ""}, Case{1.25f, "02"}, Case{1.24f, "10"}}) {
    EXPECT_EQ(serial_shift_label(c.shift), c.label) << c.shift;
  }
}

TEST_F(SerialScreensTest, ZonedMenuOfTheSerialExample) {
  const SpeedShift options[] = {{10, 1}, {15, 1}, {20, 2}, {25, 2}, {30, 3}, {40, 3}};
  for (int i = 1; i <= 6; ++i) write_serial_menu_option(s, i, options[i - 1]);
  // Numbers carry a leading space for the sign, so the speed's digits begin in column 16. The
  // label is plain text and starts right at its zone, column 29.
  EXPECT_EQ(s.text(8, 10, 21), " 1    10           10");
  EXPECT_EQ(s.cell(8, 11), '1');
  EXPECT_EQ(s.text(8, 16, 2), "10");
  EXPECT_EQ(s.text(8, 29, 2), "10");
  EXPECT_EQ(s.cell(13, 11), '6');
  EXPECT_EQ(s.text(13, 16, 2), "40");
  EXPECT_EQ(s.text(13, 29, 2), "47");
}

}  // namespace
}  // namespace hell
