/*
 * Checks the measurements against synthetic signals whose frequencies, levels and change points
 * are known exactly. Most signals come from one renderer of consecutive notes, with offsets,
 * noise, weaker tones or filtering added where a test needs them. Expected values are worked out
 * from the signal's own parameters, and the tolerances show how precise each measurement has to
 * be. The segmentation test runs the same checks over a table of note sequences.
 */
#include "testing/signal_measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace hell {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

struct Note {
  double frequency;  // 0: silence
  double seconds;
};

// Phase-continuous notes; note boundaries fall between samples where the
// durations say, and the phase runs on through silences.
std::vector<float> render_notes(const std::vector<Note>& notes, double rate, double amplitude,
                                double phase = 0.3) {
  double total = 0;
  for (const Note& n : notes) total += n.seconds;
  // The total is cut down to whole samples, so the last note can end up to one sample early.
  std::vector<float> out(static_cast<std::size_t>(total * rate));
  std::size_t note = 0;
  double start = 0, phase_at_start = phase;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    // A loop, not a single test, so that notes shorter than a sample are stepped over. The last
    // note is never left, even if rounding puts a sample past its end.
    while (note + 1 < notes.size() && t >= start + notes[note].seconds) {
      // The phase advances by the note's exact duration, not by its count of samples, and this
      // lets a change fall between two samples. A silence has frequency 0 and adds nothing, so the
      // next tone resumes at the phase where the last one stopped.
      phase_at_start += kTwoPi * notes[note].frequency * notes[note].seconds;
      start += notes[note].seconds;
      ++note;
    }
    const double f = notes[note].frequency;
    const double p = phase_at_start + kTwoPi * f * (t - start);
    out[i] = f > 0 ? static_cast<float>(amplitude * std::sin(p)) : 0.0f;
  }
  return out;
}

std::vector<float> sine(double frequency, double seconds, double rate, double amplitude = 0.5,
                        double phase = 0.7) {
  return render_notes({{frequency, seconds}}, rate, amplitude, phase);
}

TEST(MeasureFrequency, IsPreciseForCleanAndDistortedTones) {
  struct Case {
    double frequency, seconds, rate;
  };
  // The last case is the hardest: 960 samples hold about 15.7 cycles. Padded to 4096 its bins lie
  // 11.7 Hz apart, so an error of 0.01 Hz can be met only by the search between bins.
  const Case cases[] = {{440, 0.3, 48000},      {748.0519, 0.3, 48000}, {1028.5714, 0.3, 44100},
                        {822.857, 0.05, 48000}, {3000.3, 0.1, 48000},   {783.6735, 0.02, 48000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frequency);
    const auto clean = sine(c.frequency, c.seconds, c.rate);
    EXPECT_NEAR(measure_frequency(clean, c.rate), c.frequency, 0.01);

    // Harmonics at -20 and -26 dB and a DC offset, as a filtered line gives.
    auto distorted = clean;
    for (std::size_t i = 0; i < distorted.size(); ++i) {
      const double t = static_cast<double>(i) / c.rate;
      distorted[i] += static_cast<float>(0.05 * std::sin(kTwoPi * 2 * c.frequency * t + 1) +
                                         0.025 * std::sin(kTwoPi * 3 * c.frequency * t) + 0.1);
    }
    EXPECT_NEAR(measure_frequency(distorted, c.rate), c.frequency, 0.01);
  }
}

TEST(MeasureFrequency, ToleratesNoiseAndHonoursTheSearchRange) {
  // A fixed seed keeps the noise the same from run to run.
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0, 0.01f);
  auto x = sine(900, 0.3, 48000);
  const auto other = sine(2500, 0.3, 48000, 0.9);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] += other[i] + noise(random);
  // Over the default range the stronger tone wins, 0.9 against 0.5. The next check narrows the
  // range to exclude it, and the weaker one must be found unharmed.
  EXPECT_NEAR(measure_frequency(x, 48000), 2500, 0.05);
  EXPECT_NEAR(measure_frequency(x, 48000, 300, 2000), 900, 0.05);
}

TEST(MeasureFrequency, SilenceHasNone) {
  const std::vector<float> silence(4800, 0.0f);
  EXPECT_EQ(measure_frequency(silence, 48000), 0);
}

TEST(ToneAmplitude, FitsTheSineAtTheGivenFrequency) {
  // 2462 samples hold about 51.3 cycles, so the two tones are not orthogonal over the stretch and
  // each disturbs the other's fit a little, hence the tolerance of 2e-3.
  auto x = sine(1000, 0.0513, 48000, 0.3);
  const auto weaker = sine(1500, 0.0513, 48000, 0.1);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] += weaker[i] + 0.2f;
  EXPECT_NEAR(tone_amplitude(x, 48000, 1000), 0.3, 2e-3);
  EXPECT_NEAR(tone_amplitude(x, 48000, 1500), 0.1, 2e-3);
}

// What lies beside the band is measured whole, what lies in it not at all:
// hums at 500 Hz (where the tick of a filtered key-down sat) and 2 kHz beside
// a band of 750 to 1030 Hz, and a burst in the band whose edges are smooth.
TEST(PowerOutsideBand, MeasuresWhatLiesBesideTheBandAndNotWhatLiesInIt) {
  constexpr double kRate = 48000;
  for (const double hz : {500.0, 2000.0}) {
    const std::vector<float> hum = sine(hz, 0.01, kRate, 0.01);
    // A sine of amplitude A has a mean square of A * A / 2, so the ratio is 1, or 0 dB, if all of
    // the hum is counted. The 0.3 dB allows for the part that the short stretch's edges leak into
    // the band.
    EXPECT_NEAR(10 * std::log10(power_outside_band(hum, kRate, 750, 1030) / (0.01 * 0.01 / 2)), 0,
                0.3)
        << hz;
  }
  std::vector<float> burst = sine(890, 0.05, kRate, 0.3);
  for (std::size_t i = 0; i < burst.size(); ++i) {
    // Half a sine wave, applied squared on the next line, which gives a Hann shape that starts and
    // ends near zero. A burst cut off abruptly would leak much more power out of the band.
    const double hann = std::sin(std::numbers::pi * static_cast<double>(i) / burst.size());
    burst[i] = static_cast<float>(burst[i] * hann * hann);
  }
  EXPECT_LT(10 * std::log10(power_outside_band(burst, kRate, 750, 1030) / (0.3 * 0.3 / 2)), -60);
  EXPECT_EQ(power_outside_band(std::vector<float>(480, 0.0f), kRate, 750, 1030), 0);
}

TEST(FirstSound, IsTheFirstSampleThatReachesTheLevel) {
  const std::vector<float> x = {0.0f, 0.125f, -0.25f, 0.375f, -0.5f};
  EXPECT_EQ(first_sound(x, 0.25), 2u);  // either sign
  EXPECT_EQ(first_sound(x, 0.4), 4u);
  EXPECT_EQ(first_sound(x, 1), x.size());
}

TEST(StrongestAbove, MeasuresTheWorstComponentRelativeToTheTone) {
  struct Case {
    double spur_hz, spur_db, expected_db;
  };
  // The last spur lies below the 4000 Hz limit and must be ignored. Its -200 is not a level to
  // match but selects the branch that accepts anything under -85 dB, where window sidelobes are
  // all that is left.
  const Case cases[] = {{5000, -50, -50}, {4100, -35, -35}, {12000, -60, -60}, {3500, -20, -200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spur_hz);
    auto x = sine(1000, 0.3, 48000, 0.5);
    const auto spur = sine(c.spur_hz, 0.3, 48000, 0.5 * std::pow(10, c.spur_db / 20));
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += spur[i];
    const double level = strongest_above_db(x, 48000, 4000);
    if (c.expected_db > -100) {
      EXPECT_NEAR(level, c.expected_db, 1.0);
    } else {
      EXPECT_LT(level, -85);
    }
  }
}

TEST(Levels, MeanRmsAndPeakOfAnOffsetSine) {
  auto x = sine(1000, 0.1, 48000, 0.5, 0);  // 100 whole cycles
  for (float& s : x) s += 0.25f;
  EXPECT_NEAR(mean_level(x), 0.25, 1e-6);
  // The squares of offset and sine add: 0.0625 + 0.125 = 0.1875, whose root is about 0.433.
  EXPECT_NEAR(rms_level(x), std::sqrt(0.25 * 0.25 + 0.5 * 0.5 / 2), 1e-6);
  // One cycle is 48 samples and starts at phase 0, so sample 12 falls on the crest and the peak is
  // 0.25 + 0.5.
  EXPECT_NEAR(peak_level(x), 0.75, 1e-4);
}

TEST(PowerSpectrum, SharesPowerAndMeasuresWidthsOfTwoTonesOverDc) {
  // 0.5 at 800 Hz and 0.005 (-40 dB) at 2000 Hz over a DC of 0.1.
  auto x = sine(800, 2.0, 48000, 0.5);
  const auto weak = sine(2000, 2.0, 48000, 0.005);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] += weak[i] + 0.1f;
  const PowerSpectrum p = power_spectrum(x, 48000);
  EXPECT_NEAR(p.bin_hz, 48000.0 / 8192, 1e-9);
  EXPECT_NEAR(p.total(), 0.1 * 0.1 + 0.5 * 0.5 / 2 + 0.005 * 0.005 / 2, 1e-3 * p.total());
  EXPECT_NEAR(p.between(700, 900), 0.125, 1e-3);
  // A tenth of a tenth in amplitude, 0.005 to 0.5, is 1e-4 in power.
  EXPECT_NEAR(p.between(1900, 2100) / p.between(700, 900), 1e-4, 1e-6);
  EXPECT_NEAR(p.between(0, 50), 0.01, 1e-4);
  EXPECT_LT(p.between(1000, 1900) + p.between(2100, 24000), 1e-9 * p.total());
  // 99 % of the power: from DC to the tone.
  const auto [lo, hi] = p.occupied(0.99);
  // Half a percent of the total, about 0.000675, may be cut from each side. DC holds 0.01, too
  // much to cut, so the band starts at 0; the weak tone's 0.0000125 fits within the allowance and
  // falls outside the upper edge.
  EXPECT_EQ(lo, 0.0);
  EXPECT_NEAR(hi, 800, 30);
  // Within 30 dB of the tone: the tone and DC (-11 dB) alone; within 50 dB
  // the weak tone too; the window widens each by some 25 Hz.
  const auto [lo30, hi30] = p.width_at(30);
  EXPECT_EQ(lo30, 0.0);
  EXPECT_NEAR(hi30, 800, 30);
  // At 50 dB the floor drops below the weak tone's -40 dB, so the upper edge moves from the strong
  // tone to the weak one.
  const auto [lo50, hi50] = p.width_at(50);
  EXPECT_EQ(lo50, 0.0);
  EXPECT_NEAR(hi50, 2000, 30);
}

struct SegmentCase {
  const char* name;
  std::vector<Note> notes;
  double rate;
};

class SegmentTonesTest : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(SegmentTonesTest, FindsEveryNoteItsFrequencyAndItsBoundaries) {
  const SegmentCase& c = GetParam();
  const auto x = render_notes(c.notes, c.rate, 0.4);
  const auto segments = segment_tones(x, c.rate);
  // Stops the test on a wrong count, since the loop below indexes segments by note.
  ASSERT_EQ(segments.size(), c.notes.size());
  double start = 0;
  for (std::size_t i = 0; i < c.notes.size(); ++i) {
    SCOPED_TRACE(i);
    const double f = c.notes[i].frequency;
    if (f == 0) {
      EXPECT_EQ(segments[i].frequency, 0);
    } else {
      EXPECT_NEAR(segments[i].frequency, f, 0.05);
      EXPECT_NEAR(segments[i].amplitude, 0.4, 0.01);
    }
    // The first segment begins at 0 by construction, so there is no boundary to check.
    if (i > 0) {
      const bool between_tones = f > 0 && c.notes[i - 1].frequency > 0;
      // Two tones meet without a phase jump, so their boundary is refined from the phases to a
      // fraction of a sample. Against silence there is no second phase, and half a sample is the
      // best a fit can promise.
      EXPECT_NEAR(segments[i].begin, start * c.rate, between_tones ? 0.05 : 0.5);
    }
    start += c.notes[i].seconds;
  }
}

// Many durations are not whole samples, such as 0.0913 s at 48 kHz, or 4382.4. The closest tones
// lie 9.45 Hz apart, just over twice the 4 Hz tolerance that would join them, and each note
// outlasts the 15 ms minimum.
INSTANTIATE_TEST_SUITE_P(
    Sequences, SegmentTonesTest,
    ::testing::Values(
        SegmentCase{
            "RowsOfTheTable", {{650, 0.0913}, {700, 0.05}, {750, 0.15}, {950, 0.0371}}, 48000},
        SegmentCase{"TenHertzApart", {{783.67, 0.0521}, {793.12, 0.0504}, {802.79, 0.0498}}, 48000},
        SegmentCase{
            "WithSilences", {{0, 0.03}, {800, 0.05}, {0, 0.0417}, {1020, 0.06}, {0, 0.03}}, 44100},
        SegmentCase{"FskShift", {{900, 0.1}, {1100, 0.0273}, {900, 0.1}}, 48000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocateFrequencyChange, ResolvesAFractionOfASample) {
  const double rate = 48000;
  // At 48 kHz these put the change at about 2400, 2400.5 and 2400.25 samples, so a method that
  // rounds to whole samples cannot pass all three.
  for (double at : {0.05, 0.0500104, 0.0500052}) {
    SCOPED_TRACE(at);
    const auto x = render_notes({{866.17, at}, {914.29, 0.05}}, rate, 0.5);
    // The guess is 40 samples late on purpose; the search span of 200 must recover the true place.
    const double found = locate_frequency_change(x, rate, 866.17, 914.29, at * rate + 40, 200, 960);
    // The change lies between the last sample of the first note and the first of the second.
    const double first_after = std::ceil(at * rate);
    EXPECT_NEAR(found, at * rate, 0.05) << first_after;
  }
}

TEST(TonePresence, MakesOnsetAndEndOfAFilteredBurstItsDurationApart) {
  const double rate = 48000;
  auto x = render_notes({{0, 0.0201}, {1000, 0.04}, {0, 0.0299}}, rate, 0.5);
  // A two-pole low-pass and a one-pole DC blocker smear both edges.
  double a = 0, b = 0, previous_in = 0, previous_out = 0;
  for (float& v : x) {
    a += 0.3 * (v - a);
    b += 0.3 * (a - b);
    // The blocker passes changes and lets its output decay by 2 % per sample. previous_in holds
    // the low-pass output b, as that is this stage's input.
    const double out = b - previous_in + 0.98 * previous_out;
    previous_in = b;
    previous_out = out;
    v = static_cast<float>(out + 0.05);  // and an offset
  }
  // The window is 192 samples, four cycles of 1000 Hz. The burst runs from about 965 to 2885, so
  // the reference at 1925 sits in its middle, clear of both smeared edges.
  const auto presence = tone_presence(x, rate, 1000, 48 * 4, 1925);
  const auto crossings = level_crossings(presence, 0.5);
  ASSERT_EQ(crossings.size(), 2u);
  // The filters delay the onset, so its place is checked loosely. The same delay applies to the
  // end and cancels in the difference, which must match 1920 samples to 0.01.
  EXPECT_NEAR(crossings[0], 0.0201 * rate, 8);
  EXPECT_NEAR(crossings[1] - crossings[0], 0.04 * rate, 0.01);
}

}  // namespace
}  // namespace hell
