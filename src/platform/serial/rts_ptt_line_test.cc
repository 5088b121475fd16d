/*
 * Runs RtsPttLine against a fake device and compares the modem bits, termios flags and error texts
 * it leaves behind. The first test takes both lines in both senses through open, keying, unkeying
 * and close. The second makes single device calls fail and checks the message, and what the object
 * and the device hold afterwards.
 */
#include "platform/serial/rts_ptt_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "core/program_end.h"
#include "testing/fake_serial_device.h"

namespace hell {
namespace {

// One line in one sense. The bits are electrical levels, so an active-low RTS has TIOCM_RTS set
// while unkeyed and clear while keyed.
struct LineCase {
  ModemLine line;
  bool active_low;
  int unkeyed;  // the modem bits with the transmitter unkeyed
  int keyed;
  int after_close;  // HUPCL drops both lines; an active-low line keeps it off
  unsigned long drop_request;
  int drop_bits;
};

TEST(RtsPttLine, KeysEachLineInEitherSenseAndUnkeysItOnEveryEnd) {
  const LineCase cases[] = {
      {ModemLine::kRts, false, TIOCM_DTR, TIOCM_DTR | TIOCM_RTS, 0, TIOCMBIC, TIOCM_RTS},
      {ModemLine::kRts, true, TIOCM_DTR | TIOCM_RTS, TIOCM_DTR, TIOCM_DTR | TIOCM_RTS, TIOCMBIS,
       TIOCM_RTS},
      {ModemLine::kDtr, false, 0, TIOCM_DTR, 0, TIOCMBIC, TIOCM_DTR},
      {ModemLine::kDtr, true, TIOCM_DTR, 0, TIOCM_DTR, TIOCMBIS, TIOCM_DTR},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(std::string(c.line == ModemLine::kRts ? "RTS" : "DTR") +
                 (c.active_low ? " active low" : ""));
    FakeSerialDevice dev;
    {
      RtsPttLine ptt(dev.path, dev, c.line, c.active_low);
      EXPECT_EQ(dev.modem_bits, c.unkeyed);  // unkeyed at once after the open
      EXPECT_EQ(dev.attributes.c_cflag & CLOCAL, CLOCAL);
      EXPECT_EQ((dev.attributes.c_cflag & HUPCL) != 0, !c.active_low);
      const std::optional<SignalSafeDrop> drop = ptt.signal_safe_drop();
      ASSERT_TRUE(drop);
      EXPECT_EQ(drop->request, c.drop_request);
      EXPECT_EQ(drop->bits, c.drop_bits);
      EXPECT_EQ(ptt.read_keyed(), false);
      ptt.set_keyed(true);
      EXPECT_EQ(dev.modem_bits, c.keyed);
      EXPECT_TRUE(ptt.keyed());
      EXPECT_EQ(ptt.read_keyed(), true);  // in the line's sense, from the device's bits
      // Repeating a state must leave the bits alone, which holds because drive() sets or clears
      // the bit and never toggles it.
      ptt.set_keyed(true);
      EXPECT_EQ(dev.modem_bits, c.keyed);
      ptt.set_keyed(false);
      EXPECT_EQ(dev.modem_bits, c.unkeyed);
      ptt.set_keyed(false);
      EXPECT_EQ(dev.modem_bits, c.unkeyed);
      ptt.set_keyed(true);
      ptt.force_unkeyed();
      EXPECT_EQ(dev.modem_bits, c.unkeyed);
      EXPECT_FALSE(ptt.keyed());
      // Leaves the line keyed, so that the destructor at the end of this scope has something to
      // unkey.
      ptt.set_keyed(true);
    }
    // For active-high RTS this is 0: the destructor clears RTS, and HUPCL takes DTR down at the
    // close. For active-low RTS both bits stay up, since HUPCL was cleared.
    EXPECT_EQ(dev.modem_bits, c.after_close);
    EXPECT_FALSE(dev.is_open);
    EXPECT_EQ(dev.written, "");
  }
}

TEST(RtsPttLine, ErrorsNameTheDevice) {
  struct Case {
    const char* call;
    int error;
    const char* says;
  };
  for (const Case& c :
       {Case{"open", ENOENT,
             "Device unavailable: /dev/ttyFAKE0 (PTT): No such file or directory; check the "
             "DEVICE that --ptt names"},
        Case{"lock", EWOULDBLOCK, "/dev/ttyFAKE0 (PTT) is in use by another program"}}) {
    FakeSerialDevice dev;
    dev.fail(c.call, 1, c.error);
    try {
      RtsPttLine ptt(dev.path, dev);
      ADD_FAILURE() << c.call;
    } catch (const FatalError& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.says));
      // Both programs have --ptt; only hellser has --port and --audio.
      EXPECT_THAT(e.what(), ::testing::Not(::testing::HasSubstr("--port")));
      EXPECT_THAT(e.what(), ::testing::Not(::testing::HasSubstr("--audio")));
    }
    // A constructor that threw must not leave the device open, as no destructor will close it.
    EXPECT_FALSE(dev.is_open);
  }

  // Unplugged while keyed: the read-back says so; then it cannot be unkeyed either.
  for (const bool reading : {false, true}) {
    FakeSerialDevice unplugged;
    // Declared outside the try so that keyed() can be asked after the throw. Its destructor then
    // runs on the unplugged device, where force_unkeyed() must not throw.
    RtsPttLine ptt(unplugged.path, unplugged, ModemLine::kDtr);
    if (reading) ptt.set_keyed(true);
    unplugged.unplug_at(reading ? "get_modem_bits" : "set_modem_bits", 1);
    try {
      if (reading) {
        ptt.read_keyed();
      } else {
        ptt.set_keyed(true);
      }
      ADD_FAILURE() << reading;
    } catch (const FatalError& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(reading ? "/dev/ttyFAKE0 (PTT): reading DTR back "
                                                           "failed: Input/output error"
                                                         : "keying DTR failed"));
      EXPECT_THAT(e.what(), ::testing::HasSubstr("unplugged"));
      if (reading) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("check its USB cable"));
      }
    }
    // The failed keying leaves keyed() false, as set_keyed() throws before it stores the state;
    // the failed read-back leaves the true of the earlier keying untouched.
    EXPECT_EQ(ptt.keyed(), reading);
  }
}

}  // namespace
}  // namespace hell
