#include "serial/line_signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "core/program_end.h"
#include "testing/line_audio_reference.h"
#include "testing/signal_measure.h"

namespace hell {
namespace {

// Tone frequency of a string of `length` bytes holding four cycles, Hz.
double tone_of(std::size_t length) {
  // 80 bytes give 4 x 16457.142857 / 80 = 822.86 Hz. A single pattern holds one cycle, so callers
  // pass four times its length.
  return 4 * LineAudioSource::kSlotRate / static_cast<double>(length);
}

// One cycle of a tone for each length from 16 to 22 bytes. The spliced members are built from the
// others by their initializers, which run in declaration order, so the even lengths must stay
// declared above them.
struct Patterns {
  std::string w16 = "SX\\__\\XSMHDAADHM";
  std::string w18 = "SX[^_^[XSMIEBABEIM";
  std::string w20 = "RVZ]__]ZVRNIECAACEIN";
  std::string w22 = "RUY]^_^]YURNJFCBABCFJN";
  // The spliced ones: the high half of one pattern, the low half of the next longer.
  std::string w17 = w16.substr(0, 8) + w18.substr(9);
  // 9 bytes of w18 and the last 10 of w20 make 19. The cut falls where each pattern passes from
  // its high half to its low half, so the splice is still a single cycle.
  std::string w19 = w18.substr(0, 9) + w20.substr(10);
  std::string w21 = w20.substr(0, 10) + w22.substr(11);

  // Takes lengths 16 to 22; any other value falls through to w22 without an error.
  const std::string& operator[](int length) const {
    switch (length) {
      case 16:
        return w16;
      case 17:
        return w17;
      case 18:
        return w18;
      case 19:
        return w19;
      case 20:
        return w20;
      case 21:
        return w21;
      default:
        return w22;
    }
  }
};

// The low five bits of '7' are 10111, so each slot sends 0 11101 1. The line repeats every slot,
// which leaves only a constant level and components from 16457 Hz up, all outside the band that is
// passed.
const std::string kSilence(80, '7');

// A line fed from a script: bytes, then idle slots that the sender either
// expects to be filled (an underrun) or not.
class ScriptedBytes : public ByteSource {
 public:
  // Script entries are ints so that these negative markers can't collide with a byte value from 0
  // to 255.
  static constexpr int kIdle = -1;
  static constexpr int kStarved = -2;

  ScriptedBytes& bytes(const std::string& s, int times = 1) {
    // The cast to unsigned char keeps bytes from 0x80 up positive: where char is signed, 0xFF
    // would otherwise be stored as -1 and be read as kIdle.
    for (int t = 0; t < times; ++t)
      for (char c : s) script_.push_back(static_cast<unsigned char>(c));
    return *this;
  }
  ScriptedBytes& idle(int slots, int kind = kIdle) {
    script_.insert(script_.end(), slots, kind);
    return *this;
  }
  // Slots in the script, bytes and idle ones alike. Divided by kSlotRate it gives the seconds
  // needed to play it through.
  std::size_t size() const { return script_.size(); }

  bool next_byte(std::uint8_t& byte) override {
    // Cleared on every call, so more_coming() speaks only of the slot just asked for. Past the
    // script's end the line idles plainly and adds no underruns.
    starved_ = false;
    if (next_ >= script_.size()) return false;
    const int entry = script_[next_++];
    if (entry < 0) {
      starved_ = entry == kStarved;
      return false;
    }
    byte = static_cast<std::uint8_t>(entry);
    return true;
  }
  // The base class's starved() returns this too, so one kStarved entry counts as one underrun.
  bool more_coming() const override { return starved_; }

 private:
  std::vector<int> script_;
  std::size_t next_ = 0;
  bool starved_ = false;
};

// A line that always has the next byte of a repeated string.
class RepeatedBytes : public ByteSource {
 public:
  // The string must not be empty, since next_byte() takes the index modulo its size.
  explicit RepeatedBytes(std::string s) : s_(std::move(s)) {}
  bool next_byte(std::uint8_t& byte) override {
    byte = static_cast<std::uint8_t>(s_[i_++ % s_.size()]);
    return true;
  }

 private:
  std::string s_;
  std::size_t i_ = 0;
};

// Carries on from where the line's last render stopped. The length is rounded to the nearest
// sample, so 0.4 s at 48000 Hz is 19200 samples.
std::vector<float> render(LineAudioSource& line, double seconds) {
  std::vector<float> out(static_cast<std::size_t>(std::lround(seconds * line.sample_rate())));
  line.render(out.data(), out.size());
  return out;
}

// Cuts out the samples between two times in seconds. The span points into x, so a temporary vector
// may be passed only when the result is used up within the same expression.
std::span<const float> stretch(const std::vector<float>& x, int rate, double from, double to) {
  const auto b = static_cast<std::size_t>(from * rate), e = static_cast<std::size_t>(to * rate);
  return std::span<const float>(x).subspan(b, e - b);
}

// The patterns of each tone set's strings, rows 1 to 7.
const std::vector<std::vector<int>> kToneSets[3] = {{{21, 21, 21, 21},
                                                     {21, 21, 21, 20},
                                                     {21, 20, 21, 20},
                                                     {21, 20, 20, 20},
                                                     {20, 20, 20, 20},
                                                     {20, 20, 20, 19},
                                                     {20, 19, 20, 19}},
                                                    {{21, 21, 21, 21},
                                                     {21, 20, 21, 20},
                                                     {20, 20, 20, 20},
                                                     {19, 20, 19, 20},
                                                     {19, 19, 19, 19},
                                                     {19, 18, 19, 18},
                                                     {18, 18, 18, 18}},
                                                    {{22, 22, 22, 22},
                                                     {21, 21, 21, 21},
                                                     {20, 20, 20, 20},
                                                     {19, 19, 19, 19},
                                                     {18, 18, 18, 18},
                                                     {17, 17, 17, 17},
                                                     {16, 16, 16, 16}}};

// Set and row count from 1. Set 1, row 2 joins patterns of 21, 21, 21 and 20 bytes: four cycles in
// 83 bytes, or 793.12 Hz, a pitch that no single pattern length gives.
std::string tone_string(int set, int row) {
  const Patterns w;
  std::string tone;
  for (int p : kToneSets[set - 1][static_cast<std::size_t>(row - 1)]) tone += w[p];
  return tone;
}

struct ToneStringCase {
  int set;
  int row;
  double table_hz;  // as the tables print it, to 0.01 Hz
  int rate;
};

class ToneStringTest : public ::testing::TestWithParam<ToneStringCase> {};

TEST_P(ToneStringTest, SoundsAtItsFrequencyWithNothingAbove4kHzAndNoDc) {
  const ToneStringCase& c = GetParam();
  const std::string tone = tone_string(c.set, c.row);
  RepeatedBytes bytes(tone);
  LineAudioSource line(bytes, c.rate);
  const auto x = render(line, 0.4);
  // The first 0.1 s is left out because the line starts from endless mark, and the filters need
  // time to settle on the tone.
  const auto steady = stretch(x, c.rate, 0.1, 0.4);

  const double f = measure_frequency(steady, c.rate);
  EXPECT_NEAR(f, tone_of(tone.size()), 0.05);
  // The tolerance is a little wider than the one above because the table's figures are rounded to
  // 0.01 Hz.
  EXPECT_NEAR(f, c.table_hz, 0.06);
  EXPECT_LT(strongest_above_db(steady, c.rate, 4000), -40);
  const double amplitude = tone_amplitude(steady, c.rate, f);
  EXPECT_GT(amplitude, 0.1);
  // Measured against the tone's own amplitude, so the limit holds whatever the output level.
  EXPECT_LT(std::abs(mean_level(steady)), 1e-3 * amplitude);
  // Checked on the whole render, including the onset that the other measurements skip.
  EXPECT_LE(peak_level(x), 0.9);
}

std::vector<ToneStringCase> tone_string_cases() {
  const double table[3][7] = {{783.67, 793.12, 802.79, 812.70, 822.86, 833.27, 843.96},
                              {783.67, 802.79, 822.86, 843.96, 866.17, 889.58, 914.29},
                              {748.05, 783.67, 822.86, 866.17, 914.29, 968.07, 1028.57}};
  std::vector<ToneStringCase> cases;
  for (int s = 0; s < 3; ++s)
    for (int r = 0; r < 7; ++r) cases.push_back({s + 1, r + 1, table[s][r], 48000});
  // 44100 Hz needs 147 filter phases (147/32 of 9600 Hz) where 48000 Hz needs 5. Set 3 is enough
  // here, as it holds both the lowest and the highest tone of all the sets.
  for (int r = 0; r < 7; ++r) cases.push_back({3, r + 1, table[2][r], 44100});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(AllSets, ToneStringTest, ::testing::ValuesIn(tone_string_cases()),
                         [](const auto& info) {
                           // The rate has to be in the name: set 3's rows run at two rates, and
                           // test names must be unique.
                           return "Set" + std::to_string(info.param.set) + "Row" +
                                  std::to_string(info.param.row) + "At" +
                                  std::to_string(info.param.rate);
                         });

TEST(LineAudio, MarkIdleAndTheSilenceStringAreSilent) {
  ScriptedBytes idle;
  LineAudioSource from_idle(idle, 48000);
  for (float s : render(from_idle, 0.2)) ASSERT_EQ(s, 0.0f);

  // The silence string after mark: the coupling capacitor's thump, then
  // silence once it has decayed (15 time constants of 6.7 ms).
  RepeatedBytes silence(kSilence);
  LineAudioSource silent(silence, 48000);
  EXPECT_LT(rms_level(stretch(render(silent, 0.35), 48000, 0.1, 0.35)), 1e-5);

  // After a transmission the line falls back to mark: silence once the filters settle.
  ScriptedBytes burst;
  burst.bytes(Patterns().w20, 400);
  LineAudioSource after(burst, 48000);
  const auto x = render(after, 0.8);
  ASSERT_GT(tone_amplitude(stretch(x, 48000, 0.1, 0.4), 48000, tone_of(4 * 20)), 0.1);
  EXPECT_LT(rms_level(stretch(x, 48000, 0.55, 0.8)), 1e-5);
}

// The coupling capacitor is causal: a step of the line's mean level (from
// mark to the silence string at every key-down, from mark to bytes of 0) is
// heard where it happens and decays after it. Before its place sounds only
// the microphone band's own rise, well within 0.5 ms; a linear-phase blocker
// put 40 % of the thump's energy earlier than that.
TEST(LineAudio, TheThumpOfAStepComesAfterIt) {
  for (const int rate : {48000, 44100, 8000}) {
    for (const std::string& after : {kSilence, std::string(1, '\0')}) {
      SCOPED_TRACE(std::to_string(rate) + (after == kSilence ? " silence" : " zeros"));
      ScriptedBytes s;
      s.idle(1600).bytes(after, static_cast<int>(6000 / after.size()));
      LineAudioSource line(s, rate);
      const auto x = render(line, 0.4);
      const double step = (1600 / LineAudioSource::kSlotRate + line.delay_seconds()) * rate;
      double before = 0, total = 0;
      for (std::size_t i = 0; i < x.size(); ++i) {
        const double e = static_cast<double>(x[i]) * x[i];
        total += e;
        if (static_cast<double>(i) < step - 0.0005 * rate) before += e;
      }
      EXPECT_GT(total, 0);
      EXPECT_LT(before / total, 1e-3);
    }
  }
}

// The sound of one byte between long idle stretches.
std::vector<float> single_slot(int slot, int rate = 48000) {
  ScriptedBytes s;
  // 300 slots are 18.2 ms, or exactly 875 samples at 48000 Hz, so the slot under test starts at
  // the same known place in every render.
  s.idle(300);
  if (slot == ScriptedBytes::kIdle) {
    s.idle(1);
  } else {
    s.bytes(std::string(1, static_cast<char>(slot)));
  }
  LineAudioSource line(s, rate);
  return render(line, 0.06);
}

// Where the energy of the difference of two renders sits, in samples.
double centroid_of_difference(const std::vector<float>& a, const std::vector<float>& b,
                              double* energy = nullptr) {
  // Weights each sample's index by the squared difference, which finds a position to a fraction of
  // a sample. The two renders must be equally long and must differ somewhere, or the final
  // division is 0 / 0.
  double moment = 0, total = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    moment += static_cast<double>(i) * d * d;
    total += d * d;
  }
  if (energy) *energy = total;
  return moment / total;
}

TEST(LineAudio, FramesEachByteAsStartBitFiveDataBitsLsbFirstAndStopBit) {
  constexpr int rate = 48000;
  // About 0.417 samples, so one bit is shorter than a sample. That is why positions are taken as
  // centroids instead of being looked for in the waveform.
  constexpr double bit = static_cast<double>(rate) / LineAudioSource::kBitRate;  // samples

  // Bits 5 to 7 never reach the line.
  EXPECT_EQ(single_slot('_'), single_slot(0x1F));
  EXPECT_EQ(single_slot('A'), single_slot(0xE1));

  // "@" is 0 00000 1. "A" differs from it in line bit 1 (data bit 0), "P" in
  // line bit 5 (data bit 4); an idle slot differs from "_" (0 11111 1) in
  // line bit 0, the start bit.
  const auto at = single_slot('@');
  double e_start, e_first, e_last;
  // The filters are linear, so the difference of two renders is their response to just the bit
  // that differs. Its centroid includes the filters' delay, which drops out when two centroids are
  // subtracted.
  const double start_bit =
      centroid_of_difference(single_slot(ScriptedBytes::kIdle), single_slot('_'), &e_start);
  const double data_bit_0 = centroid_of_difference(single_slot('A'), at, &e_first);
  const double data_bit_4 = centroid_of_difference(single_slot('P'), at, &e_last);
  // Data bit 0 comes one bit after the start bit, and data bit 4 four bits later, 1.67 samples.
  // With the most significant bit sent first the second distance would be negative.
  EXPECT_NEAR(data_bit_0 - start_bit, 1 * bit, 0.05);
  EXPECT_NEAR(data_bit_4 - data_bit_0, 4 * bit, 0.05);
  // One bit each, of the same weight.
  EXPECT_NEAR(e_first / e_start, 1, 0.02);
  EXPECT_NEAR(e_last / e_start, 1, 0.02);
}

TEST(LineAudio, SlotClockIsExactAndRenderingIsIndependentOfBlockSizes) {
  for (int rate : {48000, 44100, 96000, 22050, 8000}) {
    SCOPED_TRACE(rate);
    RepeatedBytes a(Patterns().w18), b(Patterns().w18);
    LineAudioSource whole(a, rate), pieces(b, rate);
    // Twelve seconds are 197485.7 slots, so a clock only 20 parts per million off would be about 4
    // slots out by the end and break the limit of 3.
    const std::size_t total = static_cast<std::size_t>(rate) * 12;
    std::vector<float> x(total), y(total);
    whole.render(x.data(), total);
    std::mt19937 random(rate);
    std::size_t done = 0;
    while (done < total) {
      // Blocks of 1 to 3000 samples, cut at arbitrary places, so batches inside the renderer begin
      // and end at many different phases.
      const std::size_t n = std::min<std::size_t>(total - done, 1 + random() % 3000);
      pieces.render(y.data() + done, n);
      done += n;
      const double exact = static_cast<double>(done) * LineAudioSource::kSlotRate / rate;
      ASSERT_NEAR(static_cast<double>(pieces.slots()), exact, 3);
    }
    // Exact equality, not closeness: where render() calls are split must not change even the last
    // bit of a sample.
    EXPECT_EQ(x, y);
    // The source never runs dry, so each slot pulled has to carry a byte.
    EXPECT_EQ(pieces.bytes_sent(), pieces.slots());
  }
}

struct BurstCase {
  int rate;
  int pattern;
  int strings;  // tone strings of 4 patterns in the burst
  bool filter = false;
};

class BurstTest : public ::testing::TestWithParam<BurstCase> {};

TEST_P(BurstTest, LastsItsByteCountWithinAFractionOfASample) {
  const BurstCase& c = GetParam();
  const Patterns w;
  const std::string& pattern = w[c.pattern];
  // 2.916667 samples at 48000 Hz. A burst of 4 x 16 x 10 = 640 bytes is then 1866.67 samples, not
  // a whole number.
  const double per_byte = c.rate / LineAudioSource::kSlotRate;  // samples
  const int tone_bytes = 4 * c.pattern * c.strings;
  const int gap_bytes = 80 * 25;

  ScriptedBytes s;
  // The gaps are silence strings, not idle line, so bytes flow from start to end. With the filter
  // on, the envelope therefore stays open and the edges measured are the tone's own.
  s.bytes(kSilence, 25).bytes(pattern, 4 * c.strings).bytes(kSilence, 25);
  s.bytes(pattern, 4 * c.strings).bytes(kSilence, 25);
  LineAudioSource line(s, c.rate, LineSignalOptions{.filter = c.filter});
  const auto x = render(line, static_cast<double>(s.size()) / LineAudioSource::kSlotRate);

  const double f = tone_of(4 * pattern.size());
  const std::size_t period = static_cast<std::size_t>(std::lround(c.rate / f));
  const double first_onset = gap_bytes * per_byte + line.delay_seconds() * c.rate;
  // Each burst against its own steady state: the second need not start in
  // the phase of the first.
  std::vector<double> crossings;
  for (int burst = 0; burst < 2; ++burst) {
    const double onset = first_onset + burst * (tone_bytes + gap_bytes) * per_byte;
    // Each window takes in half a gap on either side of its burst, so it holds that burst alone.
    const auto from = static_cast<std::size_t>(onset - gap_bytes * per_byte / 2);
    const auto to = static_cast<std::size_t>(onset + (tone_bytes + gap_bytes / 2.0) * per_byte);
    const auto around = std::span<const float>(x).subspan(from, to - from);
    // Made relative to the start of the window, because the span is indexed from there.
    const auto middle = static_cast<std::size_t>(onset + tone_bytes * per_byte / 2) - from;
    const auto found = level_crossings(tone_presence(around, c.rate, f, 8 * period, middle), 0.5);
    // One rise and one fall through half level. This must stop the test on failure, since the
    // checks below index four crossings.
    ASSERT_EQ(found.size(), 2u) << burst;
    for (double at : found) crossings.push_back(at + static_cast<double>(from));
  }
  // Both edges are delayed alike by the filters and the measuring window, so the difference is
  // exact although the onset itself is known only to within a cycle.
  EXPECT_NEAR(crossings[1] - crossings[0], tone_bytes * per_byte, 0.05);
  EXPECT_NEAR(crossings[3] - crossings[2], tone_bytes * per_byte, 0.05);
  EXPECT_NEAR(crossings[2] - crossings[0], (tone_bytes + gap_bytes) * per_byte, 0.05);
  // The onset is heard the filters' delay after its bytes start: within a cycle.
  EXPECT_NEAR(crossings[0], first_onset, static_cast<double>(period));
}

// The bursts run from 400 to 836 bytes, and none comes to a whole number of samples. 836 bytes at
// 44100 Hz are 2240.22 samples, so a renderer that started or ended tones on whole samples would
// miss the 0.05 tolerance.
INSTANTIATE_TEST_SUITE_P(Rates, BurstTest,
                         ::testing::Values(BurstCase{48000, 16, 10}, BurstCase{48000, 22, 7},
                                           BurstCase{44100, 19, 11}, BurstCase{8000, 20, 5},
                                           BurstCase{48000, 16, 10, true},
                                           BurstCase{48000, 22, 7, true},
                                           BurstCase{44100, 19, 11, true}));

TEST(LineAudio, CountsIdleSlotsAsUnderrunsOnlyWhenMoreWasComing) {
  ScriptedBytes s;
  s.bytes(Patterns().w20, 3)
      .idle(2, ScriptedBytes::kStarved)
      .bytes(Patterns().w20)
      .idle(5)
      .idle(1, ScriptedBytes::kStarved)
      .bytes(kSilence);
  LineAudioSource line(s, 48000);
  // 0.05 s is about 823 slots and the script has 168, so it is played to its end. The plain idle
  // slots within it and after it must not be counted.
  render(line, 0.05);
  // The run of 2 and the single starved slot; the 5 plain idle slots between the bytes and that
  // slot don't count.
  EXPECT_EQ(line.underruns(), 3u);
  EXPECT_EQ(line.bytes_sent(), 4u * 20 + 80);
  EXPECT_GE(line.slots(), s.size());
}

// A dry spell is a run of starved slots, however long; a byte or a slot
// that nothing was coming for ends it.
TEST(LineAudio, CountsEachRunOfStarvedSlotsAsOneDrySpell) {
  struct Case {
    const char* name;
    std::function<void(ScriptedBytes&)> script;
    std::uint64_t spells;
    std::uint64_t slots;
  };
  const std::string tone = Patterns().w20;
  // `spells` counts runs and `slots` their total length. With a byte between runs of 4 and 6 there
  // are 2 spells and 10 underruns; with a plain idle slot between two runs of 3 there are 2 and 6,
  // as that slot ends the first run without being an underrun itself.
  const std::vector<Case> cases = {
      {"none", [&](ScriptedBytes& s) { s.bytes(tone, 3).idle(50); }, 0, 0},
      {"one long", [&](ScriptedBytes& s) { s.bytes(tone).idle(500, ScriptedBytes::kStarved); }, 1,
       500},
      {"two, a byte between",
       [&](ScriptedBytes& s) {
         s.idle(4, ScriptedBytes::kStarved).bytes("7").idle(6, ScriptedBytes::kStarved);
       },
       2, 10},
      {"two, an idle slot between",
       [&](ScriptedBytes& s) {
         s.idle(3, ScriptedBytes::kStarved).idle(1).idle(3, ScriptedBytes::kStarved);
       },
       2, 6},
  };
  for (const Case& c : cases) {
    ScriptedBytes s;
    c.script(s);
    s.idle(100);
    LineAudioSource line(s, 48000);
    render(line, 0.05);
    EXPECT_EQ(line.dry_spells(), c.spells) << c.name;
    EXPECT_EQ(line.underruns(), c.slots) << c.name;
  }
}

TEST(LineAudio, NoByteStreamExceedsTheBound) {
  for (int rate : {48000, 44100}) {
    SCOPED_TRACE(rate);
    std::mt19937 random(3);
    ScriptedBytes s;
    // Every pass adds at least one slot, so the script has 40000 or more, while 2 s of sound take
    // about 32914: it can't run out before the render ends.
    for (int i = 0; i < 40000; ++i) {
      if (random() % 4 == 0) {
        s.idle(1 + static_cast<int>(random() % 20));
      } else {
        // Long runs of one byte value hold the line's mean at one level and then move it abruptly,
        // which pushes the DC blocker harder than evenly mixed bytes would.
        s.bytes(std::string(1 + random() % 30, static_cast<char>(random() % 256)));
      }
    }
    LineAudioSource line(s, rate);
    EXPECT_NEAR(line.peak_bound(), 0.9, 1e-6);
    const auto x = render(line, 2.0);
    EXPECT_LE(peak_level(x), 0.9);
    // Keeps the bound from being met merely by output that is nearly silent.
    EXPECT_GT(peak_level(x), 0.2);
  }
}

TEST(LineAudio, RefusesRatesItCannotRender) {
  ScriptedBytes s;
  // 4000 is below the lowest rate of 8000. 44057 shares no factor with 9600, so it would need
  // 44057 filter phases, far over the limit of 4096.
  for (int rate : {4000, 44057}) {
    try {
      LineAudioSource line(s, rate);
      ADD_FAILURE() << rate;
    } catch (const FatalError& e) {
      // The message must name the refused rate, as in "44057 Hz".
      EXPECT_NE(std::string(e.what()).find(std::to_string(rate) + " Hz"), std::string::npos);
    }
  }
}

// --filter ----------------------------------------------------------------------

constexpr int kRate = 48000;

// Steady sound of a tone string repeated, filtered or not.
std::vector<float> steady_tone(const std::string& tone, bool filter) {
  RepeatedBytes bytes(tone);
  LineAudioSource line(bytes, kRate, LineSignalOptions{.filter = filter});
  const auto x = render(line, 0.5);
  const auto s = stretch(x, kRate, 0.1, 0.5);
  // Copied out, because the span points into x, which is gone once this returns.
  return {s.begin(), s.end()};
}

// Pixels as the emitters send them: per row, 10 ticks of its tone string
// and 3 of the silence string, row after row, for about two seconds.
std::string pixel_stream(int set) {
  std::string bytes;
  // Tested only between whole passes over the seven rows, so the string always ends on a complete
  // pass and RepeatedBytes can loop it without a break in the pattern. For set 1 a pass is 7350
  // bytes, and five passes make 36750, or 2.23 s.
  while (bytes.size() < 2 * LineAudioSource::kSlotRate) {
    for (int row = 1; row <= 7; ++row) {
      for (int t = 0; t < 10; ++t) bytes += tone_string(set, row);
      for (int t = 0; t < 3; ++t) bytes += kSilence;
    }
  }
  return bytes;
}

class LineFilterToneSetTest : public ::testing::TestWithParam<int> {};

TEST_P(LineFilterToneSetTest, TakesAwayTheHarmonicsAndKeepsTheTonesLevel) {
  const int set = GetParam();
  double least = 1e9, most = 0;
  for (int row = 1; row <= 7; ++row) {
    SCOPED_TRACE(row);
    const std::string tone = tone_string(set, row);
    const double f = tone_of(tone.size());
    const auto faithful = steady_tone(tone, false);
    const auto filtered = steady_tone(tone, true);
    // The stronger of the second and third harmonic relative to the tone in the same render, so
    // differences in overall level between the two lines drop out.
    const auto harmonics_db = [&](const std::vector<float>& x) {
      const double tone = tone_amplitude(x, kRate, f);
      return 20 *
             std::log10(std::max(tone_amplitude(x, kRate, 2 * f), tone_amplitude(x, kRate, 3 * f)) /
                        tone);
    };
    // The bit patterns carry their second or third harmonic strongly...
    EXPECT_GT(harmonics_db(faithful), -30);
    // ... the station's filter keeps both 40 dB below the tone.
    EXPECT_LT(harmonics_db(filtered), -40);
    EXPECT_NEAR(measure_frequency(filtered, kRate, 500, 1500), f, 0.05);
    // Only the spread of this ratio over the rows is checked at the end; a change of level common
    // to all the rows passes.
    const double ratio = tone_amplitude(filtered, kRate, f) / tone_amplitude(faithful, kRate, f);
    least = std::min(least, ratio);
    most = std::max(most, ratio);
  }
  // Flat over the set's tones: within 0.5 dB either way of one level.
  EXPECT_LT(20 * std::log10(most / least), 1.0);
}

TEST_P(LineFilterToneSetTest, KeepsTheThumpsOfToneAndSilence30DbBelowTheBand) {
  const int set = GetParam();
  const std::string bytes = pixel_stream(set);
  for (const bool filter : {false, true}) {
    SCOPED_TRACE(filter);
    RepeatedBytes source(bytes);
    LineAudioSource line(source, kRate, LineSignalOptions{.filter = filter});
    const auto x = render(line, 2.5);
    // Starts at 0.2 s so that the onset of the whole transmission isn't counted among the thumps
    // between tone and silence.
    const PowerSpectrum p = power_spectrum(stretch(x, kRate, 0.2, 2.5), kRate);
    const double band = p.between(700, 1100);
    // A factor of 10, not 20, because between() is used as power. The thumps come from the line's
    // mean changing: the 16-byte pattern has 54 ones and 58 zeros, a mean of -1/28, against 3/7
    // for the silence string.
    const double low_db = 10 * std::log10(p.between(0, 300) / band);
    const double thump_db = 10 * std::log10(p.between(0, 150) / band);
    if (filter) {
      EXPECT_LT(low_db, -30);
      EXPECT_LT(thump_db, -30);
    } else {
      // Shows that this byte stream does carry strong thumps, so the filtered result above can't
      // pass for lack of anything to remove.
      EXPECT_GT(low_db, -30);  // the faithful line: what the filter is for
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, LineFilterToneSetTest, ::testing::Values(1, 2, 3));

TEST(LineAudioFilter, EveryStretchOfSendingStartsAndEndsAtZeroWithoutAStep) {
  // Two transmissions after idle line, the first with a short underrun
  // inside, which is heard as it is rather than closed and opened again.
  const std::string tone = tone_string(3, 7);
  ScriptedBytes s;
  s.idle(3000);
  // Three starved slots last 0.18 ms, well under the 3 ms ramp (about 49 slots), so both halves
  // belong to one stretch. The 5000 idle slots further on do end it.
  s.bytes(tone, 60).idle(3, ScriptedBytes::kStarved).bytes(tone, 60);
  s.idle(5000);
  s.bytes(tone, 80);
  s.idle(3000);
  LineAudioSource line(s, kRate, LineSignalOptions{.filter = true});
  const auto x = render(line, static_cast<double>(s.size()) / LineAudioSource::kSlotRate);
  const double per_slot = kRate / LineAudioSource::kSlotRate;
  const double delay = line.delay_seconds() * kRate;
  const double f = tone_of(tone.size());
  // 0.25 to 0.3 s is about slots 4114 to 4937, inside the first half of the first transmission,
  // which runs from slot 3000 to 6840.
  const double level = tone_amplitude(stretch(x, kRate, 0.25, 0.3), kRate, f);
  ASSERT_GT(level, 0.1);

  // In slots: 3000 idle, 120 strings of 64 bytes and the 3 underrun slots give 10683, and the
  // second transmission starts at 15683.
  const double first_end = 3000 + 120 * 64 + 3, second_start = first_end + 5000;
  const double starts[2] = {3000 * per_slot + delay, second_start * per_slot + delay};
  const double ends[2] = {first_end * per_slot + delay,
                          (second_start + 80 * 64) * per_slot + delay};
  std::size_t from = 0;
  for (int t = 0; t < 2; ++t) {
    SCOPED_TRACE(t);
    std::size_t first = from;
    while (first < x.size() && x[first] == 0.0f) ++first;
    std::size_t last = first;
    // The search stops 500 samples after the expected end. The idle gap is 14583 samples, so the
    // next transmission can't be taken for the end of this one.
    for (std::size_t i = first; i < std::min(x.size(), static_cast<std::size_t>(ends[t]) + 500);
         ++i)
      if (x[i] != 0.0f) last = i;
    // Heard from the first byte's moment to the last one's, the filter's
    // delay later: exactly 0 outside.
    EXPECT_NEAR(static_cast<double>(first), starts[t], 1.0);
    EXPECT_NEAR(static_cast<double>(last + 1), ends[t], 1.0);
    EXPECT_LE(std::abs(x[first]), 0.01 * level);
    EXPECT_LE(std::abs(x[last]), 0.01 * level);
    // In the first and last 5 ms no step beyond the tone's own slope.
    const double steepest = level * (2 * std::numbers::pi * f / kRate) * 1.3;
    // A sine rises by at most level x 2 pi f / rate per sample: 0.135 x level at 1028.57 Hz, or
    // 0.175 x level with the margin of 1.3. The outermost samples are compared with the zero
    // beside them, so a sudden start or stop would show up too.
    for (std::size_t k = 0; k < 5 * kRate / 1000; ++k) {
      ASSERT_LE(std::abs(x[first + k] - (k > 0 ? x[first + k - 1] : 0.0f)), steepest) << k;
      ASSERT_LE(std::abs(x[last - k] - x[last - k + 1]), steepest) << k;
    }
    // Nothing between them goes quiet: the underrun did not close the stretch.
    for (std::size_t i = first + 5 * kRate / 1000; i + 5 * kRate / 1000 < last; i += kRate / 1000) {
      ASSERT_GT(rms_level(std::span<const float>(x).subspan(i, kRate / 1000)), 0.3 * level) << i;
    }
    // The next search has to start in the silence after this transmission, or it would find the
    // same one again.
    from = last + 1;
  }
}

TEST(LineAudioFilter, ItsDelayIsPartOfTheDelayFigure) {
  ScriptedBytes none;
  const LineAudioSource faithful(none, kRate);
  const LineAudioSource filtered(none, kRate, LineSignalOptions{.filter = true});
  // The same band edges and 9600 Hz rate as the line's own filter, whose delay counts 9600 Hz
  // samples; hence the division.
  const LineFilter band(748.05, 1028.57, 9600);
  EXPECT_NEAR(filtered.delay_seconds() - faithful.delay_seconds(),
              static_cast<double>(band.delay()) / 9600, 1e-12);
}

TEST(LineAudio, SkippingTheFiltersOnIdleLineChangesNoSample) {
  for (const bool filter : {false, true}) {
    for (const int rate : {48000, 44100}) {
      SCOPED_TRACE(::testing::Message() << "filter " << filter << " rate " << rate);
      std::mt19937 random(static_cast<unsigned>(rate) + filter);
      ScriptedBytes a, b;
      for (ScriptedBytes* s : {&a, &b}) {
        // Seeded afresh for each script, so both lines receive identical bytes and gaps. The
        // generator outside the loop only chooses block sizes.
        std::mt19937 same(5);
        for (int burst = 0; burst < 12; ++burst) {
          s->idle(static_cast<int>(same() % 9000));  // up to half a second
          s->bytes(tone_string(1 + burst % 3, 1 + burst % 7), 1 + static_cast<int>(same() % 40));
          if (burst % 4 == 0) s->idle(2, ScriptedBytes::kStarved).bytes(kSilence, 3);
        }
        s->idle(20000);
      }
      LineAudioSource skipping(a, rate, LineSignalOptions{.filter = filter});
      LineAudioSource working(b, rate, LineSignalOptions{.filter = filter, .skip_idle = false});
      const auto total = static_cast<std::size_t>(static_cast<double>(a.size()) /
                                                  LineAudioSource::kSlotRate * rate);
      std::vector<float> x(total), y(total);
      std::size_t done = 0;
      while (done < total) {
        const std::size_t n = std::min<std::size_t>(total - done, 1 + random() % 2000);
        skipping.render(x.data() + done, n);
        working.render(y.data() + done, n);
        done += n;
      }
      // Exact equality: skipping may save work but must not leave the filters in a different state
      // when bytes return.
      ASSERT_EQ(x, y);
      EXPECT_GT(peak_level(x), 0.1);
      EXPECT_EQ(skipping.slots(), working.slots());
      EXPECT_EQ(skipping.underruns(), working.underruns());
      EXPECT_EQ(skipping.dry_spells(), working.dry_spells());
      // Bursts 0, 4 and 8 each add one starved run of 2 slots.
      EXPECT_EQ(skipping.dry_spells(), 3u);
    }
  }
}

// A long and varied line: every tone string of every set, the silence
// string, bytes of every value, idle stretches long enough for the idle
// skip and shorter than the envelope's ramp, and underruns.
void varied_script(ScriptedBytes& s, unsigned seed) {
  // The script depends on the seed alone, so two calls with the same seed give two sources that
  // can be played side by side.
  std::mt19937 random(seed);
  s.idle(500);
  for (int set = 1; set <= 3; ++set) {
    for (int row = 1; row <= 7; ++row) {
      s.bytes(tone_string(set, row), 1 + static_cast<int>(random() % 6));
      s.bytes(kSilence, static_cast<int>(random() % 2));
      // One draw decides, so at most one kind of gap follows a string; for 3 and 4 the next string
      // follows at once. Plain gaps of 1 to 60 slots fall on both sides of the ramp's 49, so some
      // end a stretch of sending and others don't.
      const unsigned gap = random() % 5;
      if (gap == 0) s.idle(static_cast<int>(random() % 6000));    // up to 0.36 s: skipped
      if (gap == 1) s.idle(1 + static_cast<int>(random() % 60));  // around one ramp, 49 slots
      if (gap == 2) s.idle(1 + static_cast<int>(random() % 9), ScriptedBytes::kStarved);
    }
  }
  std::string every;
  // The counter is an int because an 8-bit one could never reach 256 and the loop wouldn't end.
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  s.bytes(every, 2).idle(4, ScriptedBytes::kStarved).bytes(every);
  for (int i = 0; i < 300; ++i) {
    s.bytes(std::string(1, static_cast<char>(random() % 256)));
    if (random() % 8 == 0) s.idle(1 + static_cast<int>(random() % 3), ScriptedBytes::kStarved);
  }
  // About half a second of idle line, so the comparison also covers the filters running out and
  // the return to silence.
  s.idle(8000);
}

struct GoldenCase {
  int rate;
  bool filter;
};

class LineAudioGoldenTest : public ::testing::TestWithParam<GoldenCase> {};

// The renderer's fast paths give the same samples, bit for bit, as the
// plain per-sample model of the same line, whatever the block sizes.
TEST_P(LineAudioGoldenTest, RendersTheReferenceModelBitForBit) {
  const GoldenCase& c = GetParam();
  ScriptedBytes a, b;
  varied_script(a, 11);
  varied_script(b, 11);
  LineAudioSource line(a, c.rate, LineSignalOptions{.filter = c.filter});
  ref::LineAudioReference golden(b, c.rate, c.filter);
  // Compared exactly and before the samples: if the level or the delay differed, sample mismatches
  // would follow from that.
  EXPECT_EQ(line.delay_seconds(), golden.delay_seconds());
  EXPECT_EQ(line.peak_bound(), golden.peak_bound());

  const auto total =
      static_cast<std::size_t>(static_cast<double>(a.size()) / LineAudioSource::kSlotRate * c.rate);
  std::vector<float> x(total), y(total);
  golden.render(y.data(), total);
  std::mt19937 random(static_cast<unsigned>(c.rate));
  std::size_t done = 0;
  while (done < total) {
    // May be 0, so an empty render() call is tested as well and has to leave the line unchanged.
    // The loop still ends, because later draws move it on.
    const std::size_t n = std::min<std::size_t>(total - done, random() % 1500);
    line.render(x.data() + done, n);
    done += n;
  }
  std::size_t differing = 0, first = total;
  for (std::size_t i = 0; i < total; ++i) {
    // Compares bit patterns, which is stricter than ==: 0.0 and -0.0 count as different here.
    if (std::bit_cast<std::uint32_t>(x[i]) != std::bit_cast<std::uint32_t>(y[i])) {
      if (differing++ == 0) first = i;
    }
  }
  // The message is built only when the check fails. Then `first` is a real index; without a
  // mismatch it equals the size of the vectors and must not be used to read them.
  EXPECT_EQ(differing, 0u) << "first at sample " << first << ": " << x[first] << " against "
                           << y[first];
  EXPECT_GT(peak_level(y), 0.2);
  EXPECT_EQ(line.slots(), golden.slots());
  EXPECT_EQ(line.bytes_sent(), golden.bytes_sent());
  EXPECT_EQ(line.underruns(), golden.underruns());
  EXPECT_EQ(line.dry_spells(), golden.dry_spells());
  // Confirms that the script really ran the line dry more than once, so the equal counters above
  // mean something.
  EXPECT_GT(golden.dry_spells(), 1u);
}

// The rates cover different resampling ratios: 96000 Hz is 10 times 9600, 22050 is 147/64 of it,
// and 8000 is only 5/6, so there an output sample sometimes takes two inputs at once.
INSTANTIATE_TEST_SUITE_P(Rates, LineAudioGoldenTest,
                         ::testing::Values(GoldenCase{48000, false}, GoldenCase{48000, true},
                                           GoldenCase{44100, false}, GoldenCase{44100, true},
                                           GoldenCase{8000, false}, GoldenCase{8000, true},
                                           GoldenCase{96000, false}, GoldenCase{22050, true}),
                         [](const auto& info) {
                           return std::to_string(info.param.rate) +
                                  (info.param.filter ? "Filtered" : "");
                         });

}  // namespace
}  // namespace hell
