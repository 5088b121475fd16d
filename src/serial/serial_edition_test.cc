/*
 * Checks hellser's tone output byte by byte: how many ticks a pixel lasts, which string a tick
 * writes, and what RTS and the port do around it. The limits are tested as plain functions. The
 * emitter tests start a rig at a given speed and tone set, call the edition or send_character, and
 * compare what the simulated line recorded with strings built from the rig's tones. Two further
 * tests go through start_up, so that the program itself reads the settings and opens the port.
 */
#include "serial/serial_edition.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "core/key.h"
#include "core/program_end.h"
#include "core/program_flow.h"
#include "core/sequencer.h"
#include "platform/serial/uart8250.h"
#include "testing/serial_test_rig.h"

namespace hell {
namespace {

TEST(PixelLimits, AreStoredInSinglePrecisionAndFloored) {
  // 200 x 0.3 / 2 comes out one float step above 30, so the floor keeps 30 ticks; one step below
  // would cost a whole tick.
  EXPECT_EQ(blank_pixel_limit(2, 0.3f), 30.0000019f);
  EXPECT_GT(blank_pixel_limit(2, 0.3f), 30.0f);
  EXPECT_EQ(ticks_of(blank_pixel_limit(2, 0.3f)), 30);
  EXPECT_EQ(ticks_of(std::nextafter(30.0f, 0.0f)), 29);  // a hair below gives one less
  EXPECT_EQ(ticks_of(printed_pixel_limit(std::nextafter(2.0f, 3.0f))), 99);
  struct Case {
    float limit;
    long ticks;
  };
  // 200 / 201 and 200 x 0.2 / 50 = 0.8 are limits under 1 and give no tick. Zero, negative and NaN
  // limits must give 0 as well; converting NaN to long would be undefined.
  for (const Case& c : std::vector<Case>{{printed_pixel_limit(2), 100},
                                         {printed_pixel_limit(3), 66},
                                         {printed_pixel_limit(20), 10},
                                         {printed_pixel_limit(200), 1},
                                         {printed_pixel_limit(201), 0},
                                         {blank_pixel_limit(20, 0.3f), 3},
                                         {blank_pixel_limit(50, 0.2f), 0},
                                         {0.999999f, 0},
                                         {0.0f, 0},
                                         {-3.0f, 0},
                                         {NAN, 0}}) {
    EXPECT_EQ(ticks_of(c.limit), c.ticks) << c.limit;
  }
}

class SerialEmitters : public ::testing::Test {
 protected:
  SerialRig rig;
};

TEST_F(SerialEmitters, WorkedExampleOfToneSetThree) {
  struct Case {
    float speed;
    std::size_t row1, row4, row7, blank;
  };
  for (const Case& c : {Case{2, 8800, 7600, 6400, 2400}, Case{20, 880, 760, 640, 240}}) {
    SerialRig r;
    r.start(c.speed, 3);
    Program& p = r.p();
    // The blank sizes in the table hold for this fraction only: 200 x 0.3 / 2 = 30 ticks of 80
    // bytes make 2400.
    ASSERT_EQ(p.state.non_print, 0.3f);
    std::size_t before = 0;
    auto sent = [&] {
      const std::size_t n = r.bytes().size() - before;
      before = r.bytes().size();
      return n;
    };
    r.edition.send_printed_pixel(p, 1);
    EXPECT_EQ(sent(), c.row1);
    r.edition.send_printed_pixel(p, 4);
    EXPECT_EQ(sent(), c.row4);
    r.edition.send_printed_pixel(p, 7);
    EXPECT_EQ(sent(), c.row7);
    r.edition.send_blank_pixel(p, 2);
    EXPECT_EQ(sent(), c.blank);
    r.edition.send_gap_pixel(p, 6);
    EXPECT_EQ(sent(), c.blank);
    const long ticks = c.speed == 2 ? 100 : 10;
    const long blank_ticks = c.speed == 2 ? 30 : 3;
    EXPECT_EQ(r.bytes(), repeat(r.tone(1), ticks) + repeat(r.tone(4), ticks) +
                             repeat(r.tone(7), ticks) + repeat(r.silence(), 2 * blank_ticks));
  }
}

TEST_F(SerialEmitters, LetterLAtSpeedTwoIs124800Bytes) {
  rig.start(2, 3);
  rig.p().state.glyphs.load(kSerialGlyphData);
  send_character(rig.p(), 'L');
  EXPECT_EQ(rig.bytes().size(), 124800u);
  // Four columns are sent: rows 3 to 7 lit in the first, then row 3 alone in three more. That
  // makes 8 printed pixels; the other 20 and the 7 gap pixels are the 27 silences.
  EXPECT_EQ(rig.bytes().size(), 100u * (80 + 76 + 72 + 68 + 64 + 3 * 80) + 27u * 2400);
  // 7.583 s on the line.
  EXPECT_NEAR(static_cast<double>(rig.bytes().size()) / kLineByteRate, 7.583, 0.0005);
}

TEST_F(SerialEmitters, SpeedThreeMakes66Ticks) {
  rig.start(3, 3);
  rig.edition.send_printed_pixel(rig.p(), 5);
  EXPECT_EQ(rig.bytes(), repeat(rig.tone(5), 66));
}

TEST_F(SerialEmitters, AboveSpeed200PrintedPixelsSendNothing) {
  rig.start(250, 3);
  rig.p().state.non_print = 1.0f;
  rig.p().state.glyphs.load(kSerialGlyphData);
  send_character(rig.p(), 'E');
  EXPECT_EQ(rig.bytes(), "");  // blanks are 0.8 of a tick too

  // At 200 the limit is exactly 1, the highest speed at which a printed pixel still gets its tick.
  rig.choose(200, 3);
  rig.edition.send_printed_pixel(rig.p(), 7);
  EXPECT_EQ(rig.bytes(), rig.tone(7));
}

TEST_F(SerialEmitters, BlankLimitsBelowOneLeaveThePrintedPixelsBackToBack) {
  rig.start(50, 3);
  rig.p().state.non_print = 0.2f;
  rig.p().state.glyphs.load(kSerialGlyphData);
  send_character(rig.p(), 'L');
  // A printed pixel has 200 / 50 = 4 ticks. Blanks come to 0.8 and vanish, so the row 3 pixels of
  // the last three columns merge into 12 ticks.
  EXPECT_EQ(rig.bytes(), repeat(rig.tone(3), 4) + repeat(rig.tone(4), 4) + repeat(rig.tone(5), 4) +
                             repeat(rig.tone(6), 4) + repeat(rig.tone(7), 4) +
                             repeat(rig.tone(3), 12));
}

TEST_F(SerialEmitters, TheRowOfBlankAndGapPixelsChangesNothing) {
  rig.start(2, 1);
  for (int row = 1; row <= 7; ++row) {
    rig.edition.send_blank_pixel(rig.p(), row);
    rig.edition.send_gap_pixel(rig.p(), row);
  }
  EXPECT_EQ(rig.bytes(), repeat(rig.silence(), 14 * 30));
}

TEST_F(SerialEmitters, MorseElementsUseRowsThreeAndFour) {
  rig.start(20, 2);
  // Element lengths are fixed tick counts: at speed 20 a printed pixel has 10 ticks, yet the dash
  // keeps its 30.
  rig.edition.send_cw_element(rig.p(), CwElement::kDash);
  rig.edition.send_cw_element(rig.p(), CwElement::kSpace);
  rig.edition.send_cw_element(rig.p(), CwElement::kDot);
  EXPECT_EQ(rig.bytes(),
            repeat(rig.tone(3), 30) + repeat(rig.silence(), 10) + repeat(rig.tone(4), 10));
}

// The time at which the check after the `tick`th write of `bytes_per_tick`
// bytes runs: the line lets the program run 512 bytes ahead.
double check_time_after(long tick, long bytes_per_tick) {
  // For tick 80 of 80 bytes, 6400 - 512 = 5888 bytes must have left the line, which takes about
  // 0.358 s. This holds only once more than 512 bytes are written and while the line has not run
  // dry.
  return static_cast<double>(tick * bytes_per_tick - 512) / kLineByteRate;
}

TEST_F(SerialEmitters, MorseIdentificationInsideAPixelIsFollowedByItsRemainingTicks) {
  rig.start(2, 3);  // 100 ticks a printed pixel
  Program& p = rig.p();
  bind_function_keys(p);
  // Due between the checks after ticks 79 and 80 of 80 bytes (row 3).
  const double due = (check_time_after(79, 80) + check_time_after(80, 80)) / 2;
  rig.session.keys.key_at(due, extended_key(scan::kF5));
  rig.edition.send_printed_pixel(p, 3);

  const std::string id = repeat(rig.silence(), 10) + repeat(rig.tone(3), 30) +
                         repeat(rig.silence(), 10) + repeat(rig.tone(4), 10) +
                         repeat(rig.silence(), 10);
  // The key is noticed at the check after tick 80, so the identification splits the pixel 80 to
  // 20, with no tick lost or repeated.
  EXPECT_EQ(rig.bytes(), repeat(rig.tone(3), 80) + id + repeat(rig.tone(3), 20));
  // The identification keyed and unkeyed; the rest of the pixel went out unkeyed.
  ASSERT_EQ(rig.line->rts_changes().size(), 2u);
  EXPECT_EQ(rig.line->rts_changes()[0].offset, 80u * 80);
  EXPECT_TRUE(rig.line->rts_changes()[0].keyed);
  EXPECT_EQ(rig.line->rts_changes()[1].offset, 80u * 80 + id.size());
}

TEST(SerialStartUp, OpensThePortAfterTheSettings) {
  SerialRig rig(serial_settings_text("20,3\r\n2,3\r\n3,3\r\n2,1\r\n2,2\r\n200,3\r\n", "2"));
  start_up(rig.p());
  EXPECT_EQ(rig.p().state.non_print, 0.3f);
  ASSERT_EQ(rig.opened.size(), 1u);
  EXPECT_EQ(rig.opened[0].port, 2);
  EXPECT_EQ(rig.edition.port().base, 0x2F8);
  EXPECT_EQ(rig.edition.patterns().w17.size(), 17u);
  for (int scan : {scan::kF2, scan::kF3, scan::kF4, scan::kF5}) {
    EXPECT_TRUE(rig.p().keyboard.events().is_trapped(scan)) << scan;
  }
  EXPECT_FALSE(rig.p().keyboard.events().is_trapped(scan::kF1));
  EXPECT_EQ(rig.edition.notice(), "Simulated line at 115200 bit/s 5N1");
}

TEST(SerialStartUp, AMissingSettingsFileOpensNoPort) {
  SerialRig rig;
  rig.p().settings_path = rig.settings_path + ".missing";
  EXPECT_THROW(start_up(rig.p()), FatalError);
  // The settings are read before the port is opened, so a failure there leaves the line untouched.
  EXPECT_TRUE(rig.opened.empty());
  EXPECT_FALSE(rig.driver.is_open());
}

TEST(SerialStartUp, EmergencyUnkeyDropsRtsAtOnce) {
  SerialRig rig;
  rig.start(20, 3);
  rig.edition.key_transmitter(rig.p());
  ASSERT_TRUE(rig.line->modem_lines().rts);
  rig.edition.emergency_unkey();
  EXPECT_FALSE(rig.line->modem_lines().rts);
  EXPECT_TRUE(rig.line->modem_lines().dtr);
  // Modem control bits 0 (DTR) and 3 (OUT2) remain while bit 1 (RTS) is clear: 1 + 8 = 9.
  EXPECT_EQ(rig.driver.uart()->mcr(), 0x09);
}

}  // namespace
}  // namespace hell
