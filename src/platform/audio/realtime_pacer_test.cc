#include "platform/audio/realtime_pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace hell {
namespace {

using namespace std::chrono_literals;

// Time that passes only as the pacer sleeps, each sleep to its deadline.
class SteppedClock : public PacerClock {
 public:
  TimePoint now() override { return now_; }
  bool sleep_until(TimePoint until, std::span<const int>) override {
    now_ = std::max(now_, until);
    return false;
  }

 private:
  TimePoint now_{};
};

// A sink with no clock and no file: it keeps what it takes, up to `room`
// samples, and the time of each write.
class KeepingSink : public PacedSink {
 public:
  explicit KeepingSink(PacerClock& clock, std::size_t room = SIZE_MAX)
      : clock_(clock), room_(room) {}
  std::size_t write(const float* samples, std::size_t n) override {
    const std::size_t taken = std::min(n, room_ - kept.size());
    kept.insert(kept.end(), samples, samples + taken);
    writes.push_back({n, clock_.now()});
    return taken;
  }
  void write_failed() override { ++failures; }

  struct Write {
    std::size_t n;
    PacerClock::TimePoint at;
  };
  std::vector<float> kept;
  std::vector<Write> writes;
  int failures = 0;

 private:
  PacerClock& clock_;
  std::size_t room_;
};

// Counts up from 1, so that every sample tells where it came from.
class CountingSource : public SampleSource {
 public:
  void render(float* out, std::size_t n) override {
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(++count);
    ++renders;
  }
  long count = 0;
  int renders = 0;
};

PacerOptions stepped(SteppedClock& clock, std::size_t max_frames) {
  PacerOptions options;
  options.max_frames = max_frames;
  options.clock = &clock;
  return options;
}

TEST(RealtimePacer, DrivesASinkWithoutAClockOfItsOwnInRealTimeAndInBatches) {
  SteppedClock clock;
  KeepingSink sink(clock);
  CountingSource source;
  PacerOptions options = stepped(clock, 48000);
  options.gain = 0.5f;
  RealtimePacer pacer(options, sink);
  pacer.run(source);
  EXPECT_EQ(source.renders, 100) << "blocks of 10 ms";
  // Each write a batch of 100 ms, made once its last block is rendered at its
  // moment (the block of 90 ms for the first).
  ASSERT_EQ(sink.writes.size(), 10u);
  for (std::size_t i = 0; i < sink.writes.size(); ++i) {
    EXPECT_EQ(sink.writes[i].n, 4800u) << i;
    EXPECT_EQ(sink.writes[i].at - PacerClock::TimePoint{}, 90ms + i * 100ms) << i;
  }
  ASSERT_EQ(sink.kept.size(), 48000u);
  for (std::size_t i = 0; i < sink.kept.size(); i += 4799) {
    EXPECT_EQ(sink.kept[i], 0.5f * static_cast<float>(i + 1)) << i;
  }
  EXPECT_EQ(pacer.frames_written(), 48000u);
  EXPECT_EQ(pacer.writes(), 10u);
  EXPECT_EQ(pacer.slip_seconds(), 0);
  EXPECT_EQ(clock.now() - PacerClock::TimePoint{}, 1s) << "the timeline is real time";
  EXPECT_EQ(sink.failures, 0);
}

TEST(RealtimePacer, AShortWriteEndsTheRunOnceItIsCounted) {
  SteppedClock clock;
  KeepingSink sink(clock, 6000);
  CountingSource source;
  RealtimePacer pacer(stepped(clock, 48000), sink);
  pacer.run(source);
  EXPECT_EQ(sink.failures, 1);
  EXPECT_EQ(sink.writes.size(), 2u) << "nothing after the short write";
  EXPECT_EQ(pacer.frames_written(), 6000u);
  EXPECT_EQ(source.renders, 20) << "no block pulled after it";
}

TEST(RealtimePacer, AStopAskedForBeforeTheRunPullsNothing) {
  SteppedClock clock;
  KeepingSink sink(clock);
  CountingSource source;
  RealtimePacer pacer(stepped(clock, 48000), sink);
  pacer.request_stop();
  pacer.run(source);
  EXPECT_EQ(source.renders, 0);
  EXPECT_TRUE(sink.writes.empty());
}

}  // namespace
}  // namespace hell
