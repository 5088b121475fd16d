#include "core/screens.h"

#include <gtest/gtest.h>

#include "core/menu.h"
#include "testing/fake_edition.h"
#include "testing/sim_session.h"

namespace hell {
namespace {

std::string box(char left, int inner, char right) {
  return std::string(1, left) + std::string(static_cast<std::size_t>(inner), cp437::kHorizontal) +
         right;
}

class ScreensTest : public ::testing::Test {
 protected:
  ScreensTest() : session(fake), s(session.screen) {}
  Program& p() { return session.program; }
  void choose(const std::string& key, float speed, float shift) {
    p().state.last_key = key;
    p().state.speed = speed;
    p().state.shift = shift;
  }
  FakeEdition fake;
  SimSession session;
  Screen& s;
};

TEST_F(ScreensTest, TitleScreenOfEachEdition) {
  draw_title_screen(p());
  EXPECT_EQ(s.text(3, 10, 57), "ORRERY II - Sequential Multi-tone Hellschreiber by TILLER");
  EXPECT_EQ(s.text(5, 47, 13), " Test Version");
  EXPECT_EQ(s.text(22, 10, 11), "Test output");
  EXPECT_EQ(s.text(24, 10, 5), "Rev 0");
  EXPECT_EQ(s.text(24, 15, 66), std::string(66, ' '));

  fake.layout_value.title_row = 2;
  fake.notice_text = std::string(100, 'n');
  draw_title_screen(p());
  EXPECT_EQ(s.text(3, 10, 6), "      ");
  EXPECT_EQ(s.text(2, 10, 6), "ORRERY");
  // A long notice stays on its line.
  EXPECT_EQ(s.text(22, 10, 71), std::string(71, 'n'));
  EXPECT_EQ(s.text(23, 1, 5), "     ");
}

TEST_F(ScreensTest, SerialOperatingScreenOptionThree) {
  choose("3", 25, 2);
  draw_serial_operating_screen(p());
  EXPECT_EQ(s.text(25, 9, 58), "ESC = Menu   F2 = QBF    F3 = CQ    F4 = QRA    F5 = CW ID");
  EXPECT_EQ(s.text(21, 8, 61), box(cp437::kTopLeft, 59, cp437::kTopRight));
  EXPECT_EQ(s.text(23, 8, 61), box(cp437::kBottomLeft, 59, cp437::kBottomRight));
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

TEST_F(ScreensTest, SerialSpeedsThatDoNotFit) {
  choose("1", 8, 1);
  draw_serial_operating_screen(p());
  EXPECT_EQ(s.text(10, 32, 2), " 8");
  choose("1", 120, 3);
  draw_serial_operating_screen(p());
  EXPECT_EQ(s.text(10, 32, 4), "%120");
  EXPECT_EQ(s.text(11, 32, 2), "47");
  choose("1", 10, 0.5f);
  draw_serial_operating_screen(p());
  EXPECT_EQ(s.text(11, 18, 16), "Shift           ");
}

TEST_F(ScreensTest, SpeakerOperatingScreen) {
  fake.layout_value.non_print_line = {12, 4, "Non print px          ", 18, 24};
  p().state.settings.f6_text = "ABCDEFGHIJKLMNOPQR";
  p().state.settings.centre_frequency = 900;
  p().state.settings.fsk_offset = 1000;
  choose("6", 40, 20);
  const std::array<float, 7> tones = {840, 860, 880, 900, 920, 940, 812.5f};
  draw_speaker_operating_screen(p(), tones);
  EXPECT_EQ(s.text(25, 5, 76),
            "F1 = Clear  F2 = QBF  F3 = CQ  F4 = QRA  F5 = CW ID  F6 = ABCDEFGHIJKLMNOPQR");
  EXPECT_EQ(s.text(21, 4, 77), box(cp437::kTopLeft, 75, cp437::kTopRight));
  EXPECT_EQ(s.text(23, 4, 77), box(cp437::kBottomLeft, 75, cp437::kBottomRight));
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

TEST_F(ScreensTest, SpeakerHelpLineCutsALongF6Text) {
  p().state.settings.f6_text = std::string(30, 'x');
  draw_speaker_operating_screen(p(), {});
  EXPECT_EQ(s.text(25, 63, 18), std::string(18, 'x'));
  EXPECT_EQ(s.text(1, 1, 12), std::string(12, ' '));
}

TEST_F(ScreensTest, ShiftLabels) {
  struct Case {
    float shift;
    const char* label;
  };
  for (Case c :
       {Case{1, "10"}, Case{2, "22"}, Case{3, "47"}, Case{3.5f, "7"}, Case{4, ""}, Case{0.75f, ""},
        Case{0, ""}, Case{-3, ""}, Case{1e30f, ""}, Case{1.25f, "02"}, Case{1.24f, "10"}}) {
    EXPECT_EQ(serial_shift_label(c.shift), c.label) << c.shift;
  }
}

TEST_F(ScreensTest, ZonedMenuOfTheSerialExample) {
  const SpeedShift options[] = {{10, 1}, {15, 1}, {20, 2}, {25, 2}, {30, 3}, {40, 3}};
  for (int i = 1; i <= 6; ++i) write_zoned_option(s, i, options[i - 1]);
  EXPECT_EQ(s.text(8, 10, 21), " 1    10           10");
  EXPECT_EQ(s.cell(8, 11), '1');
  EXPECT_EQ(s.text(8, 16, 2), "10");
  EXPECT_EQ(s.text(8, 29, 2), "10");
  EXPECT_EQ(s.cell(13, 11), '6');
  EXPECT_EQ(s.text(13, 16, 2), "40");
  EXPECT_EQ(s.text(13, 29, 2), "47");
}

TEST_F(ScreensTest, ColumnedMenuSpeeds) {
  write_columned_option(s, 1, {8, 20});
  write_columned_option(s, 2, {120, 12.5f});
  EXPECT_EQ(s.text(8, 15, 18), " 1     8       20 ");
  EXPECT_EQ(s.cell(8, 21), ' ');
  EXPECT_EQ(s.cell(8, 22), '8');
  EXPECT_EQ(s.text(9, 21, 4), "%120");
  EXPECT_EQ(s.text(9, 29, 6), " 12.5 ");
}

TEST_F(ScreensTest, MenuLayout) {
  session.keys.type("x");
  draw_title_screen(p());
  EXPECT_THROW(run_speed_shift_menu(p()), ScriptDone);
  EXPECT_EQ(s.text(5, 10, 20), "Speed and Shift Menu");
  EXPECT_EQ(s.text(7, 10, 30), "No.   Px/sec       Shift/px Hz");
  EXPECT_EQ(s.text(15, 10, 10), " Q    Quit");
  EXPECT_EQ(s.text(17, 10, 15), "Choose option: ");
  EXPECT_EQ(s.text(3, 10, 6), "ORRERY");  // drawn over the title screen
  EXPECT_EQ(p().state.last_key, "x");
}

TEST_F(ScreensTest, MenuChoiceSetsSpeedShiftAndKey) {
  fake.settings.options[3] = {25, 2};
  p().state.settings = fake.settings;
  session.keys.type("94");
  run_speed_shift_menu(p());
  EXPECT_EQ(p().state.speed, 25.0f);
  EXPECT_EQ(p().state.shift, 2.0f);
  EXPECT_EQ(p().state.last_key, "4");
}

}  // namespace
}  // namespace hell
