/*
 * Checks how the PTT options are read from a command line: defaults, both spellings, largest
 * values and refusals. The tests go through parse, which applies take_ptt_option to the arguments,
 * and compare the converted seconds as well as the stored fields.
 */
#include "core/ptt_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "testing/option_cases.h"

namespace hell {
namespace {

PttOptions parse(std::vector<std::string> args) {
  return take_every_option(std::move(args), take_ptt_option);
}

TEST(PttOptions, DefaultsLeaveTheWatchdogOnAtSixMinutes) {
  const PttOptions o = parse({});
  EXPECT_FALSE(o.wiring);
  EXPECT_FALSE(o.help);
  EXPECT_FALSE(o.test);
  EXPECT_EQ(o.lead_seconds(), 0);
  EXPECT_EQ(o.tail_seconds(), 0);
  EXPECT_EQ(o.watchdog_seconds(), 360);
}

// The two spellings are the value as the next argument and the value after an equals sign.
TEST(PttOptions, TakesEveryOptionInBothSpellings) {
  const PttOptions o = parse({"--ptt", "dtr:/dev/ttyUSB1", "--ptt-test", "--ptt-lead=120.5",
                              "--ptt-tail", "300", "--tx-watchdog=0.5"});
  ASSERT_TRUE(o.wiring);
  EXPECT_EQ(o.wiring->kind, PttKind::kDtr);
  EXPECT_EQ(o.wiring->device, "/dev/ttyUSB1");
  EXPECT_TRUE(o.test);
  EXPECT_DOUBLE_EQ(o.lead_seconds(), 0.120);  // 120.5 ms rounds half to even
  EXPECT_DOUBLE_EQ(o.tail_seconds(), 0.300);
  EXPECT_EQ(o.watchdog_seconds(), 30);
  EXPECT_EQ(parse({"--tx-watchdog", "0"}).watchdog_seconds(), 0);
  // "help" in place of a wiring sets only the flag; the wiring stays empty, as the next line
  // checks.
  EXPECT_TRUE(parse({"--ptt", "help"}).help);
  EXPECT_FALSE(parse({"--ptt", "help"}).wiring);
  // The value begins with a minus sign and must still be taken as the value of --ptt, not as an
  // option.
  EXPECT_EQ(parse({"--ptt", "-rts:/dev/ttyUSB0"}).wiring->active_low, true);
}

// The ends of each range are taken (a step beyond is refused, below).
TEST(PttOptions, TakesTheLargestValuesAndNoMore) {
  const PttOptions o =
      parse({"--ptt-lead", "10000", "--ptt-tail", "10000", "--tx-watchdog", "1440"});
  EXPECT_DOUBLE_EQ(o.lead_seconds(), 10.0);
  EXPECT_DOUBLE_EQ(o.tail_seconds(), 10.0);
  // 1440 minutes, one day, times 60 is 86400 seconds.
  EXPECT_EQ(o.watchdog_seconds(), 86400);
}

// Some expected texts are only fragments of the message. "nan" has its own case because it
// compares false with both limits, so a check that only asks for too small or too large would let
// it pass.
TEST(PttOptions, RefusesWrongValues) {
  const std::vector<Refusal> cases = {
      {{"--ptt"}, "--ptt needs a value"},
      {{"--ptt", "nothing:x"}, "no kind of PTT"},
      {{"--ptt-test=1"}, "--ptt-test takes no value"},
      {{"--ptt-lead", "-5"}, "--ptt-lead takes milliseconds from 0 to 10000, not \"-5\""},
      {{"--ptt-lead", "20000"}, "from 0 to 10000"},
      {{"--ptt-tail", "5ms"}, "--ptt-tail takes milliseconds"},
      {{"--tx-watchdog", "six"}, "--tx-watchdog takes minutes from 0 to 1440, not \"six\""},
      {{"--tx-watchdog", "nan"}, "--tx-watchdog takes minutes"},
      // A step beyond the largest values taken.
      {{"--ptt-lead", "10000.01"}, "--ptt-lead takes milliseconds from 0 to 10000"},
      {{"--ptt-tail", "10001"}, "--ptt-tail takes milliseconds from 0 to 10000"},
      {{"--ptt-tail", "inf"}, "--ptt-tail takes milliseconds from 0 to 10000"},
      {{"--tx-watchdog", "1440.1"}, "--tx-watchdog takes minutes from 0 to 1440"},
      {{"--tx-watchdog", "1e9"}, "--tx-watchdog takes minutes from 0 to 1440"},
  };
  expect_refusals(parse, cases);
}

}  // namespace
}  // namespace hell
