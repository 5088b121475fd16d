#include "rx/live_waterfall.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "core/key.h"
#include "rx/waterfall_keys.h"
#include "rx/waterfall_view.h"
#include "testing/fake_cell_surface.h"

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

// A preset of 50 Hz rows around 800 Hz at 20 pixels per second, blank
// pixels silent and 0.3 of a printed one.
Preset preset() {
  Preset p;
  for (std::size_t r = 0; r < 7; ++r) {
    p.row_hz[r] = 800 + 50 * (static_cast<double>(r) - 3);
    p.printed_seconds[r] = 0.05;
    p.blank_seconds[r] = 0.015;
  }
  return p;
}

// Random pixels of `p`, each row printed or blank by chance, `offset_hz` off.
std::vector<float> pixels(const Preset& p, double seconds, double offset_hz) {
  std::mt19937 random(7);
  std::vector<float> s;
  double phase = 0;
  while (static_cast<double>(s.size()) < seconds * kRate) {
    for (std::size_t r = 0; r < 7; ++r) {
      const bool printed = (random() & 1) != 0;
      const auto n =
          static_cast<std::size_t>((printed ? p.printed_seconds[r] : p.blank_seconds[r]) * kRate);
      for (std::size_t i = 0; i < n; ++i) {
        phase += 2 * std::numbers::pi * (p.row_hz[r] + offset_hz) / kRate;
        s.push_back(printed ? static_cast<float>(0.5 * std::sin(phase)) : 0.0f);
      }
    }
  }
  return s;
}

// The brightest pixel row (from the top) of plot column x.
int brightest(const LiveWaterfall& fall, int x) {
  const std::vector<uint8_t> f = fall.frame();
  const auto begin = f.begin() + static_cast<std::ptrdiff_t>(x) * fall.pixel_rows();
  return static_cast<int>(std::max_element(begin, begin + fall.pixel_rows()) - begin);
}

// The page fills from the left; inverted, the low tones are at the top;
// reversed, the page fills from the right.
TEST(LiveWaterfall, PageFillsFromTheLeftLowFrequencyAtTheBottom) {
  LiveWaterfall fall(view(), kRate);
  fall.set_size(80, 40);  // 50 Hz a pixel row
  fall.take(tone(1000, 2));
  // 2 s at 20 columns per second (less half a window) fill the left half;
  // the right is empty.
  const long long newest = fall.end_shown() - 1;
  EXPECT_NEAR(static_cast<double>(fall.x_of(newest)), 38, 1);
  // 1000 Hz is row 10 from the bottom of 40: row 29 from the top.
  EXPECT_NEAR(brightest(fall, fall.x_of(newest)), 29, 1);
  EXPECT_EQ(fall.frame()[79 * 40 + 29], 0);
  act_on_key(fall, "i");
  EXPECT_NEAR(brightest(fall, fall.x_of(newest)), 10, 1);
  act_on_key(fall, "r");
  EXPECT_NEAR(static_cast<double>(fall.x_of(newest)), 80 - 1 - 38, 1);
  EXPECT_NE(fall.status(200, "x", 0, false).find(" INV REV"), std::string::npos);
}

// At the right edge the page goes on from the left over the oldest columns,
// a blank column at the head between the newest and the oldest; nothing
// else moves, so nothing else needs drawing again.
TEST(LiveWaterfall, PageWrapsAtTheRightEdge) {
  LiveWaterfall fall(view(), kRate);
  fall.set_size(80, 40);
  fall.take(tone(1000, 1));
  const long long generation = fall.generation();
  fall.take(tone(1000, 4));  // 100 columns in all
  EXPECT_EQ(fall.generation(), generation);
  const long long newest = fall.end_shown() - 1;
  ASSERT_GT(newest, 80);
  EXPECT_EQ(fall.x_of(newest), newest % 80);
  EXPECT_EQ(fall.head_x(), (newest + 1) % 80);
  EXPECT_EQ(fall.end_shown() - fall.first_shown(), 79);
  const std::vector<uint8_t> f = fall.frame();
  EXPECT_GT(f[static_cast<std::size_t>(fall.x_of(newest)) * 40 + 29], 0);
  EXPECT_EQ(f[static_cast<std::size_t>(fall.head_x()) * 40 + 29], 0);
  act_on_key(fall, " ");  // paused: in order, the newest at the right
  EXPECT_EQ(fall.x_of(newest), 79);
  EXPECT_EQ(fall.head_x(), -1);
}

TEST(WaterfallKeys, EachKeyChangesItsSetting) {
  LiveWaterfall fall(view(), kRate);
  struct Step {
    std::string key;
    double ViewSettings::*field;
    double expected;
  };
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
    EXPECT_EQ(act_on_key(fall, step.key), KeyAction::kChanged);
    EXPECT_DOUBLE_EQ(fall.view().*step.field, step.expected) << step.key;
  }
  EXPECT_EQ(act_on_key(fall, "s"), KeyAction::kSave);
  EXPECT_EQ(act_on_key(fall, "q"), KeyAction::kQuit);
  EXPECT_EQ(act_on_key(fall, "x"), KeyAction::kNone);
  EXPECT_EQ(act_on_key(fall, extended_key(scan::kF1)), KeyAction::kNone);
  act_on_key(fall, "b");
  EXPECT_FALSE(fall.view().auto_black);
  act_on_key(fall, "a");
  EXPECT_TRUE(fall.view().auto_black);
  // Without a preset there is no signal to look for and no lean to undo.
  EXPECT_EQ(act_on_key(fall, "f"), KeyAction::kNotFound);
  act_on_key(fall, "d");
  EXPECT_FALSE(fall.view().deslant);
  EXPECT_LE(waterfall_help(80).size(), 80u);
  EXPECT_NE(waterfall_help(80).find("q quit"), std::string::npos);
}

// b and B move the black level shown by exactly 1 dB a press, from an
// automatic level on the half dB as from a whole one.
TEST(WaterfallKeys, BlackStepsByOneDbAsShown) {
  LiveWaterfall fall(view(), kRate);
  fall.take(tone(1000, 1));
  fall.set_black(-77.5);
  std::vector<double> shown;
  for (const char* key : {"b", "b", "b", "B", "B"}) {
    act_on_key(fall, key);
    const std::string s = fall.status(200, "x", 0, false);
    shown.push_back(std::stod(s.substr(s.find(" blk ") + 5)));
  }
  EXPECT_EQ(shown, (std::vector<double>{-79, -80, -81, -80, -79}));
}

TEST(LiveWaterfall, PauseHoldsTheViewWhileTheSignalGoesOn) {
  LiveWaterfall fall(view(), kRate);
  fall.set_size(80, 40);
  fall.take(tone(1000, 1));
  act_on_key(fall, " ");
  const std::vector<uint8_t> held = fall.frame();
  fall.take(tone(2000, 1));
  EXPECT_EQ(fall.frame(), held);
  EXPECT_NEAR(fall.scrolled(), 20,
              1);  // a second at 20 columns per second, less the filter's delay
  EXPECT_NE(fall.status(200, "wav x.wav", 0, false).find("PAUSED"), std::string::npos);
  act_on_key(fall, " ");
  EXPECT_EQ(fall.scrolled(), 0);
  EXPECT_NEAR(brightest(fall, fall.x_of(fall.end_shown() - 1)), 9, 1);  // 2000 Hz
}

TEST(LiveWaterfall, StatusSaysClipOverrunsAndTheInput) {
  LiveWaterfall fall(view(), kRate);
  std::vector<float> loud(kRate / 10, 1.0f);
  fall.take(loud);
  const std::string s = fall.status(200, "audio USB", 17, false);
  EXPECT_NE(s.find("1500Hz span 2000 20c/s res 10Hz"), std::string::npos) << s;
  EXPECT_NE(s.find("in 0dB CLIP"), std::string::npos) << s;
  EXPECT_NE(s.find("OVERRUN 17"), std::string::npos) << s;
  EXPECT_NE(s.find("audio USB"), std::string::npos) << s;
  EXPECT_LE(fall.status(80, "audio USB", 17, false).size(), 80u);
}

// f finds a signal sent 150 Hz off its preset and moves the band to it; the
// status line says how far.
TEST(LiveWaterfall, FindMovesTheBandToTheSignal) {
  ViewSettings v = view_for_preset(preset());
  LiveWaterfall fall(v, kRate);
  fall.take(pixels(preset(), 8, 150));
  EXPECT_EQ(act_on_key(fall, "f"), KeyAction::kChanged);
  EXPECT_NEAR(fall.view().offset_hz, 150, 3);
  EXPECT_NEAR(fall.view().centre_hz, v.centre_hz + 150, 3);
  EXPECT_NE(fall.status(200, "x", 0, false).find("off +15"), std::string::npos)
      << fall.status(200, "x", 0, false);
}

// With a preset the letters stand upright by default; d shows them leaning.
TEST(LiveWaterfall, UprightByDefaultWithAPreset) {
  LiveWaterfall fall(view_for_preset(preset()), kRate);
  EXPECT_NE(fall.status(200, "x", 0, false).find("upright"), std::string::npos);
  act_on_key(fall, "d");
  EXPECT_EQ(fall.status(200, "x", 0, false).find("upright"), std::string::npos);
}

// The view sends the whole plot once, then for each new column only that
// column's cells.
TEST(WaterfallView, DrawsOnlyTheNewColumns) {
  testing::FakeCellSurface surface(80, 24);
  WaterfallView view_of(surface);
  LiveWaterfall fall(view(), kRate);
  fall.set_size(view_of.plot_columns(), view_of.plot_pixel_rows());
  fall.take(tone(1000, 1));
  EXPECT_TRUE(view_of.draw(fall, "status", "help"));
  EXPECT_GE(surface.cells_put, 80 * 22);
  EXPECT_EQ(surface.line(22), "status");

  surface.reset_counts();
  const long long before = fall.end_shown();
  fall.take(tone(1000, 0.15));
  const long long added = fall.end_shown() - before;
  ASSERT_GE(added, 2);
  EXPECT_TRUE(view_of.draw(fall, "status", "help"));
  EXPECT_EQ(surface.cells_put, (added + 1) * 22);  // and the head, blank
  EXPECT_EQ(surface.texts_put, 0);                 // the lines did not change
  EXPECT_EQ(surface.presents, 1);

  surface.reset_counts();
  EXPECT_FALSE(view_of.draw(fall, "status", "help"));  // nothing new: no frame
  EXPECT_EQ(surface.presents, 0);

  // The newest column on the surface is the model's.
  const int x = fall.x_of(fall.end_shown() - 1);
  std::vector<uint8_t> greys(static_cast<std::size_t>(fall.pixel_rows()));
  fall.greys(fall.end_shown() - 1, greys.data());
  EXPECT_EQ(surface.cell(7, x), std::make_pair(greys[14], greys[15]));

  surface.reset_counts();
  act_on_key(fall, "i");
  EXPECT_TRUE(view_of.draw(fall, "status", "help"));
  EXPECT_GE(surface.cells_put, 80 * 22);  // a new mapping: all of it again
}

TEST(WaterfallView, AskForALargerWindowBelow80By24) {
  testing::FakeCellSurface surface(60, 20);
  WaterfallView view_of(surface);
  LiveWaterfall fall(view(), kRate);
  EXPECT_TRUE(view_of.draw(fall, "status", "help"));
  EXPECT_NE(surface.line(0).find("at least 80 x 24 (it is 60 x 20)"), std::string::npos);
  EXPECT_FALSE(view_of.draw(fall, "status", "help"));
}

}  // namespace
}  // namespace hell::rx
