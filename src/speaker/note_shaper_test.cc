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
    // The cross-fade's own accounting (abrupt_share) gives that phase too.
    double cycles = 0, abrupt = 0, fading = 0;
    for (int s = 0; s < 2000; ++s) {
      cycles += (g.from_hz + (g.to_hz - g.from_hz) * g.share(s)) / rate;
      const double after = std::clamp(s + 1 - c.centre, 0.0, 1.0);  // of sample s past the centre
      abrupt += (g.from_hz + (g.to_hz - g.from_hz) * after) / rate;
      fading += (g.from_hz + (g.to_hz - g.from_hz) * g.abrupt_share(s)) / rate;
    }
    EXPECT_NEAR(cycles, abrupt, 1e-9);
    EXPECT_NEAR(fading, abrupt, 1e-9);
    // Outside the glide the share is 0 or 1 exactly, and it never goes back.
    EXPECT_EQ(g.share(std::floor(g.begin()) - 1), 0.0);
    EXPECT_EQ(g.share(std::ceil(g.end())), 1.0);
    for (int s = 1; s < 2000; ++s) EXPECT_GE(g.share(s), g.share(s - 1));
    EXPECT_FALSE(g.touches(std::floor(g.begin()) - 1));
    EXPECT_TRUE(g.touches(std::floor(c.centre)));
    EXPECT_FALSE(g.touches(std::ceil(g.end())));
  }
}

TEST(Glide, CrossFadesSmoothlyAndSymmetricallyAboutTheBoundary) {
  const struct {
    double centre, length;
  } cases[] = {{1000.0, 168.0}, {1000.37, 168.0}, {512.5, 17.3}, {80.9, 0.4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.centre);
    const Glide g{c.centre, c.length, 800, 1800};
    const auto first = static_cast<int>(std::floor(g.begin())) - 2;
    const auto last = static_cast<int>(std::ceil(g.end())) + 2;
    EXPECT_EQ(g.fade_in(first), 0.0);
    EXPECT_EQ(g.fade_in(last), 1.0);
    for (int s = first + 1; s <= last; ++s) {
      EXPECT_GE(g.fade_in(s), g.fade_in(s - 1));
      // The middle of sample s mirrored about the centre is the middle of
      // sample 2 centre - 1 - s: the fade out is the fade in counted back.
      EXPECT_NEAR(g.fade_in(s) + g.fade_in(2 * c.centre - 1 - s), 1.0, 1e-12) << s;
    }
    // A quintic smoothstep, flat at both ends: a sample a tenth of the way
    // in has only 10 u^3 - 15 u^4 + 6 u^5 of the new tone, under 1 %.
    if (c.length >= 100) {
      EXPECT_NEAR(g.fade_in(g.begin() + c.length / 10 - 0.5), 0.00856, 1e-5);
      EXPECT_NEAR(g.fade_in(c.centre - 0.5), 0.5, 1e-12);
    }
  }
}

TEST(Glide, TakesNoMoreThanAQuarterOfEitherNote) {
  // Half the transition lies in each note, so the whole of it is at most half
  // the shorter note. Samples at 48 kHz.
  const struct {
    double longest, before, after, expected;
  } cases[] = {
      {96, 4800, 1440, 96},    // speed 10, 2 ms: the notes allow far more
      {480, 240, 1200, 120},   // a short blank pixel: half of it
      {96, 1200, 72, 36},      // speed 200, non-print 30 %
      {168, 1200, 360, 168},   // option 6 (speed 40) at 3.5 ms: 7.5 ms blanks allow 3.75 ms
      {240, 360, 1200, 180},   // option 6 at 5 ms: cut to 3.75 ms
      {480, 1200, 1200, 480},  // printed pixels of option 6 at 10 ms: exactly half
      {0, 4800, 4800, 0},      // no shaping
      {96, 0, 4800, 0},        // a note shorter than a sample
  };
  for (const auto& c : cases) {
    EXPECT_EQ(glide_length(c.longest, c.before, c.after), c.expected)
        << c.longest << " " << c.before << " " << c.after;
  }
}

}  // namespace
}  // namespace hell
