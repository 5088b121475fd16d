/*
 * Checks the CM108 line against FakeHidraw, which records the reports written to each device and
 * whether it is open. The tests build a line from wiring text, drive it, and then compare the
 * recorded reports or the text of the FatalError. Several checks look at the fake after the line
 * is gone, since the last report and the close come from the destructor.
 */
#include "platform/ptt/cm108_ptt_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "core/program_end.h"
#include "testing/fake_ptt_devices.h"

namespace hell {
namespace {

using ::testing::HasSubstr;
using Report = std::vector<uint8_t>;

// Returns the message of a constructor that throws. When nothing is thrown it gives a text that
// matches no expected message, so the caller's check fails visibly.
std::string error_of(FakeHidraw& hid, const char* wiring) {
  try {
    Cm108PttLine ptt(parse_ptt_wiring(wiring), hid);
  } catch (const FatalError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(Cm108PttLine, WritesTheGpioReportForEachChangeAndUnkeysAtTheEnd) {
  struct Case {
    const char* wiring;
    uint8_t bit;
  };
  // The bit is 1 << (GPIO - 1): pin 1 gives 0x01, pin 4 gives 0x08 and pin 8 gives 0x80. Wiring
  // without a number is expected to use pin 3, hence 0x04.
  for (const Case& c : {Case{"cm108:/dev/hidraw1", 0x04}, Case{"cm108:/dev/hidraw1:1", 0x01},
                        Case{"cm108:/dev/hidraw1:4", 0x08}, Case{"cm108:/dev/hidraw1:8", 0x80}}) {
    SCOPED_TRACE(c.wiring);
    FakeHidraw hid;
    hid.add("/dev/hidraw1", 0x0d8c, 0x013c);
    {
      Cm108PttLine ptt(parse_ptt_wiring(c.wiring), hid);
      ptt.set_keyed(true);
      ptt.set_keyed(false);
      ptt.set_keyed(true);
      ptt.force_unkeyed();
      // The line is left keyed when the scope ends, so the final off report can only come from the
      // destructor.
      ptt.set_keyed(true);
      EXPECT_EQ(ptt.read_keyed(), std::nullopt);
    }
    const Report off{0, 0, 0, c.bit, 0};
    const Report on{0, 0, c.bit, c.bit, 0};
    // Seven reports: off from the constructor, then on, off, on, off, on from the five calls, then
    // off from the destructor. read_keyed() adds none.
    EXPECT_EQ(hid.present["/dev/hidraw1"].reports,
              (std::vector<Report>{off, on, off, on, off, on, off}));
    EXPECT_FALSE(hid.present["/dev/hidraw1"].is_open);
  }
}

TEST(Cm108PttLine, FindsTheFirstCm108TypeDevice) {
  FakeHidraw hid;
  // This vendor id is not accepted, so the search must open the device, reject it and close it
  // again before going on.
  hid.add("/dev/hidraw0", 0x046d, 0xc52b);  // a keyboard receiver
  hid.add("/dev/hidraw1", 0x0d8c, 0x0012);
  hid.add("/dev/hidraw2", 0x0d8c, 0x000c);
  Cm108PttLine ptt(parse_ptt_wiring("cm108"), hid);
  EXPECT_EQ(ptt.device(), "/dev/hidraw1");
  EXPECT_FALSE(hid.present["/dev/hidraw0"].is_open);
  EXPECT_TRUE(hid.present["/dev/hidraw1"].is_open);
  // The third device would match as well, but the search stops at the first match and must not
  // write to it.
  EXPECT_TRUE(hid.present["/dev/hidraw2"].reports.empty());
  EXPECT_EQ(hid.present["/dev/hidraw1"].reports.back(), (Report{0, 0, 0, 0x04, 0}));
  // One vendor is accepted whatever the product; the other two only with listed products, so each
  // of those has a matching and a failing row.
  for (const auto& [vendor, product, is] : {std::tuple{0x0d8c, 0x013a, true},
                                            {0x0c76, 0x1605, true},
                                            {0x0c76, 0x1234, false},
                                            {0x1209, 0x7388, true},
                                            {0x1209, 0x0001, false}}) {
    EXPECT_EQ(is_cm108_type(vendor, product), is) << vendor << ":" << product;
  }
}

TEST(Cm108PttLine, FailuresSayWhatToDo) {
  FakeHidraw none;
  none.add("/dev/hidraw0", 0x046d, 0xc52b);
  EXPECT_THAT(error_of(none, "cm108"),
              HasSubstr("--ptt cm108: no CM108-type sound interface found among 1 hidraw devices; "
                        "plug it in, or name its device: cm108:/dev/hidrawN"));

  FakeHidraw locked;
  // The fake refuses to open this device with EACCES, which a search counts and a named device
  // reports directly.
  locked.add("/dev/hidraw0", 0x0d8c, 0x013c, EACCES);
  EXPECT_THAT(error_of(locked, "cm108"), HasSubstr("1 could not be opened"));
  EXPECT_THAT(error_of(locked, "cm108"), HasSubstr("plugdev group"));
  EXPECT_THAT(error_of(locked, "cm108:/dev/hidraw0"),
              HasSubstr("--ptt cm108:/dev/hidraw0: /dev/hidraw0: the hidraw device needs read and "
                        "write access: add your user to the plugdev group"));
  // This path was not added to the fake, so the open fails for a reason other than permission and
  // gets the other message.
  EXPECT_THAT(error_of(locked, "cm108:/dev/hidraw7"),
              HasSubstr("Device unavailable: /dev/hidraw7"));

  // Found or named, an interface that another program keys is not taken.
  FakeHidraw held;
  held.add("/dev/hidraw0", 0x0d8c, 0x013c);
  // The constructor finds the lock taken after it has opened the device. It must then close it
  // without having written a report, as the two checks in the loop require.
  held.present["/dev/hidraw0"].held = true;
  for (const char* wiring : {"cm108", "cm108:/dev/hidraw0"}) {
    EXPECT_THAT(error_of(held, wiring), HasSubstr(std::string("--ptt ") + wiring +
                                                  ": /dev/hidraw0 is in use by another program"));
    EXPECT_FALSE(held.present["/dev/hidraw0"].is_open);
    EXPECT_TRUE(held.present["/dev/hidraw0"].reports.empty());
  }

  FakeHidraw unplugged;
  unplugged.add("/dev/hidraw3", 0x0d8c, 0x013c);
  Cm108PttLine ptt(parse_ptt_wiring("cm108:/dev/hidraw3:2"), unplugged);
  // Set only after construction, because the constructor itself writes a report and would throw.
  // The error stays set to the end of the test, so the destructor's own unkeying fails as well and
  // must not throw.
  unplugged.write_error = ENODEV;
  try {
    ptt.set_keyed(true);
    // Reached only if the call did not throw, which would otherwise pass unnoticed.
    ADD_FAILURE();
  } catch (const FatalError& e) {
    EXPECT_THAT(e.what(), HasSubstr("--ptt cm108:/dev/hidraw3:2: keying GPIO 2 of /dev/hidraw3 "
                                    "failed"));
    EXPECT_THAT(e.what(), HasSubstr("unplugged"));
  }
  // The read-back asks whether the interface is still there.
  EXPECT_EQ(ptt.read_keyed(), std::nullopt);
  // Writes already fail at this point, yet the read-back above succeeded: it depends on the id
  // query alone, which now fails too.
  unplugged.id_error = ENODEV;
  try {
    ptt.read_keyed();
    ADD_FAILURE();
  } catch (const FatalError& e) {
    EXPECT_THAT(e.what(), HasSubstr("--ptt cm108:/dev/hidraw3:2: the interface /dev/hidraw3 no "
                                    "longer answers: No such device"));
    EXPECT_THAT(e.what(), HasSubstr("check its USB cable"));
  }
}

}  // namespace
}  // namespace hell
