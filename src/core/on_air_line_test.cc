/*
 * Drives the on-air line with a fake edition and a simulated session, and reads the result back
 * from row 24 of the screen. A test sets the keying, the label or the program's state, then has
 * the line drawn or refreshed. show_on_air_line() comes first, as it sets the column, and
 * refresh_on_air_line() does nothing while that is 0.
 */
#include "core/on_air_line.h"

#include <gtest/gtest.h>

#include "core/program_flow.h"
#include "core/screens.h"
#include "testing/fake_edition.h"
#include "testing/sim_session.h"

namespace hell {
namespace {

class OnAirLineTest : public ::testing::Test {
 protected:
  OnAirLineTest() : session(fake) { fake.notice_text = "Port /dev/ttyUSB0"; }
  Program& p() { return session.program; }
  std::string line(int column = 1) { return session.screen.text(kOnAirRow, column); }

  // Declared before the session, which is constructed with it: members are initialised in the
  // order of their declaration.
  FakeEdition fake;
  SimSession session;
};

TEST_F(OnAirLineTest, FollowsTheTransmitterNotTheQueue) {
  show_on_air_line(p(), kOnAirOperatingColumn);
  // Six cells for the absent sign, two blanks and the count in five put the 0 in column 13. The
  // label starts after 22 cells and takes 17, which leaves 41 blanks of the 80.
  EXPECT_EQ(line(), "            0 queued  Port /dev/ttyUSB0" + std::string(41, ' '));
  fake.keyed = true;
  refresh_on_air_line(p());
  EXPECT_EQ(line().substr(0, 20), "ON AIR      0 queued");
  p().state.queue.append("ABC");
  refresh_on_air_line(p());
  EXPECT_EQ(line().substr(0, 20), "ON AIR      3 queued");
  // Emptying the queue changes the count alone; the sign follows the transmitter's answer, which
  // is still keyed.
  p().state.queue.clear();
  refresh_on_air_line(p());
  EXPECT_EQ(line().substr(0, 6), "ON AIR") << "the queue is empty, the sound still plays";
  fake.keyed = false;
  refresh_on_air_line(p());
  EXPECT_EQ(line().substr(0, 6), "      ");
}

TEST_F(OnAirLineTest, CountsDownTheTxWatchdogsLastMinute) {
  p().state.watchdog = TxWatchdog(360);
  p().state.watchdog.keyed(session.clock.now());
  fake.keyed = true;
  // 61 s of the 360 are left, so no countdown shows yet.
  session.clock.advance(299);
  show_on_air_line(p(), kOnAirOperatingColumn);
  EXPECT_EQ(line().substr(0, 39), "ON AIR      0 queued  Port /dev/ttyUSB0");
  // Now 317.5 s have passed and 42.5 are left, shown as 43. The line is drawn anew because a
  // refresh would pass over a change of the countdown alone until its next look at the details.
  session.clock.advance(18.5);
  show_on_air_line(p(), kOnAirOperatingColumn);
  EXPECT_EQ(line().substr(0, 55), "ON AIR      0 queued  Tx off in 43 s  Port /dev/ttyUSB0");
}

// The line fits the 41 columns right of the title screen's revision as
// well as the operating screen's 80: the output's label gives way at a
// word, never cut inside one; the level shows below 0 dB.
TEST_F(OnAirLineTest, FitsEveryScreenCuttingTheLabelAtAWord) {
  // 56 characters long. From column 40 the line has 41 cells and the label gets 19 of them, enough
  // for "No sound device:"; "-12.5 dB" and its two blanks leave 9, enough for "No sound". At -6 dB
  // the full line leaves 51, and the cut would fall inside the brackets, so they go whole.
  fake.notice_text = "No sound device: writing hellspk.wav (pauses cut to 1 s)";
  struct Case {
    int column;
    float level_db;
    std::string starts;
  };
  for (const Case& c :
       {Case{kOnAirOperatingColumn, 0,
             "            0 queued  No sound device: writing hellspk.wav (pauses cut to 1 s) "},
        Case{kOnAirTitleColumn, 0, "            0 queued  No sound device:   "},
        Case{kOnAirOperatingColumn, -6,
             "            0 queued  -6 dB  No sound device: writing hellspk.wav" +
                 std::string(15, ' ')},
        Case{kOnAirTitleColumn, -12.5f, "            0 queued  -12.5 dB  No sound"}}) {
    p().state.level_db = c.level_db;
    show_on_air_line(p(), c.column);
    const std::string shown = line(c.column);
    EXPECT_EQ(shown.size(), static_cast<std::size_t>(Screen::kColumns - c.column + 1));
    EXPECT_EQ(shown.substr(0, c.starts.size()), c.starts) << c.column;
  }
}

// ON AIR stands marked (reverse video) while it shows, and only it.
TEST_F(OnAirLineTest, MarksTheSignWhileOnAir) {
  show_on_air_line(p(), kOnAirOperatingColumn);
  EXPECT_FALSE(session.screen.on_air_mark(kOnAirRow, 1));
  fake.keyed = true;
  refresh_on_air_line(p());
  for (int c = 1; c <= 6; ++c) EXPECT_TRUE(session.screen.on_air_mark(kOnAirRow, c)) << c;
  EXPECT_FALSE(session.screen.on_air_mark(kOnAirRow, 7));
  fake.keyed = false;
  refresh_on_air_line(p());
  for (int c = 1; c <= 6; ++c) EXPECT_FALSE(session.screen.on_air_mark(kOnAirRow, c)) << c;
}

// The line is refreshed from key pumps, in the midst of other work on the screen, so neither
// drawing nor rewriting it may move the cursor.
TEST_F(OnAirLineTest, LeavesTheCursorWhereTheProgramPutIt) {
  session.screen.locate(22, 10);
  show_on_air_line(p(), kOnAirOperatingColumn);
  fake.keyed = true;
  refresh_on_air_line(p());
  EXPECT_EQ(session.screen.row(), 22);
  EXPECT_EQ(session.screen.column(), 10);
}

TEST_F(OnAirLineTest, OnTheTitleScreenRightOfTheRevision) {
  draw_title_screen(p());
  show_on_air_line(p(), kOnAirTitleColumn);
  EXPECT_EQ(session.screen.text(kOnAirRow, 10, 5), "Rev 0");
  // 39 characters of text and two blanks fill the 41 columns from 40 to 80.
  EXPECT_EQ(line(kOnAirTitleColumn),
            "            0 queued  Port /dev/ttyUSB0" + std::string(2, ' '));
}

TEST_F(OnAirLineTest, NothingIsWrittenWhileNoScreenShowsIt) {
  // Column 0 is stored and nothing drawn; the refresh then returns before it looks at the keying.
  show_on_air_line(p(), 0);
  fake.keyed = true;
  refresh_on_air_line(p());
  EXPECT_EQ(line(), std::string(80, ' '));
}

TEST_F(OnAirLineTest, ChangedDetailsShowWithinAFewPumps) {
  show_on_air_line(p(), kOnAirOperatingColumn);
  fake.notice_text = "PTT drops in 9 s";
  // Keying, queue and tuning stay the same, so the refreshes return early until the count of
  // pumps, zeroed by the drawing, reaches kOnAirDetailPumps; the last one rewrites the line.
  for (int i = 0; i < kOnAirDetailPumps; ++i) refresh_on_air_line(p());
  EXPECT_EQ(line().substr(22, 16), "PTT drops in 9 s");
}

TEST_F(OnAirLineTest, SaysHowOftenTheLineRanDry) {
  struct Case {
    uint64_t times;
    const char* text;
  };
  for (const Case& c : {Case{1, "ran dry 1 time"}, Case{3, "ran dry 3 times"},
                        Case{12345, "ran dry 12345 times"}}) {
    EXPECT_EQ(ran_dry_text(c.times), c.text);
  }
}

// A whole run: at every pixel the line says what the transmitter is.
TEST_F(OnAirLineTest, EveryPixelOfARunShowsTheKeyingAsItIs) {
  // Counts the pixels looked at, so that a run which prints none fails.
  int checked = 0;
  fake.inside_printed_pixel = [&](Program&, int) {
    // Pumps the keys, which refreshes the line; without it the text read next could be older than
    // the keying.
    session.keyboard.check_events();
    EXPECT_EQ(line().substr(0, 6), fake.keyed ? "ON AIR" : "      ");
    ++checked;
  };
  session.keys.type("1HI");
  session.run();
  EXPECT_GT(checked, 0);
  EXPECT_EQ(line().substr(0, 6), "      ") << "unkeyed once the queue is empty";
}

}  // namespace
}  // namespace hell
