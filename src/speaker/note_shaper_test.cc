#include "speaker/note_shaper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace hell {
namespace {

TEST(RampGain, RisesFromNearlyZeroToOneSymmetricallyAndSteadily) {
  for (const double length : {1.0, 5.46, 144.0, 441.0}) {
    SCOPED_TRACE(length);
    const int n = static_cast<int>(std::ceil(length));
    EXPECT_LT(ramp_gain(0, length), 0.62);
    if (length >= 144) {
      EXPECT_LT(ramp_gain(0, length), 1e-4);
    }
    EXPECT_EQ(ramp_gain(length, length), 1.0);
    EXPECT_EQ(ramp_gain(length + 7, length), 1.0);
    for (int k = 1; k < n; ++k) EXPECT_GE(ramp_gain(k, length), ramp_gain(k - 1, length));
    // The rise and the fall sum to 1 sample by sample: a fall of one
    // transmission overlapping a rise of the same length keeps the level.
    for (int k = 0; k <= length - 1; ++k)
      EXPECT_NEAR(ramp_gain(k, length) + ramp_gain(length - 1 - k, length), 1.0, 1e-12) << k;
  }
}

TEST(Glide, EndsWithThePhaseOfAnAbruptChangeAtItsCentre) {
  // The phase a sine advances over the samples from well before the glide to
  // well after it equals that of a switch at the centre, within rounding.
  const double rate = 48000;
  const struct {
    double centre, length;
  } cases[] = {{1000.0, 96.0}, {1000.37, 96.0}, {512.5, 17.3}, {80.9, 0.4}, {300.25, 1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.centre);
    const Glide g{c.centre, c.length, 800, 1800};
    double cycles = 0, abrupt = 0;
    for (int s = 0; s < 2000; ++s) {
      cycles += (g.from_hz + (g.to_hz - g.from_hz) * g.share(s)) / rate;
      const double after = std::clamp(s + 1 - c.centre, 0.0, 1.0);  // of sample s past the centre
      abrupt += (g.from_hz + (g.to_hz - g.from_hz) * after) / rate;
    }
    EXPECT_NEAR(cycles, abrupt, 1e-9);
    // Outside the glide the share is 0 or 1 exactly, and it never goes back.
    EXPECT_EQ(g.share(std::floor(g.begin()) - 1), 0.0);
    EXPECT_EQ(g.share(std::ceil(g.end())), 1.0);
    for (int s = 1; s < 2000; ++s) EXPECT_GE(g.share(s), g.share(s - 1));
    EXPECT_FALSE(g.touches(std::floor(g.begin()) - 1));
    EXPECT_TRUE(g.touches(std::floor(c.centre)));
    EXPECT_FALSE(g.touches(std::ceil(g.end())));
  }
}

TEST(Glide, TakesNoMoreThanAQuarterOfTheShorterNote) {
  const struct {
    double longest, before, after, expected;
  } cases[] = {
      {96, 4800, 1440, 96},  // speed 10: the longest glide
      {96, 240, 1200, 60},   // a short blank pixel
      {96, 1200, 72, 18},    // speed 200, non-print 30 %
      {0, 4800, 4800, 0},    // no shaping
      {480, 4800, 4800, 480},
  };
  for (const auto& c : cases) EXPECT_EQ(glide_length(c.longest, c.before, c.after), c.expected);
}

}  // namespace
}  // namespace hell
