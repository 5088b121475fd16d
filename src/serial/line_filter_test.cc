/*
 * Checks LineFilter in two ways: by its computed frequency response over several tone bands, and
 * by the samples it streams. The streaming test feeds one filter an impulse, then zeros, then a
 * sine, and the order matters: the zeros clear the impulse from its history before the sine
 * starts.
 */
#include "serial/line_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace hell {
namespace {

constexpr double kRate = 9600;  // where the line's sound is filtered

struct BandCase {
  const char* name;
  double lowest_hz, highest_hz;
};

class LineFilterBandTest : public ::testing::TestWithParam<BandCase> {};

TEST_P(LineFilterBandTest, IsFlatOverTheTonesAndStopsHarmonicsAndThumps) {
  const BandCase& c = GetParam();
  const LineFilter f(c.lowest_hz, c.highest_hz, kRate);
  EXPECT_EQ(f.length() % 2, 1u);
  EXPECT_EQ(f.delay(), (f.length() - 1) / 2);
  for (double hz = c.lowest_hz; hz <= c.highest_hz; hz += 1) {
    ASSERT_NEAR(f.response_db(hz), 0, 0.1) << hz;
  }
  // The second harmonic of the lowest tone is the lowest harmonic to stop: for 748.05 Hz the check
  // runs from 1496.1 Hz up to 4800 Hz, half the rate.
  for (double hz = 2 * c.lowest_hz; hz <= kRate / 2; hz += 1) {
    ASSERT_LT(f.response_db(hz), -45) << hz;
  }
  for (double hz = 0; hz <= LineFilter::kThumpHz; hz += 1) {
    ASSERT_LT(f.response_db(hz), -45) << hz;
  }
}

INSTANTIATE_TEST_SUITE_P(Bands, LineFilterBandTest,
                         ::testing::Values(BandCase{"AllThreeToneSets", 748.05, 1028.57},
                                           BandCase{"ToneSet1", 783.67, 843.96},
                                           BandCase{"ToneSet2", 783.67, 914.29},
                                           BandCase{"ToneSet3", 748.05, 1028.57}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LineFilter, StreamsItsTapsAfterItsDelayAndIsExactlyZeroOnZeros) {
  LineFilter f(748.05, 1028.57, kRate);
  std::vector<float> out;
  // A single 1 among zeros brings out the taps one by one; once length() samples have passed it
  // has left the window, and the output must be exactly 0.
  out.push_back(f.process(1.0f));
  for (std::size_t i = 1; i < 3 * f.length(); ++i) out.push_back(f.process(0.0f));
  for (std::size_t i = 0; i < f.length(); ++i) {
    ASSERT_NEAR(out[i], f.taps()[i], 1e-6) << i;
  }
  std::size_t peak = 0;
  for (std::size_t i = 0; i < f.length(); ++i)
    if (std::abs(out[i]) > std::abs(out[peak])) peak = i;
  EXPECT_EQ(peak, f.delay());
  for (std::size_t i = f.length(); i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;

  // A tone in the band passes at its level, delayed by delay() samples.
  const double hz = 866.17, w = 2 * std::numbers::pi * hz / kRate;
  double worst = 0;
  for (int i = 0; i < 2000; ++i) {
    const float y = f.process(static_cast<float>(0.3 * std::sin(w * i)));
    // Skips the start-up, while the window still holds zeros from before the tone.
    if (i >= static_cast<int>(f.length())) {
      const double expected = 0.3 * std::sin(w * (i - static_cast<double>(f.delay())));
      worst = std::max(worst, std::abs(y - expected));
    }
  }
  // One per cent of the amplitude, 0.003, covers the ripple in the pass band.
  EXPECT_LT(worst, 0.3 * 0.01);
}

}  // namespace
}  // namespace hell
