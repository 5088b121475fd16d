// Whole hellser sessions keying a serial PTT line of each kind (RTS or DTR,
// either sense) on the fake serial device, behind the keying host as the
// program opens it: the transmitter's state at every step and after every
// way out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "core/program_end.h"
#include "platform/ptt/keying_serial_line.h"
#include "platform/serial/rts_ptt_line.h"
#include "testing/fake_serial_device.h"
#include "testing/serial_test_rig.h"
#include "testing/virtual_keying_clock.h"

namespace hell {
namespace {

using ::testing::ElementsAre;

struct LineKind {
  const char* name;
  ModemLine line;
  bool active_low;
  int keying_call;  // the first keying's number among the calls of its name (the open's first)
};

const LineKind kKinds[] = {{"rts", ModemLine::kRts, false, 2},
                           {"-rts", ModemLine::kRts, true, 1},
                           {"dtr", ModemLine::kDtr, false, 1},
                           {"-dtr", ModemLine::kDtr, true, 2}};

// The fake device, telling whether its PTT line keys the transmitter after
// every change of the modem lines.
class WatchedDevice : public FakeSerialDevice {
 public:
  explicit WatchedDevice(const LineKind& kind)
      : bit_(kind.line == ModemLine::kRts ? TIOCM_RTS : TIOCM_DTR), low_(kind.active_low) {}
  int set_modem_bits(int fd, int bits) override {
    const int r = FakeSerialDevice::set_modem_bits(fd, bits);
    note();
    return r;
  }
  int clear_modem_bits(int fd, int bits) override {
    const int r = FakeSerialDevice::clear_modem_bits(fd, bits);
    note();
    return r;
  }
  bool keyed() const { return ((modem_bits & bit_) != 0) != low_; }
  // "keyed" or "unkeyed" at each change of the transmitter's state.
  std::vector<std::string> states;

 private:
  void note() {
    const std::string s = keyed() ? "keyed" : "unkeyed";
    if (states.empty() || states.back() != s) states.push_back(s);
  }
  int bit_;
  bool low_;
};

// hellser with the PTT on `dev`, as open_hellser_outputs() builds it.
struct PttRig {
  explicit PttRig(const LineKind& kind) : dev(kind), kind_(kind) {
    rig.make_host = [this](const DeviceString&) {
      auto line = std::make_unique<VirtualSerialLine>(rig.session.clock);
      rig.line = line.get();
      KeyingTiming timing;
      timing.own_thread = false;
      auto host = std::make_unique<KeyingSerialLine>(
          std::move(line),
          std::make_unique<RtsPttLine>(dev.path, dev, kind_.line, kind_.active_low), timing, clock);
      keying = host.get();
      return host;
    };
  }
  WatchedDevice dev;
  SerialRig rig;
  VirtualKeyingClock clock{rig.session.clock};
  KeyingSerialLine* keying = nullptr;

 private:
  LineKind kind_;
};

TEST(PttSession, EachSerialKindKeysForTheTextAndIsUnkeyedAtQ) {
  for (const LineKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    PttRig r(kind);
    r.rig.session.keys.type("1HI").key_at(5, "\x1b").key_at(6, "Q");
    EXPECT_EQ(r.rig.session.run(), 0);
    EXPECT_TRUE(r.rig.line->rts_changes().empty());  // the port's own RTS never keyed
    r.rig.driver.close();
    EXPECT_THAT(r.dev.states, ElementsAre("unkeyed", "keyed", "unkeyed"));
    EXPECT_FALSE(r.dev.is_open);
    EXPECT_FALSE(r.dev.keyed());  // an active-low line stays high once closed
  }
}

TEST(PttSession, EachSerialKindIsUnkeyedAtEscAndAfterAFailure) {
  for (const LineKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    PttRig esc(kind);
    esc.rig.session.keys.type("1HELLO").key_at(0.5, "\x1b");
    EXPECT_EQ(esc.rig.session.run(), std::nullopt);  // waiting in the menu
    EXPECT_THAT(esc.dev.states, ElementsAre("unkeyed", "keyed", "unkeyed"));
    EXPECT_FALSE(esc.rig.p().state.queue.empty());

    // The line fails while keyed (the adapter unplugged): the program's end
    // unkeys everything it can still reach.
    PttRig failing(kind);
    failing.rig.session.keys.type("1HELLO");
    failing.dev.fail(kind.active_low ? "clear_modem_bits" : "set_modem_bits", kind.keying_call,
                     EIO);
    try {
      failing.rig.session.run();
      ADD_FAILURE();
    } catch (const FatalError& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr("(PTT): keying "));
    }
    failing.rig.driver.emergency_rts_off();
    EXPECT_FALSE(failing.dev.keyed());
    failing.rig.driver.close();
    EXPECT_FALSE(failing.dev.keyed());
  }
}

}  // namespace
}  // namespace hell
