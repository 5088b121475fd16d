/*
 * Presses keys and runs event checks by hand, then compares a log of command beginnings and ends.
 * Nesting shows in the log: a command served inside another has its pair of entries between the
 * outer one's. Both test keys are trapped before each test, and each test binds the commands it
 * needs.
 */
#include "core/events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hell {
namespace {

constexpr int kA = 60;
constexpr int kB = 63;

class EventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    events.trap(kA);
    events.trap(kB);
  }
  // Wraps `inside` between two log entries; without it the command only logs.
  void bind(int key, std::function<void()> inside = {}) {
    events.bind(key, [this, key, inside] {
      log.push_back("begin " + std::to_string(key));
      if (inside) inside();
      log.push_back("end " + std::to_string(key));
    });
  }
  Events events;
  std::vector<std::string> log;
};

TEST_F(EventsTest, UntrappedKeysAreNotEvents) {
  EXPECT_TRUE(events.is_trapped(kA));
  EXPECT_FALSE(events.is_trapped(64));
  // No slot exists for this key, so the press is dropped rather than kept for a later trap.
  events.press(64);
  EXPECT_FALSE(events.has_pending());
}

TEST_F(EventsTest, PressRunsAtNextCheckOnly) {
  bind(kA);
  events.press(kA);
  EXPECT_TRUE(log.empty());
  events.run_pending();
  EXPECT_EQ(log, (std::vector<std::string>{"begin 60", "end 60"}));
  events.run_pending();
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(EventsTest, PressBeforeBindingIsRememberedOnce) {
  events.press(kA);
  events.press(kA);
  // With no command bound, the check returns and leaves the press in the queue.
  events.run_pending();
  EXPECT_TRUE(log.empty());
  bind(kA);
  events.run_pending();
  EXPECT_EQ(log, (std::vector<std::string>{"begin 60", "end 60"}));
}

TEST_F(EventsTest, OwnKeyDuringCommandIsHeldOnceAndServedAfter) {
  bind(kA, [this] {
    // True only in the first run, when the log holds just "begin 60". The second run starts with
    // three entries, so it presses nothing and the chain ends.
    if (log.size() == 1) {
      events.press(kA);
      events.press(kA);
      events.run_pending();  // a check inside the command must not re-enter it
    }
  });
  events.press(kA);
  events.run_pending();
  EXPECT_EQ(log, (std::vector<std::string>{"begin 60", "end 60", "begin 60", "end 60"}));
}

TEST_F(EventsTest, OtherKeyDuringCommandRunsAtTheCheckInsideIt) {
  bind(kB);
  bind(kA, [this] {
    events.press(kB);
    log.push_back("before check");
    events.run_pending();
    log.push_back("after check");
  });
  events.press(kA);
  events.run_pending();
  EXPECT_EQ(log, (std::vector<std::string>{"begin 60", "before check", "begin 63", "end 63",
                                           "after check", "end 60"}));
}

TEST_F(EventsTest, SeveralPressesRunOldestFirst) {
  bind(kA);
  bind(kB);
  // The higher scan code is pressed first, so serving by key number would give the wrong order.
  events.press(kB);
  events.press(kA);
  events.run_pending();
  EXPECT_EQ(log, (std::vector<std::string>{"begin 63", "end 63", "begin 60", "end 60"}));
}

TEST_F(EventsTest, ACommandThatThrowsCanRunAgain) {
  int runs = 0;
  events.bind(kA, [&runs] {
    ++runs;
    // An int is no std::exception, so the slot must be reset whatever type is thrown.
    throw 1;
  });
  events.press(kA);
  EXPECT_ANY_THROW(events.run_pending());
  events.press(kA);
  // If the key still counted as running, this check would skip the press and throw nothing.
  EXPECT_ANY_THROW(events.run_pending());
  EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace hell
