/*
 * Checks the shared options by running whole argument lists through take_shell_option, and
 * level_gain and the usage text by direct calls. Most cases go through parse, which repeats the
 * function under test over the list; one test drives an OptionScanner by hand to see what is left
 * after an option is declined. Refusals are compared by their message text.
 */
#include "apps/shell/shell_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "testing/option_cases.h"

namespace hell {
namespace {

// Starts from default ShellOptions, so a field that no argument names shows its default in the
// result.
ShellOptions parse(std::vector<std::string> args) {
  return take_every_option(std::move(args), take_shell_option);
}

TEST(ShellOptions, TakesEachOptionInEverySpelling) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> config;
    bool help;
    bool version;
  };
  // The rows cover no arguments, a value written apart or behind "=", a repeated option where the
  // last wins, and flags mixed with a value.
  for (const Case& c : std::vector<Case>{
           {{}, std::nullopt, false, false},
           {{"--config", "X.CFG"}, "X.CFG", false, false},
           {{"--config=X.CFG"}, "X.CFG", false, false},
           {{"--config", "A.CFG", "--config=B.CFG"}, "B.CFG", false, false},
           {{"--help"}, std::nullopt, true, false},
           {{"-h"}, std::nullopt, true, false},
           {{"--version"}, std::nullopt, false, true},
           {{"--version", "--help", "--config", "Y"}, "Y", true, true},
       }) {
    // Names the arguments of the failing row, as all rows share the same expectations.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ShellOptions o = parse(c.args);
    EXPECT_EQ(o.config, c.config);
    EXPECT_EQ(o.help, c.help);
    EXPECT_EQ(o.version, c.version);
  }
}

TEST(ShellOptions, CallLevelAndStation) {
  const ShellOptions none = parse({});
  EXPECT_EQ(none.call, "");
  EXPECT_EQ(none.level_db, 0.0f);
  EXPECT_FALSE(none.no_station);
  // The call is given in small letters on purpose: "dl1abc/p" must come back as "DL1ABC/P".
  const ShellOptions o = parse({"--call", "dl1abc/p", "--level=-6", "--no-station"});
  EXPECT_EQ(o.call, "DL1ABC/P");
  EXPECT_EQ(o.level_db, -6.0f);
  EXPECT_TRUE(o.no_station);
  // The lower limit itself is allowed; -40.5 is among the refusals below.
  EXPECT_EQ(parse({"--level", "-40"}).level_db, -40.0f);
  EXPECT_EQ(parse({"--call", "G4XYZ", "--call", "DL1ABC"}).call, "DL1ABC");
}

TEST(ShellOptions, LevelGainIsTheAmplitudeFactor) {
  // Exact, since 10 to the power 0 is 1; the other factors are rounded and need a tolerance.
  EXPECT_EQ(level_gain(0), 1.0f);
  EXPECT_NEAR(level_gain(-6), 0.5012f, 1e-4);
  EXPECT_NEAR(level_gain(-20), 0.1f, 1e-6);
  EXPECT_NEAR(level_gain(-40), 0.01f, 1e-7);
}

TEST(ShellOptions, LeavesOtherOptionsAlone) {
  OptionScanner a({"--ptt", "rts:/dev/ttyUSB0"});
  // The scanner must be moved onto the first option before it can be asked about it.
  ASSERT_TRUE(a.next());
  ShellOptions o;
  EXPECT_FALSE(take_shell_option(a, o));
  EXPECT_EQ(a.value(), "rts:/dev/ttyUSB0");  // the value is still there for its owner
  EXPECT_FALSE(o.config || o.help || o.version);
}

TEST(ShellOptions, RefusesWrongValues) {
  // Some texts stop before the quoted value, so they pin only the front part of the message.
  const std::vector<Refusal> cases = {
      {{"--config"}, "--config needs a value"},
      {{"--config="}, "--config needs a value"},
      {{"--help=yes"}, "--help takes no value"},
      {{"-h=1"}, "unknown option -h=1"},  // only long options take "="
      {{"--config", ""}, "--config needs a value"},
      {{"--version=2"}, "--version takes no value"},
      {{"--call", "DL1 ABC"}, "--call is a call sign of letters, digits and \"/\""},
      {{"--call="}, "--call needs a value"},
      {{"--level", "3"}, "--level is a number of dB from 0 down to -40, not \"3\""},
      {{"--level", "-40.5"}, "--level is a number of dB from 0 down to -40"},
      {{"--level=-6dB"}, "--level is a number of dB from 0 down to -40"},
      {{"--level", "nan"}, "--level is a number of dB from 0 down to -40"},
      {{"--no-station=1"}, "--no-station takes no value"},
  };
  expect_refusals(parse, cases);
}

TEST(ShellOptions, HelpNamesTheSettingsFileReplaced) {
  const std::string usage = shell_options_usage("ORRY1_5.CFG");
  // rfind with position 0 can match only at the start, so this asks whether the usage begins with
  // the line.
  EXPECT_EQ(
      usage.rfind("  --config FILE      read the settings from FILE instead of ORRY1_5.CFG\n", 0),
      0u)
      << usage;
  for (const char* option : {"--call CALL", "--level DB", "--no-station", "--help", "--version",
                             "~/.config/orrery/station", "%CALL%"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace hell
