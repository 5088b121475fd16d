/*
 * Runs GpioPttLine on a fake set of GPIO calls, so the levels it writes and the errors it reports
 * can be checked without a chip. The wirings go through the real parser, and the fake keeps the
 * writes in order and fails with a chosen errno, at the request or at a later write.
 */
#include "platform/ptt/gpio_ptt_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "core/program_end.h"
#include "testing/fake_ptt_devices.h"

namespace hell {
namespace {

using ::testing::HasSubstr;
using Write = FakeGpio::Write;

TEST(GpioPttLine, DrivesTheLineInEitherSenseAndReadsItBack) {
  struct Case {
    const char* wiring;
    int off;
    int on;
  };
  // A level is 1 when keyed differs from active_low: keying gives 1 on the plain wiring, and 0 on
  // the one with the minus sign, whose idle level is 1.
  for (const Case& c : {Case{"gpio:gpiochip0:17", 0, 1}, Case{"-gpio:gpiochip0:17", 1, 0}}) {
    SCOPED_TRACE(c.wiring);
    FakeGpio gpio;
    {
      GpioPttLine ptt(parse_ptt_wiring(c.wiring), gpio, "hellspk");
      EXPECT_EQ(gpio.consumer, "hellspk");
      EXPECT_EQ(ptt.read_keyed(), false);
      ptt.set_keyed(true);
      EXPECT_EQ(gpio.level[17], c.on);
      EXPECT_EQ(ptt.read_keyed(), true);
      ptt.set_keyed(false);
      EXPECT_EQ(ptt.read_keyed(), false);
      ptt.set_keyed(true);
      ptt.force_unkeyed();
      ptt.set_keyed(true);
    }
    // The first entry comes from the opening and the last from the destructor, which runs at the
    // brace above; the five between match the set_keyed and force_unkeyed calls in order.
    EXPECT_EQ(gpio.writes, (std::vector<Write>{{17, c.off},
                                               {17, c.on},
                                               {17, c.off},
                                               {17, c.on},
                                               {17, c.off},
                                               {17, c.on},
                                               {17, c.off}}));
    EXPECT_TRUE(gpio.released);
  }
}

TEST(GpioPttLine, FailuresNameTheLineAndWhatToDo) {
  const std::pair<int, const char*> cases[] = {
      {EACCES, "add your user to the gpio group"},
      {EBUSY, "another program holds the line"},
      {ENOENT, "gpiodetect lists the chips"},
  };
  for (const auto& [error, says] : cases) {
    FakeGpio gpio;
    gpio.request_error = error;
    try {
      GpioPttLine ptt(parse_ptt_wiring("gpio:gpiochip0:4"), gpio, "hellser");
      ADD_FAILURE();
    } catch (const FatalError& e) {
      EXPECT_THAT(e.what(), HasSubstr("--ptt gpio:gpiochip0:4: line 4 of gpiochip0: "));
      EXPECT_THAT(e.what(), HasSubstr(says));
    }
  }
  FakeGpio gpio;
  GpioPttLine ptt(parse_ptt_wiring("gpio:gpiochip0:4"), gpio, "hellser");
  // Set only after the opening has succeeded, so it is the keying write that throws. The
  // destructor then runs with the error still set.
  gpio.set_error = EIO;
  EXPECT_THROW(ptt.set_keyed(true), FatalError);
}

}  // namespace
}  // namespace hell
