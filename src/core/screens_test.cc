/*
 * Draws the shared screens and the speed and shift menu into the fixture's screen, then reads back
 * the cells at fixed rows and columns. The tests change the fixture's edition data, state or typed
 * keys first and draw afterwards, so each expectation shows where a piece of that data ends up.
 */
#include "core/screens.h"

#include <gtest/gtest.h>

#include "core/menu.h"
#include "testing/screen_fixture.h"

namespace hell {
namespace {

using ScreensTest = ScreenFixture;

TEST_F(ScreensTest, TitleScreenOfEachEdition) {
  draw_title_screen(p());
  EXPECT_EQ(s.text(3, 10, 57), "ORRERY II - Sequential Multi-tone Hellschreiber by TILLER");
  EXPECT_EQ(s.text(5, 47, 13), " Test Version");
  EXPECT_EQ(s.text(22, 10, 11), "Test output");
  EXPECT_EQ(s.text(24, 10, 5), "Rev 0");
  // Columns 15 to 80: nothing follows the revision on its row.
  EXPECT_EQ(s.text(24, 15, 66), std::string(66, ' '));

  // Drawn again over the first title screen: row 3 must come out blank, which shows that the
  // drawing clears before it writes.
  fake.layout_value.title_row = 2;
  fake.notice_text = std::string(100, 'n');
  draw_title_screen(p());
  EXPECT_EQ(s.text(3, 10, 6), "      ");
  EXPECT_EQ(s.text(2, 10, 6), "ORRERY");
  // A long notice stays on its line.
  EXPECT_EQ(s.text(22, 10, 71), std::string(71, 'n'));
  // The notice of 100 characters is cut to 71, so none of it wraps onto row 23.
  EXPECT_EQ(s.text(23, 1, 5), "     ");
  EXPECT_EQ(s.text(21, 10, 10), std::string(10, ' '));  // no warning, no line

  // The output's warning stands above the notice, on every title screen.
  fake.warning_text = "Warning: the port has no modem lines" + std::string(60, 'w');
  // Two passes, because the output's warning must not be used up by the first drawing.
  for (int pass = 0; pass < 2; ++pass) {
    draw_title_screen(p());
    EXPECT_EQ(s.text(21, 10, 36), "Warning: the port has no modem lines");
    // The warning is 36 + 60 = 96 characters long; its cut end reaches exactly column 80.
    EXPECT_EQ(s.text(21, 80, 1), "w");
    EXPECT_EQ(s.text(22, 10, 3), "nnn");
  }
}

TEST_F(ScreensTest, TheRealTimeNoticeIsShownOnceOnTheTitleScreen) {
  p().state.realtime_notice = "No real-time priority: join the audio group";
  draw_title_screen(p());
  EXPECT_EQ(s.text(19, 1, 43), "No real-time priority: join the audio group");
  draw_title_screen(p());
  EXPECT_EQ(s.text(19), std::string(80, ' ')) << "said once";
}

TEST_F(ScreensTest, QueueBoxAndSettingsHeading) {
  choose("4", 120, 2);
  draw_queue_box(s, 22, 4, 75);
  write_settings_heading(p(), 4, 24);
  // 77 cells are the 75 inside and the two corners.
  EXPECT_EQ(s.text(21, 4, 77), box(cp437::kTopLeft, 75, cp437::kTopRight));
  EXPECT_EQ(s.text(23, 4, 77), box(cp437::kBottomLeft, 75, cp437::kBottomRight));
  EXPECT_EQ(s.text(22, 4, 77), std::string(1, cp437::kVertical) + std::string(75, ' ') +
                                   std::string(1, cp437::kVertical));
  EXPECT_EQ(s.text(8, 4, 17), "Current settings:");
  // 120 has a digit too many for the two-digit field, and the expected text shows it whole behind
  // a "%". It ends at column 21, so "px/sec" still starts at column 24.
  EXPECT_EQ(s.text(10, 4, 26), "Speed  (4)    %120  px/sec");
}

TEST_F(ScreensTest, MenuLayout) {
  session.keys.type("x");
  draw_title_screen(p());
  // The one typed key, x, is no choice and doesn't end the menu, so the call ends in ScriptDone
  // instead of returning. The key is still kept as last_key, as checked below.
  EXPECT_THROW(run_speed_shift_menu(p()), ScriptDone);
  EXPECT_EQ(s.text(5, 10, 20), "Speed and Shift Menu");
  EXPECT_EQ(s.text(7, 10, 30), "No.   Px/sec       Shift/px Hz");
  EXPECT_EQ(s.text(15, 10, 10), " Q    Quit");
  EXPECT_EQ(s.text(17, 10, 15), "Choose option: ");
  EXPECT_EQ(s.text(3, 10, 6), "ORRERY");  // drawn over the title screen
  EXPECT_EQ(p().state.last_key, "x");
}

TEST_F(ScreensTest, MenuChoiceSetsSpeedShiftAndKey) {
  // Index 3 is the option that the key "4" picks, as the options count from 0 and the keys from 1.
  fake.settings.options[3] = {25, 2};
  p().state.settings = fake.settings;
  // The 9 comes first and must be passed over: the values and the key checked below are those of
  // the 4.
  session.keys.type("94");
  run_speed_shift_menu(p());
  EXPECT_EQ(p().state.speed, 25.0f);
  EXPECT_EQ(p().state.shift, 2.0f);
  EXPECT_EQ(p().state.last_key, "4");
}

}  // namespace
}  // namespace hell
