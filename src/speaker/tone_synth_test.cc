#include "speaker/tone_synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "speaker/speaker.h"
#include "testing/edge_energy.h"
#include "testing/signal_measure.h"
#include "testing/signal_reference.h"

namespace hell {
namespace {

// Renders `total` samples in buffers of the sizes in `chunks`, taken in turn.
std::vector<float> render(ToneSynth& synth, std::size_t total,
                          const std::vector<std::size_t>& chunks = {256}) {
  std::vector<float> out(total);
  std::size_t done = 0;
  for (std::size_t i = 0; done < total; ++i) {
    const std::size_t n = std::min(chunks[i % chunks.size()], total - done);
    synth.render(out.data() + done, n);
    done += n;
  }
  return out;
}

int64_t sample_of(double ticks, int rate) { return std::llround(ticks * rate / kTicksPerSecond); }

class ToneSynthTest : public ::testing::Test {
 protected:
  ToneSynthTest() { queue.set_background_mode(); }
  NoteQueue queue;
};

TEST_F(ToneSynthTest, NotesStartAtTheSampleNearestTheirRunningSumWhateverTheBuffers) {
  // Tones and rests in turn: with the square wave every tone sample is
  // non-zero and every rest sample zero, so each boundary shows exactly.
  const std::vector<float> ticks = {0.73f, 1.21f, 0.1f, 2.73f, 0.455f, 9.1f, 0.3333f, 0.91f};
  for (const int rate : {48000, 44100, 8000}) {
    for (const auto& chunks : std::vector<std::vector<std::size_t>>{{1}, {7, 300}, {4096}}) {
      ToneSynth synth(queue, rate, Waveform::kSquare);
      double sum = 0;
      std::vector<int64_t> starts;
      for (std::size_t i = 0; i < ticks.size(); ++i) {
        starts.push_back(sample_of(sum, rate));
        queue.play_tone(i % 2 == 0 ? 700 : 0, ticks[i]);
        sum += ticks[i];
      }
      const int64_t end = sample_of(sum, rate);
      const auto out = render(synth, static_cast<std::size_t>(end + 50), chunks);
      for (std::size_t i = 0; i < ticks.size(); ++i) {
        const int64_t stop = i + 1 < ticks.size() ? starts[i + 1] : end;
        for (int64_t s = starts[i]; s < stop; ++s) {
          ASSERT_EQ(out[static_cast<std::size_t>(s)] != 0.0f, i % 2 == 0)
              << "rate " << rate << " note " << i << " sample " << s;
        }
      }
      for (int64_t s = end; s < end + 50; ++s) EXPECT_EQ(out[static_cast<std::size_t>(s)], 0.0f);
      EXPECT_EQ(queue.size(), 0u);
    }
  }
}

TEST_F(ToneSynthTest, TheSquareWaveHasTheSpeakersTwoLevelsAndTheNotesPitch) {
  ToneSynth synth(queue, 48000, Waveform::kSquare);
  queue.play_tone(1000, 18.2f);  // one second
  const auto out = render(synth, 48000);
  const std::size_t ramp = 48000 * 3 / 1000;  // the rise and the fall
  int rising = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i >= ramp && i < out.size() - ramp) {
      ASSERT_EQ(std::abs(out[i]), ToneSynth::kSquareAmplitude);
    }
    if (i > 0 && out[i - 1] < 0 && out[i] > 0) ++rising;
  }
  EXPECT_EQ(rising, 999);  // the first cycle starts high, at sample 0
}

TEST_F(ToneSynthTest, TheSquareWaveKeepsItsTwoLevelsThroughShapedTransitions) {
  // Shaping asked for (a cross-fade for the sine): the square glides instead,
  // so between its rise and its fall it never leaves the speaker's levels.
  ToneSynth synth(queue, 48000, Waveform::kSquare, NoteShaping{3, 10, Transition::kCrossFade});
  double sum = 0;
  for (const int f : {700, 1900, 800, 1700, 650}) {
    queue.play_tone(f, 0.5f);
    sum += 0.5f;
  }
  const auto out = render(synth, static_cast<std::size_t>(sample_of(sum, 48000)));
  const std::size_t ramp = 48000 * 3 / 1000;
  for (std::size_t i = ramp; i < out.size() - ramp; ++i) {
    ASSERT_EQ(std::abs(out[i]), ToneSynth::kSquareAmplitude) << i;
  }
}

TEST_F(ToneSynthTest, TheSineIsPhaseContinuousAcrossChangesOfNote) {
  const int rate = 48000;
  const std::vector<int> tones = {650, 1950, 700, 2000, 750, 2050, 800};
  // No step larger than the steepest slope of the highest tone, and under a
  // cross-fade what its gains add: the quintic's steepest, 15/8 per length,
  // times the two tones' full swing.
  const double steepest = 2 * std::numbers::pi * 2050 / rate * ToneSynth::kSineAmplitude;
  const double fade = NoteShaping::kDefaultGlideMs / 1000 * rate;
  const struct {
    NoteShaping shaping;
    double bound;
  } cases[] = {{NoteShaping{3, 0}, steepest},
               {NoteShaping{3, NoteShaping::kDefaultGlideMs, Transition::kGlide}, steepest},
               {NoteShaping{}, steepest + 15.0 / 8 / fade * 2 * ToneSynth::kSineAmplitude}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shaping.glide_ms);
    ToneSynth synth(queue, rate, Waveform::kSine, c.shaping);
    double sum = 0;
    for (int f : tones) {
      queue.play_tone(f, 0.37f);
      sum += 0.37f;
    }
    const auto out = render(synth, static_cast<std::size_t>(sample_of(sum, rate)), {100, 33});
    double largest = 0;
    for (std::size_t i = 1; i < out.size(); ++i) {
      largest = std::max(largest, static_cast<double>(std::abs(out[i] - out[i - 1])));
    }
    EXPECT_LE(largest, c.bound * 1.0001);
    EXPECT_GT(largest, steepest * 0.99);
    EXPECT_EQ(queue.size(), 0u);
  }
}

TEST_F(ToneSynthTest, AnHourOfNotesEndsWithinOneSampleOfItsSum) {
  const int rate = 8000;  // the timing does not depend on the rate; this keeps the test quick
  ToneSynth synth(queue, rate, Waveform::kSquare);
  std::mt19937 random(1);
  const float speeds[] = {2, 10, 25, 40, 100, 150};
  const float fractions[] = {0.1f, 0.3f, 0.4f, 1.0f};
  long double exact_sum = 0;  // an independent running sum, in extended precision
  // Shorter than the shortest note (5.3 samples), so the full queue never runs dry.
  std::vector<float> buffer(4);
  int64_t last_tone_sample = -1;
  int64_t position = 0;
  auto render_one = [&] {
    synth.render(buffer.data(), buffer.size());
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      if (buffer[i] != 0.0f) last_tone_sample = position + static_cast<int64_t>(i);
    }
    position += static_cast<int64_t>(buffer.size());
  };
  queue.set_transmitting(true);
  while (exact_sum < 3600.0L * kTicksPerSecond) {
    const float speed = speeds[random() % 6];
    const float ticks = random() % 3 == 0 ? 18.2f * fractions[random() % 4] / speed : 18.2f / speed;
    while (queue.size() == NoteQueue::kCapacity) render_one();
    queue.play_tone(600 + static_cast<int>(random() % 800), ticks);
    exact_sum += ticks;
  }
  queue.set_transmitting(false);
  while (queue.size() > 0) render_one();
  render_one();
  const long double end = exact_sum * rate / kTicksPerSecond;
  EXPECT_LE(std::abs(static_cast<long double>(last_tone_sample + 1) - end), 1.0L)
      << "ended at " << last_tone_sample + 1 << ", sum gives " << static_cast<double>(end);
  EXPECT_EQ(synth.underruns(), 0u);
}

TEST_F(ToneSynthTest, UnderrunsAreBuffersOfSilenceWhileTheTransmissionWaitsForNotes) {
  const int rate = 1820;  // a tick is 100 samples
  ToneSynth synth(queue, rate);
  std::vector<float> out(50);

  queue.set_transmitting(true);
  synth.render(out.data(), 50);  // before the first note: no underrun
  EXPECT_EQ(synth.underruns(), 0u);
  queue.play_tone(700, 1.0f);
  synth.render(out.data(), 50);
  synth.render(out.data(), 50);  // the note ends exactly at the end of this buffer
  EXPECT_EQ(synth.underruns(), 0u);
  synth.render(out.data(), 50);  // dry while still sending
  synth.render(out.data(), 50);
  EXPECT_EQ(synth.underruns(), 2u);
  queue.play_tone(700, 0.25f);  // ends mid-buffer: that buffer counts
  synth.render(out.data(), 50);
  EXPECT_EQ(synth.underruns(), 3u);

  queue.set_transmitting(false);
  synth.render(out.data(), 50);  // the transmission is over
  EXPECT_EQ(synth.underruns(), 3u);

  queue.set_transmitting(true);  // a new one, keyed again before its first note
  synth.render(out.data(), 50);
  EXPECT_EQ(synth.underruns(), 3u);

  queue.play_tone(700, 0.5f);  // its notes run out only after the indicator went off
  queue.set_transmitting(false);
  synth.render(out.data(), 50);
  synth.render(out.data(), 50);
  EXPECT_EQ(synth.underruns(), 3u);
}

TEST_F(ToneSynthTest, NotesShorterThanASampleStillCountInTheSum) {
  const int rate = 1820;
  ToneSynth synth(queue, rate, Waveform::kSquare);
  for (int i = 0; i < 10; ++i) queue.play_tone(0, 0.001f);  // each a tenth of a sample
  queue.play_tone(300, 1.0f);
  const auto out = render(synth, 200, {3});
  EXPECT_EQ(out[0], 0.0f);
  for (int s = 1; s < 101; ++s) EXPECT_NE(out[static_cast<std::size_t>(s)], 0.0f) << s;
  EXPECT_EQ(out[101], 0.0f);
}

// Shaping ---------------------------------------------------------------------

constexpr int kRate = 48000;
constexpr double kRamp = 3.0 * kRate / 1000;  // samples of the rise and the fall

// The rise as note_shaper.h defines it, computed afresh.
double rise(double k, double length) {
  if (k >= length) return 1;
  const double s = std::sin(std::numbers::pi / 2 * (k + 0.5) / length);
  return s * s;
}

struct Transmission {
  std::size_t begin = 0, end = 0;  // samples of the sound, end one past
};

// Queues `notes` inside one transmission and renders them and `pause`
// seconds of silence after them.
Transmission send(NoteQueue& queue, ToneSynth& synth, const std::vector<Note>& notes, double pause,
                  std::vector<float>& out) {
  Transmission t;
  t.begin = out.size();
  double ticks = 0;
  queue.set_transmitting(true);
  for (const Note& n : notes) {
    queue.play_tone(n.frequency, n.ticks);
    ticks += n.ticks;
  }
  queue.set_transmitting(false);
  t.end = t.begin + static_cast<std::size_t>(std::llround(ticks * kRate / kTicksPerSecond));
  const std::size_t total = t.end - t.begin + static_cast<std::size_t>(pause * kRate);
  const auto part = render(synth, total, {480});
  out.insert(out.end(), part.begin(), part.end());
  return t;
}

// Notes as hellspk's emitters make them: printed pixels of row tones and
// blank pixels a 1000 Hz FSK offset above, at `speed` pixels per second.
std::vector<Note> pixels(float speed, int count) {
  std::vector<Note> notes;
  for (int i = 0; i < count; ++i) {
    const int row = 1 + i % 7;
    if (i % 2 == 0) {
      notes.push_back({800 + 30 * (row - 4), 18.2f / speed});
    } else {
      notes.push_back({1800 + 30 * (row - 4), 18.2f * 0.3f / speed});
    }
  }
  return notes;
}

struct EdgeCase {
  Waveform waveform;
  float glide_ms;
  Transition transition = Transition::kCrossFade;
};

class TransmissionEdgeTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(TransmissionEdgeTest, StartAndEndWithoutAStepAfterAnIdlePauseToo) {
  const EdgeCase& c = GetParam();
  NoteQueue queue;
  queue.set_background_mode();
  ToneSynth synth(queue, kRate, c.waveform, NoteShaping{3, c.glide_ms, c.transition});
  const double amplitude =
      c.waveform == Waveform::kSine ? ToneSynth::kSineAmplitude : ToneSynth::kSquareAmplitude;
  std::vector<float> out;
  std::vector<Transmission> sent;
  // The second one comes after an idle pause of a length that leaves the
  // oscillator anywhere in its cycle.
  sent.push_back(send(queue, synth, pixels(20, 9), 0.2137, out));
  sent.push_back(send(queue, synth, pixels(40, 6), 0.1, out));
  sent.push_back(send(queue, synth, {{1234, 0.5f}}, 0.1, out));

  const double fastest = 2 * std::numbers::pi * 1890 / kRate;    // rad per sample
  const double envelope_slope = std::numbers::pi / (2 * kRamp);  // per sample
  for (const Transmission& t : sent) {
    SCOPED_TRACE(t.begin);
    ASSERT_GT(t.end - t.begin, 2 * kRamp);
    if (t.begin > 0) {
      EXPECT_EQ(out[t.begin - 1], 0.0f);
    }
    EXPECT_LE(std::abs(out[t.begin]), 0.01 * amplitude);
    EXPECT_LE(std::abs(out[t.end - 1]), 0.01 * amplitude);
    for (std::size_t s = t.end; s < t.end + 100; ++s) ASSERT_EQ(out[s], 0.0f) << s;
    // Under the rise and the fall, never above the envelope.
    for (std::size_t k = 0; k < static_cast<std::size_t>(kRamp); ++k) {
      const double bound = amplitude * rise(static_cast<double>(k), kRamp) + 1e-6;
      ASSERT_LE(std::abs(out[t.begin + k]), bound) << k;
      ASSERT_LE(std::abs(out[t.end - 1 - k]), bound) << k;
    }
    if (c.waveform == Waveform::kSine) {
      // Afresh at phase 0: the first sample is exactly 0.
      EXPECT_EQ(out[t.begin], 0.0f);
      // No step in the first and last 5 ms beyond what the tone and the
      // envelope make.
      const double steepest = amplitude * (fastest + envelope_slope) * 1.001;
      const auto five_ms = static_cast<std::size_t>(0.005 * kRate);
      for (std::size_t k = 0; k < five_ms; ++k) {
        const std::size_t a = t.begin + k, b = t.end - k;
        if (a > 0) {
          ASSERT_LE(std::abs(out[a] - out[a - 1]), steepest) << "start " << k;
        }
        ASSERT_LE(std::abs(out[b] - out[b - 1]), steepest) << "end " << k;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Waveforms, TransmissionEdgeTest,
    ::testing::Values(EdgeCase{Waveform::kSine, 0},
                      EdgeCase{Waveform::kSine, NoteShaping::kDefaultGlideMs},
                      EdgeCase{Waveform::kSine, 10},
                      EdgeCase{Waveform::kSine, NoteShaping::kDefaultGlideMs, Transition::kGlide},
                      EdgeCase{Waveform::kSquare, 0},
                      EdgeCase{Waveform::kSquare, NoteShaping::kDefaultGlideMs}));

// The sound before shaping, with the rise and fall of each transmission on
// top: phase-continuous within a transmission, phase 0 at its start and
// after a rest; one std::sin per sample.
std::vector<double> unshaped(const std::vector<Note>& notes, std::size_t total,
                             std::vector<bool>* in_ramp) {
  std::vector<double> out(total, 0.0);
  in_ramp->assign(total, false);
  double sum = 0, phase = 0;
  bool after_silence = true;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const auto begin = static_cast<std::size_t>(std::llround(sum * kRate / kTicksPerSecond));
    sum += notes[i].ticks;
    const auto end = static_cast<std::size_t>(std::llround(sum * kRate / kTicksPerSecond));
    const bool tone = notes[i].frequency > 0;
    const bool last = i + 1 == notes.size() || notes[i + 1].frequency <= 0;
    const double length = static_cast<double>(end - begin);
    if (tone && after_silence) phase = 0;
    for (std::size_t s = begin; s < end && tone; ++s) {
      double v =
          ToneSynth::kSineAmplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * phase));
      if (after_silence && static_cast<double>(s - begin) < std::min(kRamp, length)) {
        v *= rise(static_cast<double>(s - begin), std::min(kRamp, length));
        (*in_ramp)[s] = true;
      }
      if (last && static_cast<double>(end - 1 - s) < std::min(kRamp, length)) {
        v *= rise(static_cast<double>(end - 1 - s), std::min(kRamp, length));
        (*in_ramp)[s] = true;
      }
      out[s] = v;
      phase += static_cast<double>(notes[i].frequency) / kRate;
      if (phase >= 1.0) phase -= std::floor(phase);
    }
    after_silence = !tone || last;
  }
  return out;
}

TEST_F(ToneSynthTest, WithoutGlidesTheNotesSoundAsBeforeShapingBitForBit) {
  std::mt19937 random(7);
  std::vector<Note> notes;
  for (int i = 0; i < 300; ++i) {
    const bool rest = i % 50 == 25;
    notes.push_back({rest ? 0 : 300 + static_cast<int>(random() % 2500),
                     0.05f + static_cast<float>(random() % 1000) / 500.0f});
  }
  double ticks = 0;
  for (const Note& n : notes) ticks += n.ticks;
  const auto total = static_cast<std::size_t>(std::llround(ticks * kRate / kTicksPerSecond)) + 100;

  ToneSynth synth(queue, kRate, Waveform::kSine, NoteShaping{3, 0});
  std::vector<float> out(total);
  std::size_t next = 0, done = 0;
  while (done < total) {
    while (next < notes.size() && queue.size() < NoteQueue::kCapacity) {
      queue.play_tone(notes[next].frequency, notes[next].ticks);
      ++next;
    }
    const std::size_t n = std::min<std::size_t>(333, total - done);
    synth.render(out.data() + done, n);
    done += n;
  }
  std::vector<bool> in_ramp;
  const auto expected = unshaped(notes, total, &in_ramp);
  std::size_t compared = 0;
  for (std::size_t s = 0; s < total; ++s) {
    if (in_ramp[s]) {
      ASSERT_NEAR(out[s], expected[s], 1e-6) << s;
    } else if (std::abs(expected[s]) >= 1e-9) {
      // The sine table and std::sin differ only by rounding noise within
      // 1e-9 of a zero crossing; everywhere else the float is the same.
      ASSERT_EQ(out[s], static_cast<float>(expected[s])) << s;
      ++compared;
    } else {
      ASSERT_NEAR(out[s], expected[s], 1e-9) << s;
    }
  }
  EXPECT_GT(compared, total * 9 / 10);
}

// Residual of the three-term recurrence x[k+1] + x[k-1] = 2 cos(w) x[k],
// which holds for a sine of w rad per sample whatever its phase and level.
double off_tone(const std::vector<float>& x, std::size_t k, double hz) {
  const double w = 2 * std::numbers::pi * hz / kRate;
  return std::abs(static_cast<double>(x[k + 1]) + x[k - 1] - 2 * std::cos(w) * x[k]);
}

TEST_F(ToneSynthTest, TransitionsKeepEveryBoundaryAndTheMiddleOfEveryNote) {
  const struct {
    float ms;
    Transition transition;
    float speed;
  } cases[] = {
      {NoteShaping::kDefaultGlideMs, Transition::kCrossFade, 10},
      {NoteShaping::kDefaultGlideMs, Transition::kCrossFade, 40},
      {NoteShaping::kDefaultGlideMs, Transition::kCrossFade, 200},
      {10, Transition::kCrossFade, 40},  // every transition as long as the notes allow
      {2, Transition::kGlide, 10},
      {NoteShaping::kDefaultGlideMs, Transition::kGlide, 40},
      {10, Transition::kGlide, 200},
  };
  for (const auto& c : cases) {
    const float speed = c.speed;
    const double glide = c.ms * kRate / 1000;
    SCOPED_TRACE(::testing::Message() << c.ms << " ms, speed " << speed << ", "
                                      << (c.transition == Transition::kGlide ? "glide" : "fade"));
    NoteQueue q;
    q.set_background_mode();
    ToneSynth synth(q, kRate, Waveform::kSine, NoteShaping{3, c.ms, c.transition});
    const std::vector<Note> notes = pixels(speed, 28);
    std::vector<float> out;
    send(q, synth, notes, 0.05, out);

    double sum = 0;
    for (std::size_t i = 0; i < notes.size(); ++i) {
      const double begin = sum * kRate / kTicksPerSecond;
      sum += notes[i].ticks;
      const double end = sum * kRate / kTicksPerSecond;
      const double length = end - begin;
      const auto hz = static_cast<double>(notes[i].frequency);
      // The middle half (clear of the first note's rise and the last one's
      // fall) is the note's own sine: the samples from its first to its
      // last, each with both neighbours inside it.
      const double from = std::max(begin + length / 4, i == 0 ? kRamp + 2 : 0.0);
      const double to = std::min(end - length / 4, i + 1 == notes.size() ? end - kRamp - 2 : end);
      for (auto k = static_cast<std::size_t>(std::ceil(from)) + 1; static_cast<double>(k) + 2 <= to;
           ++k) {
        ASSERT_LT(off_tone(out, k, hz), 1e-5) << "note " << i << " sample " << k;
      }
      if (i + 1 == notes.size()) break;
      // At the boundary it is neither tone: the glide.
      const double after = static_cast<double>(notes[i + 1].frequency);
      const auto b = static_cast<std::size_t>(std::llround(end));
      double off_before = 0, off_after = 0;
      for (std::size_t k = b - 4; k <= b + 4; ++k) {
        off_before = std::max(off_before, off_tone(out, k, hz));
        off_after = std::max(off_after, off_tone(out, k, after));
      }
      EXPECT_GT(off_before, 1e-3) << "boundary " << i;
      EXPECT_GT(off_after, 1e-3) << "boundary " << i;
      if (speed > 40) continue;  // too short for the fits of the next check
      // And the boundary lies where the rules put it: the tone after the
      // glide has the phase of an abrupt change there.
      const double next_length = static_cast<double>(notes[i + 1].ticks) * kRate / kTicksPerSecond;
      const double g = std::min({glide, length / 2, next_length / 2});
      const double search = g / 2 + 3;
      const auto fit = static_cast<std::size_t>(std::min(length, next_length) / 2 - search);
      const double found = locate_frequency_change(out, kRate, hz, after, end, search, fit);
      EXPECT_NEAR(found, end, 1.0) << "boundary " << i;
    }
    if (speed == 10.0f) {
      // The printed notes' middles measure at their frequency.
      const double begin = static_cast<double>(notes[0].ticks) * kRate / kTicksPerSecond +
                           static_cast<double>(notes[1].ticks) * kRate / kTicksPerSecond;
      const double length = static_cast<double>(notes[2].ticks) * kRate / kTicksPerSecond;
      const auto middle = std::span<const float>(out).subspan(
          static_cast<std::size_t>(begin + length / 4), static_cast<std::size_t>(length / 2));
      EXPECT_NEAR(measure_frequency(middle, kRate, 100, 5000), notes[2].frequency, 0.01);
    }
  }
}

// Words as transmissions, each followed by 0.5 s of idle, the queue kept
// topped up as the program keeps it; centre 900 Hz, FSK offset 1000 Hz,
// non-print 30 %. With where every tone sounds: its note, and on into its
// neighbours by half the transition to them.
struct RenderedWords {
  std::vector<float> samples;
  std::vector<SoundSpan> transmissions, tones;
  double lowest = 1e9, highest = 0;  // Hz
};

RenderedWords render_words(const std::vector<const char*>& words, float speed, float shift,
                           NoteShaping shaping, int passes = 1) {
  NoteQueue q;
  q.set_background_mode();
  ToneSynth synth(q, kRate, Waveform::kSine, shaping);
  RenderedWords r;
  std::vector<float>& out = r.samples;
  std::vector<float> block(480);
  const double longest = static_cast<double>(shaping.glide_ms) / 1000 * kRate;
  for (int pass = 0; pass < passes; ++pass) {
    for (const char* word : words) {
      const auto notes = ref::speaker_notes(word, speed, 0.3f, ref::Tones{900, shift, 1000});
      const auto length = [&](std::size_t i) {
        return i < notes.size() ? static_cast<double>(notes[i].ticks) * kRate / kTicksPerSecond
                                : 0.0;
      };
      double at = static_cast<double>(out.size());
      r.transmissions.push_back({at, at});
      for (std::size_t i = 0; i < notes.size(); ++i) {
        if (notes[i].frequency > 0) {
          const double in = i > 0 ? glide_length(longest, length(i - 1), length(i)) / 2 : 0;
          const double after = glide_length(longest, length(i), length(i + 1)) / 2;
          r.tones.push_back({at - in, at + length(i) + after});
          r.lowest = std::min(r.lowest, static_cast<double>(notes[i].frequency));
          r.highest = std::max(r.highest, static_cast<double>(notes[i].frequency));
        }
        at += length(i);
      }
      r.transmissions.back().end = at;
      q.set_transmitting(true);
      for (std::size_t next = 0; next < notes.size();) {
        while (next < notes.size() && q.size() < NoteQueue::kCapacity) {
          q.play_tone(notes[next].frequency, notes[next].ticks);
          ++next;
        }
        synth.render(block.data(), block.size());
        out.insert(out.end(), block.begin(), block.end());
      }
      q.set_transmitting(false);
      while (q.size() > 0) {
        synth.render(block.data(), block.size());
        out.insert(out.end(), block.begin(), block.end());
      }
      out.resize(out.size() + kRate / 2, 0.0f);
    }
  }
  return r;
}

struct Widths {
  double at40, at60;  // Hz
};

Widths widths_of(const std::vector<float>& samples) {
  const PowerSpectrum p = power_spectrum(samples, kRate);
  const auto [a40, b40] = p.width_at(40);
  const auto [a60, b60] = p.width_at(60);
  return Widths{b40 - a40, b60 - a60};
}

// The words of the example file's first macro.
const std::vector<const char*> kMacroWords = {"THE ",  "QUICK ", "BROWN ", "FOX ", "JUMPS ",
                                              "OVER ", "THE ",   "LAZY ",  "DOG "};

TEST_F(ToneSynthTest, TheShapingNarrowsTheFastestExampleOption) {
  // Speed 40, shift 40: blank pixels of 7.5 ms, so transitions of 3.5 ms
  // next to them (3.75 at most, half the blank pixel); the words twice.
  const auto widths = [](float glide_ms, Transition transition) {
    return widths_of(
        render_words(kMacroWords, 40, 40, NoteShaping{3, glide_ms, transition}, 2).samples);
  };
  const Widths hard = widths(0, Transition::kCrossFade);
  const Widths faded = widths(NoteShaping::kDefaultGlideMs, Transition::kCrossFade);
  const Widths glided = widths(NoteShaping::kDefaultGlideMs, Transition::kGlide);
  EXPECT_LE(faded.at40, 1900);
  EXPECT_LT(faded.at40, 0.75 * hard.at40);
  // At -60 dB hard switching spreads over more than twice the cross-fades'
  // width, and the glide of the same length is wider: why the sine fades.
  EXPECT_GT(hard.at60, 2 * faded.at60);
  EXPECT_LT(faded.at60, glided.at60 - 100);
}

// hellspk's default, cross-fades as long as the quarter-note cap allows, at
// every example option: no wider than a fixed 3.5 ms (the old default) or
// 5 ms anywhere, a tenth narrower at -60 dB than 3.5 ms at the slowest, and
// nothing outside the tones near any start or end.
struct CappedCase {
  float speed, shift;
};

class CappedShapingTest : public ::testing::TestWithParam<CappedCase> {};

TEST_P(CappedShapingTest, IsTheNarrowestAndLeavesTheEdgesSilent) {
  const CappedCase c = GetParam();
  const std::vector<const char*> words = {"CQ ", "DE ", "HELL ", "73 "};
  const auto render = [&](float glide_ms) {
    return render_words(words, c.speed, c.shift, NoteShaping{3, glide_ms, Transition::kCrossFade});
  };
  const RenderedWords capped = render(NoteShaping::kAsTheCapAllows);
  const Widths narrowest = widths_of(capped.samples);
  for (const float fixed_ms : {3.5f, 5.0f}) {
    SCOPED_TRACE(fixed_ms);
    const Widths fixed = widths_of(render(fixed_ms).samples);
    const double bin = static_cast<double>(kRate) / 8192;
    EXPECT_LE(narrowest.at40, fixed.at40 + bin);
    EXPECT_LE(narrowest.at60, fixed.at60 + bin);
    if (c.speed == 10 && fixed_ms == 3.5f) {
      EXPECT_LT(narrowest.at60, 0.9 * fixed.at60);
    }
  }
  const EdgeEnergy e = edge_energy(capped.samples, kRate, capped.lowest, capped.highest,
                                   ToneSynth::kSineAmplitude, capped.transmissions, capped.tones);
  EXPECT_GT(e.windows, 0u);
  EXPECT_LE(e.worst_db, -60);
}

// The six options of examples/ORRY1_2.CFG.
INSTANTIATE_TEST_SUITE_P(ExampleOptions, CappedShapingTest,
                         ::testing::Values(CappedCase{10, 20}, CappedCase{15, 20},
                                           CappedCase{20, 30}, CappedCase{25, 30},
                                           CappedCase{30, 40}, CappedCase{40, 40}),
                         [](const ::testing::TestParamInfo<CappedCase>& info) {
                           return "Speed" + std::to_string(static_cast<int>(info.param.speed));
                         });

}  // namespace
}  // namespace hell
