/*
 * Feeds generated sines and key strings to the live waterfall and checks where the tone lands in
 * the plot, what the keys do to the settings, how a pause holds the view and what the status line
 * says. Expected rows follow from the 500 to 2500 Hz view over 40 pixel rows; a tolerance of one
 * row absorbs rounding.
 */
#include "rx/live_waterfall.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/key.h"

namespace hell::rx {
namespace {

constexpr int kRate = 48000;

std::vector<float> tone(double hz, double seconds) {
  std::vector<float> s(static_cast<std::size_t>(seconds * kRate));
  for (std::size_t i = 0; i < s.size(); ++i) {
    s[i] = static_cast<float>(0.5 *
                              std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / kRate));
  }
  return s;
}

ViewSettings view() {
  ViewSettings v;  // 500 .. 2500 Hz, 20 columns per second
  v.resolution_hz = 10;
  return v;
}

// The brightest pixel row (from the top) of plot column x.
int brightest(LiveWaterfall& fall, int x) {
  // Each call maps the stored columns afresh, so an orientation key shows here without new
  // samples. The greys lie column by column, so column x starts at x times the row count.
  const std::vector<uint8_t>& f = fall.frame();
  const auto begin = f.begin() + static_cast<std::ptrdiff_t>(x) * fall.pixel_rows();
  return static_cast<int>(std::max_element(begin, begin + fall.pixel_rows()) - begin);
}

TEST(LiveWaterfall, NewestColumnAtTheRightLowFrequencyAtTheBottom) {
  LiveWaterfall fall(view(), kRate);
  fall.set_size(80, 40);  // 50 Hz a pixel row
  fall.take(tone(1000, 2));
  // 1000 Hz is row 10 from the bottom of 40: row 29 from the top.
  EXPECT_NEAR(brightest(fall, 79), 29, 1);
  // 2 s at 20 columns per second fill the right half; the left is empty.
  EXPECT_EQ(fall.frame()[0], 0);
  fall.key("i");
  EXPECT_NEAR(brightest(fall, 79), 10, 1);
  // The inversion from the previous key still holds, so the tone stays at row 10 while the newest
  // column moves to the left edge.
  fall.key("r");
  EXPECT_NEAR(brightest(fall, 0), 10, 1);
}

TEST(LiveWaterfall, KeysChangeTheView) {
  LiveWaterfall fall(view(), kRate);
  struct Step {
    std::string key;
    double ViewSettings::*field;
    double expected;
  };
  // The steps share one object and build on each other: 1500 + 2000 / 10 = 1700, then back by the
  // same 200. The second key of each pair undoes the first, so the order matters.
  for (const Step& step : std::vector<Step>{
           {extended_key(scan::kRight), &ViewSettings::centre_hz, 1700},
           {extended_key(scan::kLeft), &ViewSettings::centre_hz, 1500},
           {extended_key(scan::kUp), &ViewSettings::span_hz, 2500},
           {extended_key(scan::kDown), &ViewSettings::span_hz, 2000},
           {"+", &ViewSettings::columns_per_second, 25},
           {"-", &ViewSettings::columns_per_second, 20},
           {"]", &ViewSettings::resolution_hz, 12.5},
           {"[", &ViewSettings::resolution_hz, 10},
           {"C", &ViewSettings::range_db, 37},
           {"c", &ViewSettings::range_db, 35},
           {"P", &ViewSettings::slant_ppm, 10},
           {"p", &ViewSettings::slant_ppm, 0},
       }) {
    EXPECT_EQ(fall.key(step.key), KeyAction::kChanged);
    EXPECT_DOUBLE_EQ(fall.view().*step.field, step.expected) << step.key;
  }
  EXPECT_EQ(fall.key("s"), KeyAction::kSave);
  EXPECT_EQ(fall.key("q"), KeyAction::kQuit);
  EXPECT_EQ(fall.key("x"), KeyAction::kNone);
  fall.key("b");
  EXPECT_FALSE(fall.view().auto_black);
  fall.key("a");
  EXPECT_TRUE(fall.view().auto_black);
}

TEST(LiveWaterfall, PauseHoldsTheViewWhileTheSignalGoesOn) {
  LiveWaterfall fall(view(), kRate);
  fall.set_size(80, 40);
  fall.take(tone(1000, 1));
  fall.key(" ");
  // This must be a copy: frame() returns a reference to a buffer that its next call overwrites.
  const std::vector<uint8_t> held = fall.frame();
  fall.take(tone(2000, 1));
  EXPECT_EQ(fall.frame(), held);
  EXPECT_NEAR(fall.scrolled(), 20,
              1);  // a second at 20 columns per second, less the filter's delay
  EXPECT_NE(fall.status(200, "wav x.wav", 0, false).find("PAUSED"), std::string::npos);
  fall.key(" ");
  EXPECT_EQ(fall.scrolled(), 0);
  // 2000 Hz is row 30 from the bottom of 40, which is 40 - 1 - 30 = 9 from the top.
  EXPECT_NEAR(brightest(fall, 79), 9, 1);  // 2000 Hz
}

TEST(LiveWaterfall, StatusSaysClipOverrunsAndTheInput) {
  LiveWaterfall fall(view(), kRate);
  // A tenth of a second at full scale stays below the half second after which the peak is halved,
  // so the level still reads 0 dB, and the clip is recent enough to show.
  std::vector<float> loud(kRate / 10, 1.0f);
  fall.take(loud);
  const std::string s = fall.status(200, "audio USB", 17, false);
  EXPECT_NE(s.find("1500Hz span 2000 20c/s res 10Hz"), std::string::npos) << s;
  EXPECT_NE(s.find("in 0dB CLIP"), std::string::npos) << s;
  EXPECT_NE(s.find("OVERRUN 17"), std::string::npos) << s;
  EXPECT_NE(s.find("audio USB"), std::string::npos) << s;
  EXPECT_LE(fall.status(80, "audio USB", 17, false).size(), 80u);
  EXPECT_LE(LiveWaterfall::help(80).size(), 80u);
}

}  // namespace
}  // namespace hell::rx
