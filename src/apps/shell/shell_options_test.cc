/*
 * Runs argument lists through take_shell_option and compares the filled struct, the refusal
 * messages and the usage text with what is expected. The parsing and refusal tables go through one
 * helper that feeds a whole list to the function, while one test steps a scanner by hand to see
 * what an unrecognised option leaves behind.
 */
#include "apps/shell/shell_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "testing/option_cases.h"

namespace hell {
namespace {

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
  // The row with two --config options expects B.CFG because each one overwrites the last.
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
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ShellOptions o = parse(c.args);
    EXPECT_EQ(o.config, c.config);
    EXPECT_EQ(o.help, c.help);
    EXPECT_EQ(o.version, c.version);
  }
}

TEST(ShellOptions, LeavesOtherOptionsAlone) {
  OptionScanner a({"--ptt", "rts:/dev/ttyUSB0"});
  // The scanner has no current option until next() succeeds, so this step must come first.
  ASSERT_TRUE(a.next());
  ShellOptions o;
  EXPECT_FALSE(take_shell_option(a, o));
  EXPECT_EQ(a.value(), "rts:/dev/ttyUSB0");  // the value is still there for its owner
  EXPECT_FALSE(o.config || o.help || o.version);
}

TEST(ShellOptions, RefusesWrongValues) {
  // An empty argument counts as a missing value. "-h=1" stays whole as the option's name, so it
  // does not match "-h".
  const std::vector<Refusal> cases = {
      {{"--config"}, "--config needs a value"},
      {{"--config="}, "--config needs a value"},
      {{"--help=yes"}, "--help takes no value"},
      {{"-h=1"}, "unknown option -h=1"},  // only long options take "="
      {{"--config", ""}, "--config needs a value"},
      {{"--version=2"}, "--version takes no value"},
  };
  expect_refusals(parse, cases);
}

TEST(ShellOptions, HelpNamesTheSettingsFileReplaced) {
  EXPECT_EQ(shell_options_usage("ORRY1_5.CFG"),
            "  --config FILE      read the settings from FILE instead of ORRY1_5.CFG\n"
            "  --help             show this text\n"
            "  --version          show the revision\n");
}

}  // namespace
}  // namespace hell
