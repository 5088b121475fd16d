/*
 * Drives KeyingSerialLine on a clock the tests step by hand and checks when the PTT is keyed and
 * dropped. Rig joins the host to a recording line and, by default, a recording PTT; both write to
 * one Log, which stamps each change with the time and the bytes sent so far. Deferred work runs
 * when a test calls wait(), which moves the clock and ticks once, so a drop is logged at the end
 * of that wait rather than at the moment it fell due.
 */
#include "platform/ptt/keying_serial_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/program_end.h"
#include "testing/step_keying_clock.h"

namespace hell {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct Clock : StepKeyingClock {
  // Log and the tests subtract this 100, so the times they state count from zero.
  Clock() : StepKeyingClock(100) {}
};

// What the line and the PTT saw: "t=TIME bytes=N ptt=STATE" per change of
// the PTT, "t=TIME send N" per write.
struct Log {
  explicit Log(Clock& c) : clock(c) {}
  Clock& clock;
  std::vector<std::string> events;
  uint64_t bytes = 0;
  void add(const std::string& what) {
    // Rounds rather than truncates: sums such as 100 + 0.25 + 0.05 + 0.05 + 0.06 may land a hair
    // under 100.41 and would otherwise print 409.
    events.push_back("t=" + std::to_string(static_cast<int>(std::lround((clock.t - 100) * 1000))) +
                     " bytes=" + std::to_string(bytes) + " " + what);
  }
};

class LoggedLine : public SerialLine {
 public:
  explicit LoggedLine(Log& log) : log_(log) {}
  void apply_format(const FrameFormat&) override {}
  void apply_modem_lines(ModemLines lines) override {
    // Logs a change of RTS, not each call, so setting the same state twice leaves one event.
    if (lines.rts != rts_) log_.add(lines.rts ? "rts=1" : "rts=0");
    rts_ = lines.rts;
  }
  void transmit(std::string_view b) override { log_.bytes += b.size(); }
  void drop_rts() noexcept override {
    // The host's drop_rts() reaches this twice when the line's own RTS keys, once directly and
    // once through the keyer's PTT; the test of rts_ keeps that to one event.
    if (rts_) log_.add("rts=0 (dropped)");
    rts_ = false;
  }
  void read_back_modem_lines() override {
    ++reads;
    if (unplugged) throw FatalError("/dev/ttyUSB0: reading the modem lines back failed");
  }
  std::string description() const override { return "logged"; }
  int reads = 0;
  bool unplugged = false;

 private:
  Log& log_;
  bool rts_ = false;
};

class LoggedPtt : public PttLine {
 public:
  explicit LoggedPtt(Log& log) : log_(log) {}
  void set_keyed(bool keyed) override {
    // Throws before logging or changing keyed_, so a failed switch leaves the recorded state as it
    // was.
    if (fail_) throw FatalError("link lost");
    log_.add(keyed ? "ptt=1" : "ptt=0");
    keyed_ = keyed;
  }
  // Ignores fail_, so a forced drop is still recorded after the link is lost; "(dropped)" tells it
  // from an ordinary unkeying.
  void force_unkeyed() noexcept override {
    if (keyed_) log_.add("ptt=0 (dropped)");
    keyed_ = false;
  }
  std::optional<bool> read_keyed() override {
    ++reads;
    if (fail_) throw FatalError("--ptt rigctld: the link to rigctld is lost");
    return keyed_;
  }
  void fail() { fail_ = true; }
  int reads = 0;

 private:
  Log& log_;
  bool keyed_ = false;
  bool fail_ = false;
};

struct Rig {
  Clock clock;
  Log log{clock};
  LoggedLine* line = nullptr;
  LoggedPtt* ptt = nullptr;
  // Declared last so that it is destroyed first: its destructor forces the PTT down, which may
  // still write to log and read clock.
  std::unique_ptr<KeyingSerialLine> host;

  explicit Rig(KeyingTiming timing, bool own_ptt = true) {
    timing.own_thread = false;
    // This local is the PTT, while this->line is the serial line. Both raw pointers are taken
    // before ownership moves to the host and stay valid as long as it lives.
    std::unique_ptr<LoggedPtt> line;
    if (own_ptt) {
      line = std::make_unique<LoggedPtt>(log);
      ptt = line.get();
    }
    auto own = std::make_unique<LoggedLine>(log);
    this->line = own.get();
    host = std::make_unique<KeyingSerialLine>(std::move(own), std::move(line), timing, clock);
  }
  // DTR stays at the host's initial true, so the host has no DTR change to pass on and RTS alone
  // matters.
  void rts(bool on) { host->apply_modem_lines({true, on}); }
  void send(int n) { host->transmit(std::string(static_cast<std::size_t>(n), 'A')); }
  void wait(double s) {
    clock.t += s;
    host->tick();
  }
  // What the next write throws.
  std::string failure_of_send() {
    try {
      send(1);
    } catch (const FatalError& e) {
      return e.what();
    }
    // Returned as text so that a HasSubstr check fails with a readable message when nothing was
    // thrown.
    return "(no failure)";
  }
};

TEST(KeyingSerialLine, LeadDelaysTheFirstByteAndTailHoldsThePtt) {
  Rig rig({.lead = 0.25, .tail = 0.1});
  rig.rts(true);
  // The lead moves the clock to 0.25 s. RTS drops there, comes back at 0.30 and drops again at
  // once, so the tail ends at 0.40, not 0.35; the tick at 0.41 finds it over.
  rig.send(100);  // waits out the lead
  rig.send(100);
  rig.rts(false);
  rig.wait(0.05);
  rig.rts(true);  // within the tail: still keyed, no new lead
  rig.send(50);
  rig.rts(false);
  rig.wait(0.05);
  EXPECT_EQ(rig.log.events.size(), 1u);  // the tail runs from the last drop of RTS
  rig.wait(0.06);
  EXPECT_THAT(rig.log.events, ElementsAre("t=0 bytes=0 ptt=1", "t=410 bytes=250 ptt=0"));
  rig.rts(true);
  rig.send(1);
  EXPECT_EQ(rig.log.events.back(), "t=410 bytes=250 ptt=1");
  EXPECT_NEAR(rig.clock.t - 100, 0.66, 1e-9);  // a new lead after a drop
}

// The keying thread sleeps until the first moment it has work: the next
// read-back or the guard while keyed, the tail's end once RTS drops; nothing
// while unkeyed.
TEST(KeyingSerialLine, TheThreadSleepsUntilItsNextMoment) {
  KeyingTiming timing;
  timing.tail = 0.1;
  timing.held = 0.03;
  timing.feed_grace = 0.4;
  timing.watch_period = 0.5;
  Rig rig(timing);
  EXPECT_EQ(rig.host->time_to_next_tick(), std::nullopt) << "unkeyed";
  rig.rts(true);
  rig.send(10);
  // The guard is due at 0.4 + 0.03 s plus one millisecond, ahead of the read-back at 0.5.
  EXPECT_NEAR(*rig.host->time_to_next_tick(), 0.431, 1e-9) << "the guard before the read-back";
  rig.wait(0.2);
  rig.send(10);
  // Feeding at 0.2 s moves the guard to 0.631, which leaves the read-back first, 0.3 s away.
  EXPECT_NEAR(*rig.host->time_to_next_tick(), 0.3, 1e-9) << "the read-back at 0.5 s";
  rig.rts(false);
  EXPECT_NEAR(*rig.host->time_to_next_tick(), 0.1, 1e-9) << "the tail's end";
  rig.wait(0.1);
  EXPECT_EQ(rig.host->time_to_next_tick(), std::nullopt) << "dropped";
}

TEST(KeyingSerialLine, WithoutTimingFollowsRtsAtOnceAndKeysTheLinesOwnRtsWithoutAPtt) {
  Rig rig({}, false);
  rig.rts(true);
  rig.send(10);
  rig.rts(false);
  // The host is no longer keyed here, so this second drop does nothing and adds no event.
  rig.rts(false);
  rig.rts(true);
  rig.host->drop_rts();
  EXPECT_THAT(rig.log.events, ElementsAre("t=0 bytes=0 rts=1", "t=0 bytes=10 rts=0",
                                          "t=0 bytes=10 rts=1", "t=0 bytes=10 rts=0 (dropped)"));
  Rig tail({.tail = 0.2}, false);
  tail.rts(true);
  tail.send(10);
  tail.rts(false);
  // No tick is needed: drain() itself waits on the clock until 0.2 s and the PTT is down when it
  // returns.
  tail.host->drain();  // the program's end waits the tail out
  EXPECT_THAT(tail.log.events, ElementsAre("t=0 bytes=0 rts=1", "t=200 bytes=10 rts=0"));
}

TEST(KeyingSerialLine, TheGuardDropsPttWhenTheLineIsNoLongerFed) {
  Rig rig({.held = 0.031});
  rig.rts(true);
  rig.send(100);
  rig.wait(4.9);
  rig.send(100);  // fed again in time
  // Last fed at 4.9 s, the guard allows until 4.9 + 5 + 0.031 = 9.931: still keyed at 9.9, dropped
  // by the tick at 9.95.
  rig.wait(5.0);
  EXPECT_TRUE(rig.host->keyed());
  rig.wait(0.05);  // 5 s beyond the 31 ms held
  EXPECT_FALSE(rig.host->keyed());
  EXPECT_EQ(rig.log.events.back(), "t=9950 bytes=200 ptt=0 (dropped)");
  EXPECT_THAT(rig.failure_of_send(), HasSubstr("PTT dropped: nothing was sent for 5 s"));
}

TEST(KeyingSerialLine, ALostLinkSeenByTheWatchEndsTheNextCall) {
  Rig rig({.held = 0.031});
  rig.rts(true);
  rig.send(100);
  rig.wait(0.25);
  EXPECT_EQ(rig.ptt->reads, 0);
  rig.send(100);
  rig.wait(0.25);
  EXPECT_EQ(rig.ptt->reads, 1);  // every 0.3 s while keyed, the line's own lines too
  EXPECT_EQ(rig.line->reads, 1);
  rig.send(100);
  rig.wait(0.5);
  EXPECT_EQ(rig.ptt->reads, 2);
  rig.ptt->fail();
  rig.send(100);
  rig.wait(0.5);
  EXPECT_THROW(rig.send(1), FatalError);
  // The failure is not used up by the first call that throws it. The count stays at 400 bytes
  // because the check comes before the line is given anything.
  EXPECT_THROW(rig.rts(false), FatalError);
  EXPECT_FALSE(rig.host->keyed());
  EXPECT_EQ(rig.log.events.back(), "t=1500 bytes=400 ptt=0 (dropped)");
}

TEST(KeyingSerialLine, TheWatchFindsALostPortWhoseOwnRtsKeys) {
  Rig rig({.held = 0.031}, false);
  rig.rts(true);
  rig.wait(0.5);
  EXPECT_EQ(rig.line->reads, 1);
  rig.rts(false);
  rig.wait(5);
  EXPECT_EQ(rig.line->reads, 1);  // unkeyed: nothing to watch
  rig.rts(true);
  rig.send(100);
  rig.line->unplugged = true;
  // Keyed again at 5.5 s, so this stops at 5.79, just short of the read-back that finds the port
  // gone at 5.8.
  rig.wait(0.29);
  EXPECT_TRUE(rig.host->keyed());
  rig.wait(0.01);
  EXPECT_FALSE(rig.host->keyed());
  EXPECT_EQ(rig.log.events.back(), "t=5800 bytes=100 rts=0 (dropped)");
  EXPECT_THAT(rig.failure_of_send(), HasSubstr("reading the modem lines back failed"));
}

}  // namespace
}  // namespace hell
