#include "rx/column_maker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "rx/level_map.h"
#include "rx/spectrogram.h"

namespace hell::rx {
namespace {

std::vector<float> tone(double hz, double seconds, double amplitude, double start = 0) {
  std::vector<float> s(static_cast<std::size_t>(std::lround(seconds * kWorkingRate)));
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = start + static_cast<double>(i) / kWorkingRate;
    s[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * t));
  }
  return s;
}

ViewSettings band(double low, double high) {
  ViewSettings v;
  v.centre_hz = (low + high) / 2;
  v.span_hz = high - low;
  v.resolution_hz = 10;
  v.columns_per_second = 20;
  return v;
}

TEST(Spectrum, FullScaleSineReadsZeroDb) {
  Spectrum spectrum(kWorkingRate, 10);
  EXPECT_EQ(spectrum.window(), 800);
  EXPECT_GE(spectrum.fft_size(), 1000);
  const double bin = spectrum.bin_hz();
  const std::vector<float> s = tone(bin * 100, 0.2, 1.0);
  const std::vector<float>& p = spectrum.analyse(s.data());
  EXPECT_NEAR(10 * std::log10(p[100]), 0, 0.1);
  EXPECT_LT(10 * std::log10(p[130] + 1e-20f), -60);
}

TEST(SmoothSize, FactorsTwoThreeFive) {
  EXPECT_EQ(smooth_size(1000), 1000);
  EXPECT_EQ(smooth_size(1001), 1024);
  EXPECT_EQ(smooth_size(7), 8);
  EXPECT_EQ(smooth_size(1), 1);
}

// The brightest row of every column is the row nearest the tone.
TEST(ColumnMaker, ToneShowsInItsRow) {
  const ViewSettings v = band(500, 1500);
  ColumnMaker maker(v, 100);  // 10 Hz a row
  int columns = 0;
  maker.feed(tone(873, 1.0, 0.5), [&](const std::vector<Level>& c) {
    ++columns;
    if (columns < 3) return;  // the first half window is silence
    const auto peak = std::max_element(c.begin(), c.end()) - c.begin();
    EXPECT_NEAR(maker.row_hz(static_cast<int>(peak)), 873, 5);
    EXPECT_NEAR(db_of_level(c[static_cast<std::size_t>(peak)]), 20 * std::log10(0.5), 1.0);
  });
  maker.finish([&](const std::vector<Level>&) { ++columns; });
  EXPECT_EQ(columns, 20);  // 1 s at 20 columns per second, the last one completed
}

// A burst lights the columns of its time and no others.
TEST(ColumnMaker, BurstShowsInItsColumns) {
  ViewSettings v = band(500, 1500);
  v.resolution_hz = 40;  // a window of 25 ms
  v.columns_per_second = 100;
  ColumnMaker maker(v, 50);
  std::vector<float> signal(kWorkingRate, 0.0f);  // 1 s
  const std::vector<float> burst = tone(1000, 0.1, 0.5);
  std::copy(burst.begin(), burst.end(), signal.begin() + kWorkingRate / 2);  // 0.5 .. 0.6 s
  std::vector<double> peak;
  auto keep = [&](const std::vector<Level>& c) {
    peak.push_back(db_of_level(*std::max_element(c.begin(), c.end())));
  };
  maker.feed(signal, keep);
  maker.finish(keep);
  ASSERT_EQ(peak.size(), 100u);
  for (std::size_t i = 0; i < peak.size(); ++i) {
    const double t = (static_cast<double>(i) + 0.5) / 100;
    if (t > 0.51 && t < 0.59) {
      EXPECT_GT(peak[i], -10) << "column " << i;
    }
    if (t < 0.47 || t > 0.63) {
      EXPECT_LT(peak[i], -60) << "column " << i;
    }
  }
}

// Frames a quarter pixel apart: a pixel shorter than a column still shows.
TEST(ColumnMaker, HopOfAQuarterPixel) {
  ViewSettings v = band(500, 1500);
  v.pixel_seconds = 0.02;
  v.columns_per_second = 10;
  ColumnMaker maker(v, 10);
  EXPECT_EQ(maker.frames_per_column(), 20);
  EXPECT_DOUBLE_EQ(maker.column_seconds(), 0.1);
}

// The slant correction scales frequencies by the clock's error.
TEST(ColumnMaker, SlantMovesTheTone) {
  ViewSettings v = band(900, 1100);
  v.resolution_hz = 2;
  v.slant_ppm = 10000;  // the card runs 1 % fast: a 1000 Hz tone is 1010 Hz in truth
  ColumnMaker maker(v, 100);
  std::vector<double> peaks;
  maker.feed(tone(1000, 2.0, 0.5), [&](const std::vector<Level>& c) {
    peaks.push_back(
        maker.row_hz(static_cast<int>(std::max_element(c.begin(), c.end()) - c.begin())));
  });
  ASSERT_GT(peaks.size(), 20u);
  EXPECT_NEAR(peaks[20], 1010, 2);
}

// A preset's rows stay apart: a tone on one row leaves the rows a spacing
// above and below it dark (a window that leaks would light them too).
TEST(ColumnMaker, ToneOnARowLeavesItsNeighboursDark) {
  for (const double spacing : {10.0, 20.0, 47.0}) {
    SCOPED_TRACE(spacing);
    ViewSettings v = band(1000 - 6 * spacing, 1000 + 6 * spacing);
    v.resolution_hz = spacing / 3;  // as a preset's view has it
    ColumnMaker maker(v, 12 * 12);  // 12 pixel rows a spacing
    auto row_of = [&](double hz) {
      return static_cast<std::size_t>(std::lround((hz - v.low_hz()) / (v.span_hz / 144) - 0.5));
    };
    std::vector<Level> last;
    maker.feed(tone(1000, 2.0, 0.5), [&](const std::vector<Level>& c) { last = c; });
    const double on = db_of_level(last[row_of(1000)]);
    EXPECT_NEAR(on, 20 * std::log10(0.5), 1);
    EXPECT_LT(db_of_level(last[row_of(1000 - spacing)]), on - 25);
    EXPECT_LT(db_of_level(last[row_of(1000 + spacing)]), on - 25);
  }
}

// A pixel row's band takes every whole bin inside it, the top one too: a
// full-scale tone on the top bin reads 0 dB, not the lower level of the
// band's interpolated edge half a bin above it.
TEST(ColumnMaker, TopBinOfARowCounts) {
  const Spectrum probe(kWorkingRate, 10);
  const double bin = probe.bin_hz();
  const double k = 100;
  ViewSettings v = band((k - 2.5) * bin, (k + 0.5) * bin);
  ColumnMaker maker(v, 1);
  std::vector<Level> last;
  maker.feed(tone(k * bin, 1.0, 1.0), [&](const std::vector<Level>& c) { last = c; });
  ASSERT_EQ(last.size(), 1u);
  EXPECT_GE(db_of_level(last[0]), -0.25);
}

// The level of a power is that of its dB, without the logarithm.
TEST(Level, OfPowerAgreesWithOfDb) {
  for (double db = -140; db <= 5; db += 0.137) {
    const auto power = static_cast<float>(std::pow(10.0, db / 10));
    EXPECT_NEAR(level_of_power(power), level_of_db(static_cast<float>(db)), 1) << db << " dB";
  }
  EXPECT_EQ(level_of_power(0), 0);
  EXPECT_EQ(level_of_power(1), level_of_db(0));
  EXPECT_EQ(level_of_power(100), 255);
}

TEST(LevelMap, BlackToWhiteOverTheRange) {
  const LevelMap map(-60, 30);
  EXPECT_EQ(map.grey(level_of_db(-70)), 0);
  EXPECT_EQ(map.grey(level_of_db(-60)), 0);
  EXPECT_EQ(map.grey(level_of_db(-45)), 128);
  EXPECT_EQ(map.grey(level_of_db(-30)), 255);
  EXPECT_EQ(map.grey(level_of_db(0)), 255);
}

TEST(LevelHistogram, FloorIsTheMedianOfWhatIsNotSilence) {
  LevelHistogram h;
  EXPECT_EQ(h.floor_db(), kLevelFloorDb);
  std::vector<Level> levels(100, level_of_db(-127));  // digital silence
  for (int i = 0; i < 60; ++i) levels.push_back(level_of_db(-80));
  for (int i = 0; i < 40; ++i) levels.push_back(level_of_db(-20));
  h.add(levels);
  EXPECT_EQ(h.floor_db(), -80);
  // Strong levels: black no lower than their top less the range and 3 dB.
  EXPECT_EQ(h.auto_black_db(35), -20 - 35 + 3);
  EXPECT_EQ(h.auto_black_db(80), -80 + kAutoBlackAboveFloorDb);
}

}  // namespace
}  // namespace hell::rx
