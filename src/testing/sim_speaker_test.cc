/*
 * Checks note times, clock movement and queue counts of the simulated speaker, with a new clock
 * and speaker for each test. The tests use notes of 18.2 ticks, which last one second, so the
 * expected times can be counted in whole notes.
 */
#include "testing/sim_speaker.h"

#include <gtest/gtest.h>

namespace hell {
namespace {

class SimSpeakerTest : public ::testing::Test {
 protected:
  VirtualClock clock;
  SimSpeaker speaker{clock};
};

TEST_F(SimSpeakerTest, NotesPlayBackToBackFromTheirRunningSum) {
  speaker.set_background_mode();
  speaker.play_tone(700, 9.1f);
  speaker.play_tone(800, 2.73f);
  ASSERT_EQ(speaker.notes().size(), 2u);
  EXPECT_EQ(clock.now(), 0.0);
  EXPECT_DOUBLE_EQ(speaker.notes()[1].start, speaker.notes()[0].end);
  EXPECT_DOUBLE_EQ(speaker.notes()[1].end, (9.1f + static_cast<double>(2.73f)) / kTicksPerSecond);
  EXPECT_NEAR(speaker.notes()[0].end, 0.5, 1e-7);

  clock.advance(10);  // silence; the next note starts a new run now
  speaker.play_tone(900, 1.0f);
  EXPECT_DOUBLE_EQ(speaker.notes()[2].start, 10.0);
}

TEST_F(SimSpeakerTest, AFullQueueAdvancesTheClockToTheEndOfTheOldestNote) {
  speaker.set_background_mode();
  for (std::size_t i = 0; i < SimSpeaker::kCapacity; ++i) speaker.play_tone(700, 18.2f);
  EXPECT_EQ(clock.now(), 0.0);
  EXPECT_EQ(speaker.queued(), SimSpeaker::kCapacity);
  speaker.play_tone(800, 18.2f);
  EXPECT_NEAR(clock.now(), 1.0, 1e-12);
  EXPECT_EQ(speaker.notes().back().requested, 0.0);
  EXPECT_EQ(speaker.queued(), SimSpeaker::kCapacity);
  // The clock now stands at 3.5 s, so the notes ending at 2 and 3 s are over.
  clock.advance(2.5);
  EXPECT_EQ(speaker.queued(), SimSpeaker::kCapacity - 2);
  speaker.finish();
  // All the one-second notes form a single run from 0: a full queue plus the one that had to wait,
  // 33 in total.
  EXPECT_NEAR(clock.now(), 33.0, 1e-9);
  EXPECT_EQ(speaker.queued(), 0u);
}

TEST_F(SimSpeakerTest, ForegroundNotesWaitUntilTheyHavePlayed) {
  speaker.play_tone(700, 18.2f);
  EXPECT_NEAR(clock.now(), 1.0, 1e-12);
  // The mode is looked at on each request, so the second note is queued from 1 s to 2 s without
  // moving the clock.
  speaker.set_background_mode();
  speaker.play_tone(700, 18.2f);
  EXPECT_NEAR(clock.now(), 1.0, 1e-12);
}

TEST_F(SimSpeakerTest, NotesRememberTheIndicator) {
  speaker.set_background_mode();
  speaker.play_tone(700, 1.0f);
  speaker.set_transmitting(true);
  speaker.play_tone(700, 1.0f);
  EXPECT_FALSE(speaker.notes()[0].transmitting);
  EXPECT_TRUE(speaker.notes()[1].transmitting);
}

}  // namespace
}  // namespace hell
