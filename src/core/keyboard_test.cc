#include "core/keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/key.h"

namespace hell {
namespace {

// Keys handed over at the next pump, and a hold switched by the test.
class HeldInput : public KeyInput {
 public:
  void pump(const Deliver& deliver) override {
    for (const std::string& key : arriving) deliver(key);
    arriving.clear();
  }
  void wait(const WaitFor&) override {
    if (++waits == release_after_waits) holding = false;
  }
  bool holding_keys() const override { return holding; }

  std::vector<std::string> arriving;
  bool holding = false;
  int waits = 0;
  int release_after_waits = -1;
};

// While the window is too small nothing typed acts, neither a key nor a
// function key; once it is large enough they act in the order typed.
TEST(Keyboard, HoldsEveryKeyWhileTheInputHoldsThem) {
  HeldInput input;
  Keyboard keyboard(input);
  int f2 = 0;
  keyboard.events().trap(scan::kF2);
  keyboard.events().bind(scan::kF2, [&] { ++f2; });

  input.holding = true;
  input.arriving = {"a", extended_key(scan::kF2), "b"};
  EXPECT_EQ(keyboard.read_nowait(), "");
  keyboard.check_events();
  EXPECT_EQ(f2, 0);
  input.arriving = {"c"};
  EXPECT_EQ(keyboard.read_nowait(), "");
  EXPECT_EQ(f2, 0);

  input.holding = false;
  EXPECT_EQ(keyboard.read_nowait(), "a");
  EXPECT_EQ(f2, 0) << "pressed, served at the next event check";
  keyboard.check_events();
  EXPECT_EQ(f2, 1);
  EXPECT_EQ(keyboard.read_nowait(), "b");
  EXPECT_EQ(keyboard.read_nowait(), "c");
  EXPECT_EQ(keyboard.read_nowait(), "");
}

// A function key's command (a macro text queued) changes what the program
// sees, as a typed key does: the reads after it do not sleep as an idle
// program's do, or its text would wait for the next wake-up (hellspk keying
// a PTT started it 3 s late: a second of sleep per silent pixel before the
// first note).
TEST(Keyboard, TheReadsAfterAFunctionKeysCommandDoNotSleep) {
  HeldInput input;
  Keyboard keyboard(input);
  int f2 = 0;
  keyboard.events().trap(scan::kF2);
  keyboard.events().bind(scan::kF2, [&] { ++f2; });
  for (int i = 0; i < Keyboard::kIdleReads; ++i) EXPECT_EQ(keyboard.read_nowait(), "");
  ASSERT_EQ(input.waits, 1) << "idle: the last empty read slept";

  input.arriving = {extended_key(scan::kF2)};
  keyboard.check_events();
  ASSERT_EQ(f2, 1);
  for (int i = 0; i < Keyboard::kIdleReads - 1; ++i) EXPECT_EQ(keyboard.read_nowait(), "");
  EXPECT_EQ(input.waits, 1) << "slept after the command as if nothing had changed";
  EXPECT_EQ(keyboard.read_nowait(), "");
  EXPECT_EQ(input.waits, 2) << "idle again";
}

TEST(Keyboard, KeysTypedBeforeTheHoldWaitToo) {
  HeldInput input;
  Keyboard keyboard(input);
  input.arriving = {"x"};
  keyboard.check_events();
  input.holding = true;
  EXPECT_EQ(keyboard.read_nowait(), "");
  input.holding = false;
  EXPECT_EQ(keyboard.read_nowait(), "x");
}

TEST(Keyboard, ABlockingReadWaitsOutTheHold) {
  HeldInput input;
  Keyboard keyboard(input);
  input.arriving = {"1"};
  input.holding = true;
  input.release_after_waits = 3;  // as a resize would
  EXPECT_EQ(keyboard.read_blocking(), "1");
  EXPECT_EQ(input.waits, 3);
}

TEST(Keyboard, OverflowIsRecordedOnce) {
  HeldInput input;
  Keyboard keyboard(input);
  input.arriving.assign(Keyboard::kTypeAhead + 1, "k");
  keyboard.check_events();
  EXPECT_TRUE(keyboard.take_overflow());
  EXPECT_FALSE(keyboard.take_overflow());
  input.holding = true;
  input.arriving.assign(Keyboard::kTypeAhead, "k");
  keyboard.check_events();
  EXPECT_TRUE(keyboard.take_overflow()) << "the held keys share the type-ahead";
}

// The paste marks never reach a read; discard_typed() drops the keys not yet
// read and, when a paste is under way, the rest of it up to its end mark.
TEST(Keyboard, DiscardDropsTheTypeAheadAndTheRestOfAPaste) {
  const std::string begins = extended_key(scan::kPasteStart), ends = extended_key(scan::kPasteEnd);
  struct Case {
    const char* what;
    std::vector<std::string> before, after;
    std::vector<std::string> read;  // after the discard
  };
  for (const Case& c : std::vector<Case>{
           {"typed keys", {"a", "b"}, {"c"}, {"c"}},
           {"a paste under way", {begins, "a", "b"}, {"c", ends, "d"}, {"d"}},
           {"a paste that had ended", {begins, "a", ends}, {"c"}, {"c"}},
           {"the next paste is kept", {begins, "a"}, {ends, begins, "x", ends}, {"x"}},
       }) {
    SCOPED_TRACE(c.what);
    HeldInput input;
    Keyboard keyboard(input);
    input.arriving = c.before;
    keyboard.check_events();
    keyboard.discard_typed();
    input.arriving = c.after;
    std::vector<std::string> read;
    for (std::string key = keyboard.read_nowait(); !key.empty(); key = keyboard.read_nowait()) {
      read.push_back(key);
    }
    EXPECT_EQ(read, c.read);
  }
  HeldInput input;
  Keyboard keyboard(input);
  input.arriving = {begins, "a", ends};
  EXPECT_EQ(keyboard.read_nowait(), "a");
  EXPECT_EQ(keyboard.read_nowait(), "") << "the marks are never read";
}

}  // namespace
}  // namespace hell
