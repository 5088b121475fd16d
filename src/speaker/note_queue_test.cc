#include "speaker/note_queue.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "core/program_end.h"
#include "speaker/speaker.h"
#include "speaker/tone_synth.h"

namespace hell {
namespace {

using namespace std::chrono_literals;

// 1820 samples per second make one clock tick exactly 100 samples.
constexpr int kRate = 1820;

void fill(NoteQueue& queue, int notes) {
  for (int i = 0; i < notes; ++i) queue.play_tone(500 + i, 1.0f);
}

TEST(NoteQueueTest, KeepsTheOrderAndHoldsThePlayingNoteUntilItEnds) {
  NoteQueue queue;
  queue.set_background_mode();
  EXPECT_EQ(queue.front(), nullptr);
  fill(queue, 3);
  ASSERT_EQ(queue.size(), 3u);
  EXPECT_EQ(*queue.front(), (Note{500, 1.0f}));
  queue.pop_front();
  EXPECT_EQ(*queue.front(), (Note{501, 1.0f}));
  EXPECT_EQ(queue.size(), 2u);
}

TEST(NoteQueueTest, AFullQueueBlocksTheCallerUntilItIsDownToTheLowWaterMark) {
  NoteQueue queue;
  queue.set_background_mode();
  ToneSynth synth(queue, kRate);
  fill(queue, static_cast<int>(NoteQueue::kCapacity));  // returns at once: there was room
  ASSERT_EQ(queue.size(), NoteQueue::kCapacity);

  auto blocked = std::async(std::launch::async, [&queue] { queue.play_tone(900, 1.0f); });
  EXPECT_EQ(blocked.wait_for(50ms), std::future_status::timeout);

  std::vector<float> out(100 * NoteQueue::kCapacity);
  synth.render(out.data(), 99);  // the first note has one sample to go
  EXPECT_EQ(blocked.wait_for(20ms), std::future_status::timeout);
  synth.render(out.data(), 1);
  EXPECT_EQ(blocked.wait_for(20ms), std::future_status::timeout) << "room for one note";
  // Down to one note above the mark: still asleep.
  synth.render(out.data(), 100 * (NoteQueue::kCapacity - NoteQueue::kLowWater - 2));
  ASSERT_EQ(queue.size(), NoteQueue::kLowWater + 1);
  EXPECT_EQ(blocked.wait_for(20ms), std::future_status::timeout);
  synth.render(out.data(), 100);
  ASSERT_EQ(blocked.wait_for(5s), std::future_status::ready);
  blocked.get();
  EXPECT_EQ(queue.size(), NoteQueue::kLowWater + 1);
  EXPECT_EQ(queue.front()->frequency, 500 + static_cast<int>(NoteQueue::kLowWater));
}

// Fills `queue`, lets a producer fall asleep on it for the low-water mark and
// plays one note (room for one, not the mark); then `end_wait` must wake the
// producer well before its watchdog (1 s), and the queue is full again.
void expect_the_wait_for_the_mark_ends(NoteQueue& queue, const std::function<void()>& end_wait) {
  queue.set_background_mode();
  ToneSynth synth(queue, kRate);
  fill(queue, static_cast<int>(NoteQueue::kCapacity));
  auto blocked = std::async(std::launch::async, [&queue] { queue.play_tone(900, 1.0f); });
  EXPECT_EQ(blocked.wait_for(50ms), std::future_status::timeout);
  std::vector<float> out(100);
  synth.render(out.data(), 100);
  EXPECT_EQ(blocked.wait_for(20ms), std::future_status::timeout) << "room for one note";
  end_wait();
  ASSERT_EQ(blocked.wait_for(NoteQueue::kWatchdog / 2), std::future_status::ready);
  blocked.get();
  EXPECT_EQ(queue.size(), NoteQueue::kCapacity);
}

// Short notes: the 17 left may last less than the consumer's next block. The
// consumer that finds too little calls for more, and the producer fills the
// queue at once instead of waiting for the mark.
TEST(NoteQueueTest, AStarvedConsumerEndsTheWaitForTheLowWaterMark) {
  NoteQueue queue;
  expect_the_wait_for_the_mark_ends(queue, [&queue] {
    queue.arm_for_more();
    queue.call_for_more();
  });
}

// A key typed while the producer sleeps for the mark is read after the next
// note: the producer then waits only for room for its own.
TEST(NoteQueueTest, InputOnTheWatchedDescriptorEndsTheWaitForTheLowWaterMark) {
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  NoteQueue queue;
  queue.watch_input(keys[0]);
  expect_the_wait_for_the_mark_ends(queue, [&keys] { ASSERT_EQ(write(keys[1], "k", 1), 1); });
  close(keys[0]);
  close(keys[1]);
}

// A key left unread on the watched input while the queue stays full: the
// producer sees it once and then sleeps for room, rather than waking again
// and again on the readable input (a spin of some 100,000 waits in 100 ms).
TEST(NoteQueueTest, AKeyTypedWhileTheQueueIsFullDoesNotMakeTheProducerSpin) {
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  ASSERT_EQ(write(keys[1], "k", 1), 1);
  std::atomic<int> waits{0};
  NoteQueue queue([&waits] { ++waits; });
  queue.set_background_mode();
  queue.watch_input(keys[0]);
  ToneSynth synth(queue, kRate);
  fill(queue, static_cast<int>(NoteQueue::kCapacity));
  auto blocked = std::async(std::launch::async, [&queue] { queue.play_tone(900, 1.0f); });
  EXPECT_EQ(blocked.wait_for(100ms), std::future_status::timeout);
  EXPECT_LE(waits.load(), 3) << "the producer spun on the readable input";
  std::vector<float> out(100);
  synth.render(out.data(), out.size());  // one note played: room for one
  ASSERT_EQ(blocked.wait_for(5s), std::future_status::ready) << "waiting for room, not the mark";
  close(keys[0]);
  close(keys[1]);
}

// The queue is sized in time: at 5000 px/s (notes of 0.2 ms) it takes notes
// until it holds NoteQueue::kFullSeconds, well past 32 of them, and a
// producer that finds it full wakes at the mark in time.
TEST(NoteQueueTest, ShortNotesFillTheQueueInTimeAndWakeAtTheMarkInTime) {
  NoteQueue queue;
  queue.set_background_mode();
  queue.set_low_water_seconds([] { return 0.02; });
  constexpr float kTicks = 18.2f / 5000;
  std::atomic<int> queued{0};
  auto filled = std::async(std::launch::async, [&] {
    for (; queued < 2000; ++queued) queue.play_tone(700, kTicks);
  });
  ASSERT_EQ(filled.wait_for(100ms), std::future_status::timeout) << "the queue never filled";
  const double full = queue.ticks_queued() / kTicksPerSecond;
  EXPECT_GE(full, NoteQueue::kFullSeconds);
  EXPECT_LT(full, NoteQueue::kFullSeconds + 0.001);
  EXPECT_NEAR(static_cast<double>(queue.size()), 500, 1);
  // Played down to just above 20 ms: still asleep; at 20 ms it wakes.
  ToneSynth synth(queue, kRate);
  std::vector<float> out(kRate);
  const auto samples_for = [](double seconds) { return static_cast<std::size_t>(seconds * kRate); };
  synth.render(out.data(), samples_for(full - 0.021));
  EXPECT_EQ(filled.wait_for(50ms), std::future_status::timeout);
  const int before = queued.load();
  synth.render(out.data(), samples_for(0.002));
  EXPECT_EQ(filled.wait_for(50ms), std::future_status::timeout) << "finished too soon";
  EXPECT_GT(queued.load(), before + 50) << "the mark in time did not wake the producer";
  while (filled.wait_for(0ms) != std::future_status::ready) synth.render(out.data(), 100);
}

// A producer that keeps the queue full sleeps once per kCapacity - kLowWater
// notes played, not once per note.
TEST(NoteQueueTest, AProducerKeepingTheQueueFullWaitsOncePerHalfAQueue) {
  std::atomic<int> waits{0};
  NoteQueue queue([&waits] { ++waits; });
  queue.set_background_mode();
  ToneSynth synth(queue, kRate);
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    std::vector<float> out(50);
    while (!stop) synth.render(out.data(), out.size());
  });
  constexpr int kNotes = 500;
  fill(queue, kNotes);
  queue.drain();
  stop = true;
  audio.join();
  // 468 notes found the queue full: a wait each, were the producer woken at every note.
  EXPECT_LE(waits.load(), 60);
  EXPECT_GE(waits.load(), 1);
}

// The transmit watchdog cuts the queue: the note playing ends with the fall
// of the transmission, and none of the nine behind it is heard.
TEST(NoteQueueTest, ACutEndsTheSoundWithTheNotePlaying) {
  NoteQueue queue;
  queue.set_background_mode();
  ToneSynth synth(queue, kRate);
  queue.set_transmitting(true);
  fill(queue, 10);  // 100 samples each
  std::vector<float> out(2000);
  synth.render(out.data(), 50);
  queue.cut();
  queue.set_transmitting(false);
  EXPECT_EQ(queue.front(1), nullptr) << "the synth still sees the next note";
  synth.render(out.data(), 50);
  EXPECT_EQ(queue.size(), 0u);
  EXPECT_EQ(queue.ticks_queued(), 0.0);
  synth.render(out.data(), out.size());
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }))
      << "a cut note was heard";
  fill(queue, 2);  // the next transmission plays whole
  EXPECT_NE(queue.front(1), nullptr);
}

TEST(NoteQueueTest, ForegroundModeReturnsWhenTheNoteHasPlayed) {
  NoteQueue queue;
  ToneSynth synth(queue, kRate);
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    std::vector<float> out(10);
    while (!stop) {
      synth.render(out.data(), out.size());
      std::this_thread::sleep_for(1ms);
    }
  });
  queue.play_tone(600, 2.0f);
  EXPECT_EQ(queue.size(), 0u);
  // The note's 200 samples: all rendered, though the render call that ended it
  // (10 samples) may not have added itself to the count yet.
  EXPECT_GE(synth.samples_rendered() + 10, 200u);
  stop = true;
  audio.join();
}

TEST(NoteQueueTest, TheWaitCheckRunsWhileWaitingAndItsExceptionEndsTheWait) {
  int checks = 0;
  NoteQueue queue([&checks] {
    if (++checks == 3) throw Terminated{15};
  });
  queue.set_background_mode();
  fill(queue, static_cast<int>(NoteQueue::kCapacity));
  EXPECT_EQ(checks, 0);
  EXPECT_THROW(queue.play_tone(900, 1.0f), Terminated);
  EXPECT_EQ(checks, 3);
  EXPECT_EQ(queue.size(), NoteQueue::kCapacity);
}

TEST(NoteQueueTest, TheWaitCheckMayMakeRoomItself) {
  NoteQueue* q = nullptr;
  NoteQueue queue([&q] { q->pop_front(); });
  q = &queue;
  queue.set_background_mode();
  fill(queue, 40);
  EXPECT_EQ(queue.size(), NoteQueue::kCapacity);
  EXPECT_EQ(queue.front()->frequency, 508);
  queue.drain();
  EXPECT_EQ(queue.size(), 0u);
}

TEST(NoteQueueTest, EachTransmissionHasItsOwnOddState) {
  NoteQueue queue;
  const uint32_t idle = queue.transmission();
  EXPECT_FALSE(NoteQueue::is_on(idle));
  queue.set_transmitting(true);
  const uint32_t first = queue.transmission();
  queue.set_transmitting(true);  // keyed again for the next character: the same transmission
  EXPECT_EQ(queue.transmission(), first);
  queue.set_transmitting(false);
  queue.set_transmitting(false);
  EXPECT_FALSE(NoteQueue::is_on(queue.transmission()));
  queue.set_transmitting(true);
  EXPECT_TRUE(NoteQueue::is_on(first));
  EXPECT_TRUE(NoteQueue::is_on(queue.transmission()));
  EXPECT_NE(queue.transmission(), first);
}

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

// The PTT thread sleeps until the sound ends: only the pop of the last note,
// and only once armed, wakes it; a note added after the arming counts.
TEST(NoteQueueTest, TheEndOfTheLastNoteWakesAnArmedWaiterOnce) {
  NoteQueue queue;
  queue.set_background_mode();
  fill(queue, 2);
  queue.pop_front();
  queue.pop_front();
  EXPECT_FALSE(readable(queue.empty_fd())) << "nobody armed";
  fill(queue, 2);
  queue.arm_for_empty();
  queue.pop_front();
  EXPECT_FALSE(readable(queue.empty_fd())) << "a note still sounds";
  fill(queue, 1);
  queue.pop_front();
  EXPECT_FALSE(readable(queue.empty_fd())) << "the note added after the arming";
  queue.pop_front();
  EXPECT_TRUE(readable(queue.empty_fd()));
  queue.clear_empty();
  fill(queue, 1);
  queue.pop_front();
  EXPECT_FALSE(readable(queue.empty_fd())) << "armed once, woken once";
}

}  // namespace
}  // namespace hell
