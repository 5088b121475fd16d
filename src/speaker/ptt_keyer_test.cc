#include "speaker/ptt_keyer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/program_end.h"
#include "testing/recording_ptt.h"

namespace hell {
namespace {

class StepClock : public PttKeyer::Clock {
 public:
  double now() const override { return t; }
  double t = 0;
};

class PttKeyerTest : public ::testing::Test {
 protected:
  PttKeyerTest() { line.reads_back = true; }
  RecordingPtt line;
  StepClock clock;
  PttKeyer keyer{line, clock, 0.25};  // latency and one buffer
};

TEST_F(PttKeyerTest, KeyedFromTheFirstNoteNotFromTheIndicator) {
  keyer.set_indicator(true);
  keyer.update(false);
  EXPECT_EQ(line.seen(), "");
  keyer.note_queued();
  keyer.note_queued();
  EXPECT_EQ(line.seen(), "K");
  EXPECT_TRUE(keyer.keyed());
}

TEST_F(PttKeyerTest, HeldWhileTheIndicatorIsOffAndNotesStillSound) {
  keyer.set_indicator(true);
  keyer.note_queued();
  keyer.set_indicator(false);  // the text queue is empty; 32 notes still to play
  for (clock.t = 0; clock.t < 5; clock.t += 0.01) keyer.update(true);
  EXPECT_EQ(line.seen(), "K");
}

TEST_F(PttKeyerTest, DroppedOnlyOnceTheLastNoteHasLeftTheDevice) {
  keyer.set_indicator(true);
  keyer.note_queued();
  keyer.set_indicator(false);
  clock.t = 1.0;
  keyer.update(true);
  clock.t = 1.5;
  keyer.update(false);  // the last note has been rendered; it is heard 0.25 s on
  EXPECT_EQ(keyer.time_to_drop(), 0.25);
  clock.t = 1.74;
  keyer.update(false);
  EXPECT_EQ(line.seen(), "K");
  clock.t = 1.75;
  keyer.update(false);
  EXPECT_EQ(line.seen(), "KU");
  EXPECT_FALSE(keyer.keyed());
  EXPECT_EQ(keyer.time_to_drop(), std::nullopt);
}

TEST_F(PttKeyerTest, HeldWhileTheIndicatorIsOnThoughTheSoundHasEnded) {
  keyer.set_indicator(true);
  keyer.note_queued();
  keyer.update(false);
  clock.t = 5.2;
  keyer.update(false);
  EXPECT_EQ(line.seen(), "K");
  EXPECT_EQ(keyer.time_to_drop(), std::nullopt);
  keyer.set_indicator(false);  // long after the sound: dropped at the next look
  keyer.update(false);
  EXPECT_EQ(line.seen(), "KU");
}

TEST_F(PttKeyerTest, TheGuardDropsTheLineWhenNoNoteIsFedForFiveSeconds) {
  keyer.set_indicator(true);  // the program hangs in the middle of a character
  keyer.note_queued();
  keyer.update(true);
  clock.t = 1;
  keyer.update(false);  // the last note has been rendered
  clock.t = 6.24;       // 5 s beyond the 0.25 s the output still holds, less 10 ms
  keyer.update(false);
  EXPECT_EQ(line.seen(), "K");
  clock.t = 6.25;
  try {
    keyer.update(false);
    ADD_FAILURE();
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(),
                 "PTT dropped: no note was played for 5 s while the transmitter was keyed; the "
                 "program had stopped feeding the sound");
  }
  EXPECT_EQ(line.seen(), "KF");
  EXPECT_FALSE(keyer.keyed());
}

TEST_F(PttKeyerTest, TheWatchReadsTheLineBackTwiceASecondWhileKeyed) {
  keyer.watch();
  EXPECT_EQ(line.seen(), "");  // unkeyed: nothing to watch
  keyer.note_queued();
  for (clock.t = 0; clock.t < 2.2; clock.t += 0.125) keyer.watch();
  EXPECT_EQ(line.seen(), "KRRRR");
  line.link_lost = true;
  clock.t = 2.5;
  EXPECT_THROW(keyer.watch(), FatalError);
}

TEST_F(PttKeyerTest, ANewNoteInTheTailKeepsTheLineKeyed) {
  keyer.note_queued();
  keyer.update(false);
  clock.t = 0.125;
  keyer.note_queued();  // F10 just before the drop
  keyer.update(true);
  clock.t = 0.25;
  keyer.update(false);
  clock.t = 0.375;
  keyer.update(false);
  EXPECT_EQ(line.seen(), "K");
  clock.t = 0.5;
  keyer.update(false);
  EXPECT_EQ(line.seen(), "KU");
  keyer.note_queued();  // the next transmission keys again
  EXPECT_EQ(line.seen(), "KUK");
}

// The PTT thread sleeps until the keyer's next moment: the read-back while
// notes sound, the drop once they have ended, the guard while the indicator
// stays on; nothing while unkeyed.
TEST_F(PttKeyerTest, TheNextLookIsTheFirstMomentTheKeyerWouldAct) {
  constexpr double kWatch = PttKeyer::kWatchPeriod;  // read back at 0, kWatch, 2 kWatch, ...
  static_assert(kWatch > 0.35 && kWatch <= 1);
  EXPECT_EQ(keyer.time_to_next_look(), std::nullopt) << "unkeyed";
  keyer.set_indicator(true);
  keyer.note_queued();
  clock.t = 0.25;
  keyer.update(true);
  EXPECT_DOUBLE_EQ(*keyer.time_to_next_look(), kWatch - 0.25) << "the read-back";
  keyer.update(false);  // the last note rendered at 0.25, the indicator still on
  EXPECT_DOUBLE_EQ(*keyer.time_to_next_look(), kWatch - 0.25);
  clock.t = 1;
  keyer.watch();
  EXPECT_DOUBLE_EQ(*keyer.time_to_next_look(), kWatch) << "the next read-back";
  clock.t = 5.4;
  keyer.watch();
  EXPECT_NEAR(*keyer.time_to_next_look(), 0.1, 1e-9) << "the guard at 0.25 + 0.25 + 5 s";
  keyer.set_indicator(false);
  EXPECT_DOUBLE_EQ(*keyer.time_to_next_look(), 0) << "the tail is long over: drop at once";
  clock.t = 5.5;
  keyer.note_queued();
  keyer.update(false);
  EXPECT_NEAR(*keyer.time_to_next_look(), 0.25, 1e-9) << "the tail of the new note";
  keyer.note_added();
  EXPECT_NEAR(*keyer.time_to_next_look(), kWatch - 0.1, 1e-9)
      << "a quiet seen before the note is over: the read-back is next";
  keyer.drop();
  EXPECT_EQ(keyer.time_to_next_look(), std::nullopt);
}

TEST_F(PttKeyerTest, TheOrderlyAndTheForcedDrop) {
  keyer.drop();
  EXPECT_EQ(line.seen(), "");
  keyer.note_queued();
  keyer.drop();
  EXPECT_EQ(line.seen(), "KU");
  keyer.force_unkeyed();
  EXPECT_EQ(line.seen(), "KUF");
}

TEST_F(PttKeyerTest, ALineThatFailsToKeyStaysUnkeyedAndSaysSo) {
  line.fail = true;
  EXPECT_THROW(keyer.note_queued(), FatalError);
  EXPECT_FALSE(keyer.keyed());
}

}  // namespace
}  // namespace hell
