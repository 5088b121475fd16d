#include "platform/serial/rts_ptt_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "core/program_end.h"
#include "testing/fake_serial_device.h"

namespace hell {
namespace {

TEST(RtsPttLine, KeysRtsAndDropsItOnEveryEnd) {
  FakeSerialDevice dev;
  {
    RtsPttLine ptt(dev.path, dev);
    EXPECT_EQ(dev.modem_bits, TIOCM_DTR);  // RTS dropped at once after the open
    EXPECT_EQ(dev.attributes.c_cflag & (CLOCAL | HUPCL), CLOCAL | HUPCL);
    ptt.set_keyed(true);
    EXPECT_EQ(dev.modem_bits, TIOCM_DTR | TIOCM_RTS);
    ptt.set_keyed(false);
    EXPECT_EQ(dev.modem_bits, TIOCM_DTR);
    ptt.set_keyed(true);
    ptt.force_unkeyed();
    EXPECT_EQ(dev.modem_bits, TIOCM_DTR);
    ptt.set_keyed(true);
  }
  EXPECT_EQ(dev.modem_bits & TIOCM_RTS, 0);
  EXPECT_FALSE(dev.is_open);
  EXPECT_EQ(dev.written, "");
}

TEST(RtsPttLine, ErrorsNameTheDevice) {
  FakeSerialDevice missing;
  missing.open_error = ENOENT;
  try {
    RtsPttLine ptt(missing.path, missing);
    ADD_FAILURE();
  } catch (const FatalError& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("Device unavailable: /dev/ttyFAKE0 (PTT)"));
  }

  FakeSerialDevice unplugged;
  RtsPttLine ptt(unplugged.path, unplugged);
  unplugged.fail("set_modem_bits", 1, EIO);
  try {
    ptt.set_keyed(true);
    ADD_FAILURE();
  } catch (const FatalError& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("unplugged"));
  }
  EXPECT_FALSE(ptt.keyed());
}

}  // namespace
}  // namespace hell
