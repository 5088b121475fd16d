#include "platform/serial/room_wait.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/serial/com_driver.h"
#include "platform/serial/uart8250.h"

namespace hell {
namespace {

RoomWaitHooks marked(std::function<double()> seconds) {
  RoomWaitHooks hooks;
  hooks.low_water_seconds = std::move(seconds);
  return hooks;
}

// The marks the composition root gives by default, and what a policy's
// seconds come to in bytes of a queue.
TEST(RoomWait, TheMarkInSecondsComesToTodaysBytesWithAndWithoutTheGrant) {
  struct Case {
    const char* what;
    RoomWaitHooks hooks;
    double rate;
    std::size_t bytes;
  };
  const Case cases[] = {
      {"with the real-time grant", marked([] { return default_low_water_seconds(true); }),
       kLineByteRate, 128},
      {"without it", marked([] { return default_low_water_seconds(false); }), kLineByteRate, 384},
      {"no policy given", {}, kLineByteRate, 128},
      {"a policy past the queue", marked([] { return 1.0; }), kLineByteRate, 512},
      {"a negative policy", marked([] { return -1.0; }), kLineByteRate, 0},
      {"half a byte rounds to even", marked([] { return 2.5 / 1000; }), 1000, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(low_water_bytes(c.hooks, c.rate, kTransmitQueueBytes), c.bytes) << c.what;
  }
  EXPECT_NEAR(default_low_water_seconds(true), 0.0078, 0.0001);
  EXPECT_NEAR(default_low_water_seconds(false), 0.0233, 0.0001);
}

// A queue of `room` free units that the test empties by `per_sleep` at each sleep.
struct FakeRoom : RoomWaitQueue {
  std::size_t room = 0;
  std::size_t per_sleep = 100;
  std::vector<Woken> answers;  // the next sleeps' ends, then kTime
  std::vector<std::string> seen;
  double late = 0.002;  // s each timed sleep overran
  std::optional<double> woke_late() const override { return late; }
  bool has_room(std::size_t units) override { return room >= units; }
  Woken sleep_for_room(std::size_t units, int input_fd) override {
    seen.push_back(std::to_string(units) + (input_fd >= 0 ? " watching" : ""));
    room += per_sleep;
    if (answers.empty()) return Woken::kTime;
    const Woken w = answers.front();
    answers.erase(answers.begin());
    return w;
  }
};

TEST(RoomWait, SleepsToTheMarkUntilAKeyThenOnlyForTheWritesOwnRoom) {
  int served = 0;
  int quiet = 0;
  const RoomWaitHooks hooks{7, [&] { ++served; }, [&] { ++quiet; }, {}, {}};
  {
    FakeRoom q;
    EXPECT_TRUE(wait_for_room(q, 66, 384, hooks));
    EXPECT_EQ(q.seen, (std::vector<std::string>{"384 watching", "384 watching", "384 watching",
                                                "384 watching"}));
    EXPECT_EQ(served, 4);
    EXPECT_EQ(quiet, 4);
  }
  {
    FakeRoom q;
    q.answers = {RoomWaitQueue::Woken::kInput};
    bool key = false;
    EXPECT_TRUE(wait_for_room(q, 150, 384, hooks, &key));
    EXPECT_EQ(q.seen, (std::vector<std::string>{"384 watching", "150"}))
        << "the input is watched once";
    EXPECT_TRUE(key) << "carried to the next wait of the write";
  }
  {
    FakeRoom q;
    q.room = 66;
    EXPECT_TRUE(wait_for_room(q, 66, 384, hooks));
    EXPECT_TRUE(q.seen.empty()) << "room for the bytes before any sleep: no wait for the mark";
    q.room = 0;
    q.answers = {RoomWaitQueue::Woken::kNow};
    EXPECT_FALSE(wait_for_room(q, 66, 384, hooks)) << "the output wants what fits now";
  }
}

// The one wait tells the measure of each timed wake-up for the mark, and of
// no other sleep: not one a key ended, not one only for the write's own room,
// not one the output cut short.
TEST(RoomWait, TellsHowLateEachTimedWakeUpForTheMarkCame) {
  std::vector<double> reported;
  RoomWaitHooks hooks;
  hooks.input_fd = 7;
  hooks.woke_late = [&](double late) { reported.push_back(late); };
  {
    FakeRoom q;
    EXPECT_TRUE(wait_for_room(q, 66, 384, hooks));
    EXPECT_EQ(reported, (std::vector<double>{0.002, 0.002, 0.002, 0.002}));
  }
  reported.clear();
  {
    FakeRoom q;
    q.per_sleep = 50;
    q.answers = {RoomWaitQueue::Woken::kInput};
    EXPECT_TRUE(wait_for_room(q, 66, 384, hooks));
    EXPECT_EQ(q.seen, (std::vector<std::string>{"384 watching", "66"}));
    EXPECT_TRUE(reported.empty()) << "after a key the write waits only for its own room";
  }
  {
    FakeRoom q;
    q.answers = {RoomWaitQueue::Woken::kNow};
    EXPECT_FALSE(wait_for_room(q, 66, 384, hooks));
    EXPECT_TRUE(reported.empty());
  }
  {
    struct Silent : FakeRoom {
      std::optional<double> woke_late() const override { return std::nullopt; }
    } silent;
    EXPECT_TRUE(wait_for_room(silent, 66, 384, hooks));
    EXPECT_TRUE(reported.empty()) << "a host that cannot tell tells nothing";
  }
}

}  // namespace
}  // namespace hell
