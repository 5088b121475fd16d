/*
 * Opens PTT lines from their --ptt text through fake devices and checks two things: that an opened
 * line starts unkeyed and drives the right signal, and that a failed open names the wiring it was
 * given. The fakes hold the device state, which the tests read directly after each step.
 */
#include "platform/ptt/ptt_lines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include "core/program_end.h"
#include "testing/fake_ptt_devices.h"
#include "testing/fake_serial_device.h"

namespace hell {
namespace {

using ::testing::HasSubstr;

using Devices = FakePttDevices;

// A line that does open is closed again at once; "(no error)" then fails the caller's substring
// check visibly.
std::string error_of(const std::string& wiring, Devices& d) {
  try {
    open_ptt_line(parse_ptt_wiring(wiring), d.seams());
  } catch (const FatalError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(PttLines, OpensEachKindUnkeyed) {
  Devices d;
  d.hidraw.add("/dev/hidraw0", 0x0d8c, 0x013c);
  {
    const auto rts = open_ptt_line(parse_ptt_wiring(d.serial.path), d.seams());
    EXPECT_EQ(d.serial.modem_bits, TIOCM_DTR);
    rts->set_keyed(true);
    EXPECT_EQ(d.serial.modem_bits, TIOCM_DTR | TIOCM_RTS);
  }
  {
    // The leading minus inverts the line: DTR up means unkeyed, and keying lowers it, which leaves
    // no bit set.
    const auto dtr = open_ptt_line(parse_ptt_wiring("-dtr:" + d.serial.path), d.seams());
    EXPECT_EQ(d.serial.modem_bits, TIOCM_DTR);
    dtr->set_keyed(true);
    EXPECT_EQ(d.serial.modem_bits, 0);
  }
  {
    const auto cm108 = open_ptt_line(parse_ptt_wiring("cm108"), d.seams());
    EXPECT_EQ(d.hidraw.present["/dev/hidraw0"].reports.size(), 2u);  // the open's, set_keyed's
  }
  {
    const auto gpio = open_ptt_line(parse_ptt_wiring("gpio:gpiochip0:5"), d.seams());
    EXPECT_EQ(d.gpio.consumer, "hellser");
    EXPECT_EQ(d.gpio.level[5], 0);
  }
  const auto rig = open_ptt_line(parse_ptt_wiring("rig:1:/dev/null"), d.seams());
  // read_keyed() returns an optional, and an empty one equals neither false nor true, so this also
  // proves that the line can be read back.
  EXPECT_EQ(rig->read_keyed(), false);
  rig->set_keyed(true);
  EXPECT_EQ(rig->read_keyed(), true);
}

class StuckGpio : public FakeGpio {
 public:
  // Opening sets the line off and reads it back; a constant 1 contradicts that and must make the
  // open fail.
  int get_value(Line*) override { return 1; }  // wired to something that holds it high
};

TEST(PttLines, EveryOpenFailureBeginsWithTheSpec) {
  Devices d;
  d.serial.open_error = EACCES;
  EXPECT_THAT(error_of(d.serial.path, d), HasSubstr("--ptt /dev/ttyFAKE0: "));
  EXPECT_THAT(error_of(d.serial.path, d), HasSubstr("dialout"));
  EXPECT_THAT(error_of("cm108", d), HasSubstr("--ptt cm108: no CM108-type"));
  EXPECT_THAT(error_of("gpio:gpiochip9:1", d), HasSubstr("--ptt gpio:gpiochip9:1: line 1"));
  EXPECT_THAT(error_of("rig:999999:/dev/null", d), HasSubstr("--ptt rig:999999:/dev/null: hamlib"));

  StuckGpio stuck;
  PttDevices seams = d.seams();
  // Replaces just the GPIO calls; the other seams still point into d.
  seams.gpio = &stuck;
  try {
    open_ptt_line(parse_ptt_wiring("gpio:gpiochip0:5"), seams);
    // Reached when the open succeeds; without it a missing exception would let the test pass.
    ADD_FAILURE();
  } catch (const FatalError& e) {
    EXPECT_THAT(e.what(), HasSubstr("--ptt gpio:gpiochip0:5: PTT still reads keyed after it was "
                                    "set off"));
  }
}

}  // namespace
}  // namespace hell
