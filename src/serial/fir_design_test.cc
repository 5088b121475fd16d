#include "serial/fir_design.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace hell::fir {
namespace {

TEST(FirDesign, BesselI0MatchesItsTable) {
  EXPECT_DOUBLE_EQ(bessel_i0(0), 1);
  EXPECT_NEAR(bessel_i0(1), 1.2660658777520082, 1e-15);
  EXPECT_NEAR(bessel_i0(5), 27.239871823604442, 1e-12);
  EXPECT_NEAR(bessel_i0(10) / 2815.7166284662544, 1, 1e-14);
}

TEST(FirDesign, KaiserWindowIsOneInTheMiddleAndFallsSymmetricallyToTheEnds) {
  for (const std::size_t taps : {1u, 2u, 7u, 64u}) {
    SCOPED_TRACE(taps);
    for (std::size_t i = 0; i < taps; ++i)
      EXPECT_DOUBLE_EQ(kaiser_window(i, taps, 6), kaiser_window(taps - 1 - i, taps, 6));
    if (taps % 2 == 1) {
      EXPECT_DOUBLE_EQ(kaiser_window(taps / 2, taps, 6), 1);
    }
    if (taps > 1) {
      EXPECT_NEAR(kaiser_window(0, taps, 6), 1 / bessel_i0(6), 1e-15);
    }
  }
}

// A design meets what it was designed for: the length from Kaiser's
// estimate, the shape from the attenuation, the cutoff between the edges.
struct Band {
  double attenuation_db, pass, stop;  // fractions of the rate
};

class FirDesignBandTest : public ::testing::TestWithParam<Band> {};

TEST_P(FirDesignBandTest, LowpassIsFlatToItsPassEdgeAndDownFromItsStopEdge) {
  const Band b = GetParam();
  const std::size_t taps = kaiser_length(b.attenuation_db, b.stop - b.pass);
  const std::vector<double> h = lowpass(taps, (b.pass + b.stop) / 2, kaiser_beta(b.attenuation_db));
  EXPECT_NEAR(std::accumulate(h.begin(), h.end(), 0.0), 1, 1e-12);
  for (std::size_t i = 0; i < taps; ++i) EXPECT_DOUBLE_EQ(h[i], h[taps - 1 - i]);
  double worst_pass = 0, worst_stop = -300;
  for (double f = 0; f <= 0.5; f += 0.0005) {
    const double db = response_db(h, f, 1);
    if (f <= b.pass) worst_pass = std::max(worst_pass, std::abs(db));
    if (f >= b.stop) worst_stop = std::max(worst_stop, db);
  }
  // The pass band ripples by about as much as the stop band lets through.
  EXPECT_LT(worst_pass, 2 * 20 * std::log10(1 + std::pow(10, -b.attenuation_db / 20)));
  EXPECT_LT(worst_stop, -b.attenuation_db + 1);  // Kaiser's estimate is good to about 1 dB
}

TEST_P(FirDesignBandTest, BandpassPassesBetweenItsCutoffsAndStopsOutside) {
  const Band b = GetParam();
  const double width = b.stop - b.pass;
  const double low = 0.1, high = 0.1 + 2 * width + 0.05;
  std::size_t taps = kaiser_length(b.attenuation_db, width);
  taps += taps % 2 == 0 ? 1 : 0;
  const std::vector<double> h = bandpass(taps, low, high, kaiser_beta(b.attenuation_db));
  const double middle = response_db(h, (low + high) / 2, 1);
  EXPECT_NEAR(middle, 0, 0.05);
  for (const double f : {low - width / 2 - 0.002, high + width / 2 + 0.002})
    EXPECT_LT(response_db(h, f, 1) - middle, -b.attenuation_db + 6) << f;   // two edges' ripples
  EXPECT_NEAR(response_db(h, low, 1) - middle, 20 * std::log10(0.5), 0.1);  // the cutoff: half
}

INSTANTIATE_TEST_SUITE_P(Attenuations, FirDesignBandTest,
                         ::testing::Values(Band{40, 0.1, 0.15}, Band{50, 0.2, 0.25},
                                           Band{70, 0.026, 0.035}, Band{80, 0.3, 0.35}));

// A linear-phase high-pass made minimum-phase: the same magnitude at every
// frequency, its zeros at DC kept, and its energy as early as it can be (the
// partial energies of a minimum-phase filter are the largest of all filters
// of its magnitude, so they are at least those of the linear-phase one).
TEST(FirDesign, MinimumPhaseKeepsTheMagnitudeAndMovesTheEnergyForward) {
  // A delayed copy less a triangular average: a double zero at DC.
  constexpr int kAverage = 24;
  std::vector<double> h(2 * kAverage - 1);
  for (int j = 0; j < 2 * kAverage - 1; ++j)
    h[j] = -static_cast<double>(std::min(j + 1, 2 * kAverage - 1 - j)) / (kAverage * kAverage);
  h[kAverage - 1] += 1;
  const std::vector<double> m = minimum_phase(h, 2);
  ASSERT_EQ(m.size(), h.size());
  EXPECT_NEAR(std::accumulate(m.begin(), m.end(), 0.0), 0, 1e-12);
  for (double f = 0.01; f < 0.5; f += 0.01) {
    EXPECT_NEAR(response_db(m, f, 1), response_db(h, f, 1), 1e-6) << f;
  }
  double partial_h = 0, partial_m = 0;
  for (std::size_t i = 0; i < h.size(); ++i) {
    partial_h += h[i] * h[i];
    partial_m += m[i] * m[i];
    EXPECT_GE(partial_m, partial_h - 1e-9) << i;
  }
  EXPECT_GT(m[0], 0.8);  // a step is heard at once, most of it
}

}  // namespace
}  // namespace hell::fir
