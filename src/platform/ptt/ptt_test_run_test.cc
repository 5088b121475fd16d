/*
 * Checks run_ptt_test() against faked GPIO, serial and HID devices, under a clock that jumps
 * instead of waiting. Each case puts a fake device behind a PTT line, runs the test on it and
 * compares the exit status or the exception with what the report says. Where the end state
 * matters, the changes of the line or the writes to the device show that it was left unkeyed. The
 * cases go from good runs, through a guardian's view of one and lines that fail, to a termination
 * signal.
 */
#include "platform/ptt/ptt_test_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <vector>

#include "core/program_end.h"
#include "core/ptt_wiring.h"
#include "core/termination.h"
#include "platform/ptt/cm108_ptt_line.h"
#include "platform/ptt/gpio_ptt_line.h"
#include "platform/serial/rts_ptt_line.h"
#include "testing/fake_ptt_devices.h"
#include "testing/fake_serial_device.h"
#include "testing/recording_guardian.h"

namespace hell {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

struct Clock : KeyingClock {
  double t = 50;
  double now() override { return t; }
  // Jumps straight to the moment asked for, so the two seconds cost no real time and the reported
  // times are exact. A moment already past leaves t alone: the clock never runs back.
  void sleep_until(double when) override { t = std::max(t, when); }
};

// Every change of the line, as "TIME STATE" in ms from the start.
class TimedLine : public PttLine {
 public:
  TimedLine(PttLine& line, Clock& clock) : line_(line), clock_(clock) {}
  void set_keyed(bool keyed) override {
    line_.set_keyed(keyed);
    // Logged after the wrapped call, so a change that throws leaves no entry. A drop at t = 52
    // gives (52 - 50) * 1000, logged as "2000 0".
    log.push_back(std::to_string(static_cast<int>((clock_.t - 50) * 1000)) + (keyed ? " 1" : " 0"));
  }
  void force_unkeyed() noexcept override {
    line_.force_unkeyed();
    // Has no time, which tells a forced drop from an ordinary set_keyed(false) in the log.
    log.push_back("forced 0");
  }
  std::optional<bool> read_keyed() override { return line_.read_keyed(); }
  std::vector<std::string> log;

 private:
  PttLine& line_;
  Clock& clock_;
};

TEST(PttTestRun, KeysForTwoSecondsAndReadsBackWhereItCan) {
  Clock clock;
  FakeGpio gpio;
  GpioPttLine gpio_line(parse_ptt_wiring("gpio:gpiochip0:17"), gpio, "hellser");
  TimedLine line(gpio_line, clock);
  std::ostringstream out;
  EXPECT_EQ(run_ptt_test(line, "GPIO line 17 of gpiochip0", clock, out), 0);
  // A good run ends by set_keyed(false) alone; a forced drop would add a third entry.
  EXPECT_THAT(line.log, ElementsAre("0 1", "2000 0"));
  EXPECT_EQ(out.str(),
            "PTT test: GPIO line 17 of gpiochip0\n"
            "keyed at 0.000 s; reads back keyed\n"
            "unkeyed at 2.000 s; reads back unkeyed\n"
            "PTT test done: the transmitter should have been keyed for 2 s (watch the radio's TX "
            "light or meter)\n");

  FakeSerialDevice dev;
  RtsPttLine rts(dev.path, dev, ModemLine::kDtr, true);
  std::ostringstream serial_out;
  // The shared clock already stands at 52 here, yet the report begins at 0.000 s: times count from
  // the start of the run, not of the clock.
  EXPECT_EQ(run_ptt_test(rts, "DTR (active low) of /dev/ttyFAKE0", clock, serial_out), 0);
  EXPECT_THAT(serial_out.str(), HasSubstr("keyed at 0.000 s; reads back keyed\nunkeyed at 2.000 "
                                          "s; reads back unkeyed\n"));

  FakeHidraw hid;
  hid.add("/dev/hidraw1", 0x0d8c, 0x013c);
  Cm108PttLine cm108(parse_ptt_wiring("cm108:/dev/hidraw1"), hid);
  std::ostringstream cm108_out;
  EXPECT_EQ(run_ptt_test(cm108, "GPIO 3 of /dev/hidraw1", clock, cm108_out), 0);
  EXPECT_THAT(cm108_out.str(), HasSubstr("keyed at 0.000 s (this kind of line cannot be read "
                                         "back)\nunkeyed at 2.000 s (this kind"));
}

// The guardian keeps watch over the two seconds keyed: told of the keying,
// of the test's own progress at every beat, of the drop, and of the clean end
// (also after a failure, once the line is down).
TEST(PttTestRun, TheGuardianHearsTheTestRunOnTime) {
  Clock clock;
  FakeGpio gpio;
  GpioPttLine line(parse_ptt_wiring("gpio:gpiochip0:17"), gpio, "hellser");
  RecordingGuardian guardian;
  std::ostringstream out;
  EXPECT_EQ(run_ptt_test(line, "GPIO", clock, out, &guardian), 0);
  // pattern() shows a run of beats as one p, while seen() keeps each of them: 2 s / 0.25 s = 8.
  EXPECT_EQ(guardian.pattern(), "kpuf");
  EXPECT_EQ(guardian.seen(),
            "kpppppppp"
            "uf")
      << "a beat every 0.25 s of the 2 s";

  RecordingGuardian dead;
  dead.die();
  std::ostringstream failed;
  FakeGpio other;
  GpioPttLine second(parse_ptt_wiring("gpio:gpiochip0:18"), other, "hellser");
  EXPECT_EQ(run_ptt_test(second, "GPIO", clock, failed, &dead), 1);
  EXPECT_THAT(failed.str(), HasSubstr("PTT test failed: the PTT guardian has died"));
  // The failure does not cut the sequence short: the drop and the end are still passed to the
  // guardian.
  EXPECT_EQ(dead.pattern(), "kpuf");
  EXPECT_EQ(other.writes.back().value, 0) << "left keyed when the guardian died";
}

// Setting the pin raises no error but it always reads 0, so only the read back can reveal the
// fault.
class StuckGpio : public FakeGpio {
 public:
  int get_value(Line*) override { return 0; }  // the pin is not wired to the radio
};

TEST(PttTestRun, SaysWhatFailedAndLeavesTheLineUnkeyed) {
  Clock clock;
  StuckGpio gpio;
  GpioPttLine gpio_line(parse_ptt_wiring("gpio:gpiochip0:17"), gpio, "hellspk");
  TimedLine line(gpio_line, clock);
  std::ostringstream out;
  EXPECT_EQ(run_ptt_test(line, "GPIO", clock, out), 1);
  EXPECT_THAT(out.str(), HasSubstr("keyed at 0.000 s; reads back unkeyed\nPTT test failed: the "
                                   "line does not read back keyed"));
  // A failed run drops the line by force_unkeyed(), at once and not after the two seconds.
  EXPECT_THAT(line.log, ElementsAre("0 1", "forced 0"));

  FakeGpio failing;
  GpioPttLine failing_line(parse_ptt_wiring("gpio:gpiochip0:4"), failing, "hellspk");
  // Set once the line has been constructed, so that the error meets the keying, as the message
  // expected below shows.
  failing.set_error = EIO;
  std::ostringstream failed;
  EXPECT_EQ(run_ptt_test(failing_line, "GPIO", clock, failed), 1);
  EXPECT_THAT(failed.str(), HasSubstr("PTT test failed: --ptt gpio:gpiochip0:4: keying line 4"));
}

// A termination signal in the middle of the test: the line drops, and the
// signal goes on to the caller, which ends the program by it.
TEST(PttTestRun, ASignalEndsItUnkeyedAndGoesOnToTheCaller) {
  struct SignalledClock : Clock {
    // The first sleep comes after the keying, so the exception arrives while the line is keyed.
    void sleep_until(double) override { throw Terminated{SIGTERM}; }
  } clock;
  FakeGpio gpio;
  GpioPttLine gpio_line(parse_ptt_wiring("gpio:gpiochip0:17"), gpio, "hellser");
  TimedLine line(gpio_line, clock);
  std::ostringstream out;
  EXPECT_THROW(run_ptt_test(line, "GPIO", clock, out), Terminated);
  EXPECT_THAT(line.log, ElementsAre("0 1", "forced 0"));
  EXPECT_EQ(gpio.level[17], 0);
  EXPECT_THAT(out.str(), Not(HasSubstr("failed")));

  // A call that the signal cut short fails; that is no fault of the line.
  install_termination_handlers();
  FakeGpio cut_short;
  GpioPttLine cut_line(parse_ptt_wiring("gpio:gpiochip0:4"), cut_short, "hellspk");
  cut_short.set_error = EINTR;
  // The default action of SIGUSR1 ends the process, so the handlers have to be installed before
  // this.
  raise(SIGUSR1);
  std::ostringstream cut_out;
  EXPECT_THROW(run_ptt_test(cut_line, "GPIO", clock, cut_out), Terminated);
  EXPECT_THAT(cut_out.str(), Not(HasSubstr("failed")));
  // The arrival of the signal is state of the whole process; left set, it could end a later test.
  clear_termination_for_test();
}

}  // namespace
}  // namespace hell
