#include "platform/serial/paced_serial_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "core/program_end.h"
#include "core/termination.h"
#include "testing/low_water_check.h"

namespace hell {
namespace {

using namespace std::chrono_literals;

// On the steady clock: a write that finds the line gone idle while keyed is
// dead air; after a stop and continue (the transmitter was off while
// stopped) it is not.
TEST(PacedSerialLine, CountsTheLineRunningDryWhileKeyedButNotAStop) {
  PacedSerialLine line("Simulated line");
  line.apply_format({115200, 5, 'N', 2});
  line.apply_modem_lines({true, true});
  const std::string tick(16, '7');  // 1 ms of the line
  line.transmit(tick);
  std::this_thread::sleep_for(20ms);
  line.reassert_modem_lines();
  line.transmit(tick);
  EXPECT_EQ(line.stats()->underruns, 0u);
  std::this_thread::sleep_for(20ms);
  line.transmit(tick);
  EXPECT_EQ(line.stats()->underruns, 1u);
  line.drop_rts();
  std::this_thread::sleep_for(20ms);
  line.transmit(tick);
  EXPECT_EQ(line.stats()->underruns, 1u) << "unkeyed: nothing on the air";
}

// A clock that moves only in sleeps; the input becomes readable at `input_at`.
class FakePacedClock : public PacedClock {
 public:
  double now() override { return t; }
  bool sleep(double seconds, int input_fd) override {
    ++sleeps;
    if (raise_in_sleep) std::raise(SIGTERM);
    if (raise_in_sleep) return false;  // ended at once, like the ppoll
    if (input_fd >= 0 && input_at < t + seconds) {
      t = std::max(t, input_at);
      return true;
    }
    t += seconds + late;
    return false;
  }
  double t = 0;
  double late = 0;  // s each sleep overruns
  double input_at = 1e9;
  int sleeps = 0;
  bool raise_in_sleep = false;
};

TEST(PacedSerialLine, TellsTheMarkHowLateEachWakeUpForItCame) {
  for (const bool key_typed : {false, true}) {
    SCOPED_TRACE(key_typed ? "a key typed" : "no key");
    FakePacedClock clock;
    clock.late = 0.004;
    if (key_typed) clock.input_at = 0;
    std::vector<double> reported;
    PacedSerialLine line("test line",
                         {7, {}, {}, [] { return 0.003; },
                          [&](double late) { reported.push_back(late); }},
                         clock);
    line.apply_format({115200, 5, 'N', 2});
    line.transmit(std::string(kTransmitQueueBytes, 'A'));
    line.transmit(std::string(kLowWaterTick, 'B'));
    if (key_typed) {
      // The sleep the key ended is no wake-up for the mark, nor the wait
      // after it for the bytes alone.
      EXPECT_TRUE(reported.empty());
    } else {
      ASSERT_EQ(reported.size(), 1u);
      EXPECT_NEAR(reported[0], 0.004, 1e-9);
    }
  }
}

TEST(PacedSerialLine, AWriteThatWaitsSleepsOnceUntilTheLowWaterMark) {
  for (const LowWaterCase& c : kLowWaterCases) {
    SCOPED_TRACE(c.what);
    FakePacedClock clock;
    if (c.key_typed) clock.input_at = 0;
    int served = 0;
    int quiet = 0;
    PacedSerialLine line("test line", {7, [&] { ++served; }, [&] { ++quiet; }, c.low_water_seconds(), {}}, clock);
    line.apply_format({115200, 5, 'N', 2});
    expect_low_water(
        c, line,
        {[&] { return clock.sleeps; }, [&] { return line.stats()->queued; }, &served, &quiet});
  }
}

TEST(PacedSerialLineDeathTest, ATerminationSignalEndsTheWaitAtOnce) {
  EXPECT_EXIT(
      {
        install_termination_handlers();
        FakePacedClock clock;
        clock.raise_in_sleep = true;
        PacedSerialLine line("test line", {}, clock);
        line.apply_format({115200, 5, 'N', 2});
        line.transmit(std::string(kTransmitQueueBytes, '7'));
        try {
          line.transmit("7");
        } catch (const Terminated&) {
          std::_Exit(clock.sleeps == 1 && clock.t == 0 ? 0 : 2);
        }
        std::_Exit(3);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace hell
