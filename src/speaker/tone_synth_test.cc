#include "speaker/tone_synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "speaker/speaker.h"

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
  int rising = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(std::abs(out[i]), ToneSynth::kSquareAmplitude);
    if (i > 0 && out[i - 1] < 0 && out[i] > 0) ++rising;
  }
  EXPECT_EQ(rising, 999);  // the first cycle starts high, at sample 0
}

TEST_F(ToneSynthTest, TheSineIsPhaseContinuousAcrossChangesOfNote) {
  const int rate = 48000;
  ToneSynth synth(queue, rate);
  const std::vector<int> tones = {650, 1950, 700, 2000, 750, 2050, 800};
  double sum = 0;
  for (int f : tones) {
    queue.play_tone(f, 0.37f);
    sum += 0.37f;
  }
  const auto out = render(synth, static_cast<std::size_t>(sample_of(sum, rate)), {100, 33});
  // No step larger than the steepest slope of the highest tone.
  const double steepest = 2 * std::numbers::pi * 2050 / rate * ToneSynth::kSineAmplitude;
  double largest = 0;
  for (std::size_t i = 1; i < out.size(); ++i) {
    largest = std::max(largest, static_cast<double>(std::abs(out[i] - out[i - 1])));
  }
  EXPECT_LE(largest, steepest * 1.0001);
  EXPECT_GT(largest, steepest * 0.99);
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

}  // namespace
}  // namespace hell
