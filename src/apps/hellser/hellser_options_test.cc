/*
 * Runs parse_hellser_options on whole command lines and checks the resulting options, the line
 * kind derived from them, or the UsageError that refuses them. Accepted lines are tried first:
 * none, both spellings, and each destination. The refusals follow, some only by exception type,
 * others by their text, since the user must learn which options clash. One test creates a real
 * file and a symbolic link to it; the others need no files or devices.
 */
#include "apps/hellser/hellser_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "testing/option_cases.h"

namespace hell {
namespace {

TEST(HellserOptions, NoneMeansTheSerialPortOfTheSettings) {
  const HellserOptions o = parse_hellser_options({});
  EXPECT_EQ(line_kind(o), LineKind::kSerialPort);
  // An empty port_device leaves the choice between COM1 and COM2 to the settings file.
  EXPECT_FALSE(o.port_device);
  EXPECT_TRUE(o.line_check);
  EXPECT_FALSE(o.config);
}

// --no-line-check takes no value, so it looks the same in both lists; all the other options change
// from a separate word to "=".
TEST(HellserOptions, EachOptionInBothSpellings) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--port", "/dev/ttyUSB0", "--ptt", "/dev/ttyUSB1", "--capture",
                                 "c.bin", "--ptt-log", "p.log", "--config", "X.CFG",
                                 "--no-line-check"},
        std::vector<std::string>{"--port=/dev/ttyUSB0", "--ptt=/dev/ttyUSB1", "--capture=c.bin",
                                 "--ptt-log=p.log", "--config=X.CFG", "--no-line-check"}}) {
    const HellserOptions o = parse_hellser_options(args);
    EXPECT_EQ(o.port_device, "/dev/ttyUSB0");
    ASSERT_TRUE(o.ptt.wiring);
    // A bare device path is a complete wiring for --ptt.
    EXPECT_EQ(o.ptt.wiring->device, "/dev/ttyUSB1");
    EXPECT_EQ(o.capture_file, "c.bin");
    EXPECT_EQ(o.ptt_log_file, "p.log");
    EXPECT_EQ(o.config, "X.CFG");
    EXPECT_FALSE(o.line_check);
    // Both recording files are set too, yet the named port decides the kind.
    EXPECT_EQ(line_kind(o), LineKind::kSerialPort);
  }
}

TEST(HellserOptions, TheKindOfLine) {
  struct Case {
    std::vector<std::string> args;
    LineKind kind;
  };
  // The cases with --capture beside another destination show that recording never changes where
  // the line goes; only alone does it mean a simulated line.
  for (const Case& c : std::vector<Case>{
           {{"--audio"}, LineKind::kSoundCard},
           {{"--audio=pulse", "--ptt", "/dev/ttyUSB0"}, LineKind::kSoundCard},
           {{"--audio", "--capture", "c"}, LineKind::kSoundCard},
           {{"--wav", "out.wav"}, LineKind::kWavFile},
           {{"--wav", "out.wav", "--capture", "c"}, LineKind::kWavFile},
           {{"--capture", "c"}, LineKind::kSimulated},
           {{"--ptt-log", "p"}, LineKind::kSimulated},
           {{"--capture", "c", "--port", "/dev/ttyS1"}, LineKind::kSerialPort},
       }) {
    EXPECT_EQ(line_kind(parse_hellser_options(c.args)), c.kind) << c.args[0];
  }
  EXPECT_EQ(parse_hellser_options({"--audio=pulse"}).audio_device, "pulse");
  EXPECT_FALSE(parse_hellser_options({"--audio"}).filter);
  EXPECT_TRUE(parse_hellser_options({"--audio", "--filter"}).filter);
  EXPECT_TRUE(parse_hellser_options({"--filter", "--wav", "out.wav"}).filter);
  // No name is stored as an empty string, which stands for the default output device.
  EXPECT_EQ(parse_hellser_options({"--audio"}).audio_device, "");
}

TEST(HellserOptions, RefusesWhatCannotBeDone) {
  // Missing and empty values, unknown options, stray words, values given to flags, and
  // destinations that exclude each other. The last case has --wav, so that --filter itself would
  // be allowed and only its "=yes" can be at fault.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--port"},
                                               {"--port="},
                                               {"--wav"},
                                               {"--capture", ""},
                                               {"--bogus"},
                                               {"-x"},
                                               {"extra"},
                                               {"--help=yes"},
                                               {"--no-line-check=1"},
                                               {"--audio", "--port", "/dev/ttyS0"},
                                               {"--wav", "a.wav", "--audio"},
                                               {"--wav", "a.wav", "--port", "/dev/ttyS0"},
                                               {"--wav", "a.wav", "--filter=yes"}}) {
    EXPECT_THROW(parse_hellser_options(args), UsageError) << args[0];
  }
  // The filter works on the sound: without --audio or --wav there is none.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--filter"},
                                               {"--filter", "--capture", "c.bin"},
                                               {"--filter", "--port", "/dev/ttyUSB0"}}) {
    // EXPECT_THROW would check only the type. Here the text matters too, because it tells the user
    // what to add, so the exception is caught by hand and a normal return is reported as a
    // failure.
    try {
      parse_hellser_options(args);
      ADD_FAILURE() << "accepted " << ::testing::PrintToString(args);
    } catch (const UsageError& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr("--filter works on the line's sound: use it "
                                                 "with --audio or --wav"));
    }
  }
}

// Each case pairs a command line with words the refusal must contain. "./x" and "sub/../out.wav"
// are other spellings of the same path, so comparing the names as typed would miss them. The last
// two cases set an output against the settings file, first by its default name, then as named by
// --config.
TEST(HellserOptions, TwoOutputsOnOneFileOrOnTheSettingsFileAreRefusedNamingBoth) {
  expect_refusals(
      parse_hellser_options,
      {
          {{"--capture", "x", "--ptt-log", "x"}, "--capture x and --ptt-log x are one"},
          {{"--capture", "x", "--ptt-log", "./x"}, "--capture x and --ptt-log ./x"},
          {{"--wav", "out.wav", "--capture", "sub/../out.wav"},
           "--wav out.wav and --capture sub/../out.wav"},
          {{"--capture", "ORRY1_5.CFG"}, "--capture ORRY1_5.CFG is the settings file"},
          {{"--ptt-log", "my.cfg", "--config", "my.cfg"}, "--ptt-log my.cfg is --config my.cfg"},
      });
  // Different files, and a file that is another one by a link, are told apart.
  EXPECT_NO_THROW(parse_hellser_options({"--capture", "a", "--ptt-log", "b"}));
  const std::string dir = ::testing::TempDir();
  // The process id keeps runs going on at the same time from using each other's files.
  const std::string real = dir + "hellser_real_" + std::to_string(getpid());
  const std::string link = dir + "hellser_link_" + std::to_string(getpid());
  // The target has to exist for the link to lead to a file; the unnamed stream creates it empty
  // and closes it at once.
  std::ofstream(real) << "";
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  // The two paths differ in every spelling, so only following the link shows that they are one
  // file.
  EXPECT_THROW(parse_hellser_options({"--capture", real, "--ptt-log", link}), UsageError);
  // Removing a symbolic link deletes the link and not its target, so the file itself needs its own
  // call.
  std::remove(link.c_str());
  std::remove(real.c_str());
}

TEST(HellserOptions, HelpNamesEveryOption) {
  const std::string usage = hellser_usage();
  // "--ptt " ends in a space so that "--ptt-log" cannot satisfy it. A new option should be added
  // to this list along with its help text.
  for (const char* option :
       {"--port", "--audio", "--wav", "--capture", "--ptt-log", "--ptt ", "--no-line-check",
        "--filter", "--list-audio", "--config", "--help", "--version", "dialout"}) {
    EXPECT_THAT(usage, ::testing::HasSubstr(option));
  }
  // Each of these must parse on its own, without any destination or output named.
  EXPECT_TRUE(parse_hellser_options({"--help"}).help);
  EXPECT_TRUE(parse_hellser_options({"--version"}).version);
  EXPECT_TRUE(parse_hellser_options({"--list-audio"}).list_audio);
}

}  // namespace
}  // namespace hell
