/*
 * Checks the operating screen and the menu lines by reading characters back from the screen at
 * fixed rows and columns. The fixture's draw() runs frame and status in turn on a cleared screen,
 * and the menu test calls the option writer directly. Expected strings include the blanks around
 * numbers, so a shift of one column fails.
 */
#include "speaker/speaker_screens.h"

#include <gtest/gtest.h>

#include "core/screens.h"
#include "testing/screen_fixture.h"

namespace hell {
namespace {

class SpeakerScreensTest : public ScreenFixture {
 protected:
  // Clearing first keeps text from an earlier draw out of the cells that are read back.
  void draw(const std::array<float, 7>& tones) {
    s.clear();
    draw_speaker_operating_frame(p());
    draw_speaker_operating_status(p(), tones);
  }
};

TEST_F(SpeakerScreensTest, SpeakerOperatingScreen) {
  // Row 12 with the label at column 4, the value at 18 and the unit at 24, as the "Non print px"
  // check below expects.
  fake.layout_value.non_print_row = {12, 4, "Non print px          ", 18, 24};
  // Exactly 18 letters, which end at column 80 without a cut.
  p().state.settings.f6_text = "ABCDEFGHIJKLMNOPQR";
  p().state.settings.centre_frequency = 900;
  p().state.settings.fsk_offset = 1000;
  choose("6", 40, 20);
  // The last tone leaves the steps of 20 Hz: 812.5 shows that the panel keeps a fraction.
  const std::array<float, 7> tones = {840, 860, 880, 900, 920, 940, 812.5f};
  draw(tones);
  EXPECT_EQ(s.text(25, 5, 76),
            "F1 = Clear  F2 = QBF  F3 = CQ  F4 = QRA  F5 = CW ID  F6 = ABCDEFGHIJKLMNOPQR");
  EXPECT_EQ(s.text(21, 4, 77), box(cp437::kTopLeft, 75, cp437::kTopRight));
  EXPECT_EQ(s.text(23, 4, 77), box(cp437::kBottomLeft, 75, cp437::kBottomRight));
  // 179 is the single vertical line of code page 437.
  EXPECT_EQ(s.cell(22, 4), 179);
  EXPECT_EQ(s.cell(22, 80), 179);
  EXPECT_EQ(s.text(19, 5, 69),
            "ESC = Menu  Backspace = erase    ^F = Fast    ^N = Normal   ^S = SLOW");
  EXPECT_EQ(s.text(7, 33, 48), box(cp437::kTopLeft, 46, cp437::kTopRight));
  EXPECT_EQ(s.text(15, 33, 48), box(cp437::kBottomLeft, 46, cp437::kBottomRight));
  for (int row = 8; row <= 14; ++row) {
    EXPECT_EQ(s.cell(row, 33), 179);
    EXPECT_EQ(s.cell(row, 80), 179);
  }
  EXPECT_EQ(s.text(2, 4, 57), "ORRERY II - Sequential Multi-tone Hellschreiber by TILLER");
  EXPECT_EQ(s.text(8, 4, 17), "Current settings:");
  EXPECT_EQ(s.text(10, 4, 26), "Speed  (6)    40    px/sec");
  EXPECT_EQ(s.text(11, 4, 22), "Shift         20    Hz");
  EXPECT_EQ(s.cell(11, 17), ' ');
  EXPECT_EQ(s.text(11, 18, 2), "20");
  EXPECT_EQ(s.cell(11, 20), ' ');
  EXPECT_EQ(s.text(12, 4, 21), "Non print px  30    %");
  EXPECT_EQ(s.text(13, 4, 22), "Centre Freq   900   Hz");
  EXPECT_EQ(s.text(14, 4, 22), "FSK Offset    1000  Hz");
  EXPECT_EQ(s.text(14, 34, 5), " 840 ");
  EXPECT_EQ(s.text(11, 34, 5), " 900 ");
  EXPECT_EQ(s.text(8, 34, 7), " 812.5 ");
}

TEST_F(SpeakerScreensTest, SpeakerHelpLineCutsALongF6Text) {
  p().state.settings.f6_text = std::string(30, 'x');
  draw({});
  EXPECT_EQ(s.text(25, 63, 18), std::string(18, 'x'));
  // Of the 30 characters 12 are cut; a blank start of row 1 shows that they did not turn up there.
  EXPECT_EQ(s.text(1, 1, 12), std::string(12, ' '));
}

TEST_F(SpeakerScreensTest, ColumnedMenuSpeeds) {
  write_speaker_menu_option(s, 1, {8, 20});
  write_speaker_menu_option(s, 2, {120, 12.5f});
  EXPECT_EQ(s.text(8, 15, 18), " 1     8       20 ");
  EXPECT_EQ(s.cell(8, 21), ' ');
  EXPECT_EQ(s.cell(8, 22), '8');
  EXPECT_EQ(s.text(9, 21, 4), "%120");
  EXPECT_EQ(s.text(9, 29, 6), " 12.5 ");
}

}  // namespace
}  // namespace hell
