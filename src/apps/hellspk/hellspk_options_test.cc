/*
 * Tests the parsing of hellspk's options, the shaping derived from them and the help text. The
 * arguments are passed without a program name, and no test opens a sound device or starts a run.
 * Refusals are checked by their full message, so rewording one in the parser means changing it
 * here too.
 */
#include "apps/hellspk/hellspk_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/option_cases.h"

namespace hell {
namespace {

TEST(HellspkOptionsTest, EachOptionAsTwoWordsOrWithAnEqualsSign) {
  // Both spellings go through the same expectations, so a field that only one of them fills fails
  // the test.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--audio", "USB", "--notes", "n.txt", "--waveform", "square", "--ptt", "/dev/ttyUSB0",
            "--config", "my.cfg"},
           {"--audio=USB", "--notes=n.txt", "--waveform=square", "--ptt=/dev/ttyUSB0",
            "--config=my.cfg"}}) {
    const HellspkOptions o = parse_hellspk_options(args);
    EXPECT_EQ(o.audio_device, "USB");
    EXPECT_EQ(o.notes_file, "n.txt");
    EXPECT_EQ(o.waveform, Waveform::kSquare);
    // An assertion that stops the test, because the next line dereferences the optional.
    ASSERT_TRUE(o.ptt.wiring);
    EXPECT_EQ(o.ptt.wiring->device, "/dev/ttyUSB0");
    EXPECT_EQ(o.config, "my.cfg");
    EXPECT_FALSE(o.wav_file);
  }
}

TEST(HellspkOptionsTest, TheDefaultsNameNoOutput) {
  const HellspkOptions o = parse_hellspk_options({});
  // The optionals are tested for presence, not content: one set by default is enough to fail.
  EXPECT_FALSE(o.audio_device || o.wav_file || o.notes_file || o.ptt.wiring || o.config);
  EXPECT_EQ(o.waveform, Waveform::kSine);
  EXPECT_FALSE(o.help || o.version || o.list_audio);
  // The three requests may stand together; parsing only records them, and the caller decides which
  // is answered.
  const HellspkOptions flags = parse_hellspk_options({"--list-audio", "--help", "--version"});
  EXPECT_TRUE(flags.help && flags.version && flags.list_audio);
  EXPECT_EQ(parse_hellspk_options({"--wav", "out.wav", "--notes", "n"}).wav_file, "out.wav");
}

TEST(HellspkOptionsTest, WrongCommandLinesAreRefusedSayingWhy) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The shaping values each fail in their own way: 10.5 is above the range, -1 below it, "2ms" has
  // text after the number, and "nan" compares false with both limits.
  for (const Case& c : std::vector<Case>{
           {{"--wav"}, "--wav needs a value"},
           {{"--audio="}, "--audio needs a value"},
           {{"--waveform", "triangle"}, "--waveform is sine or square, not \"triangle\""},
           {{"--shaping", "10.5"},
            "--shaping is a number of milliseconds from 0 to 10, not \"10.5\""},
           {{"--shaping=-1"}, "--shaping is a number of milliseconds from 0 to 10, not \"-1\""},
           {{"--shaping", "2ms"},
            "--shaping is a number of milliseconds from 0 to 10, not \"2ms\""},
           {{"--shaping", "nan"},
            "--shaping is a number of milliseconds from 0 to 10, not \"nan\""},
           {{"--shaping"}, "--shaping needs a value"},
           {{"--help=yes"}, "--help takes no value"},
           {{"--loud"}, "unknown option --loud"},
           {{"ORRY1_2.CFG"}, "unexpected argument \"ORRY1_2.CFG\""},
           {{"--wav", "a.wav", "--audio", "USB"},
            "--wav and --audio are two places for the sound: choose one"},
       }) {
    try {
      parse_hellspk_options(c.args);
      // Reached only when nothing was thrown. It records the failure without leaving the loop, so
      // the remaining cases still run.
      ADD_FAILURE() << "accepted " << c.args[0];
    } catch (const UsageError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(HellspkOptionsTest, ShapingShapesTheSineAsLongAsTheCapAllowsAndTheSquareOnlyWhenAsked) {
  struct Case {
    std::vector<std::string> args;
    float glide_ms;
  };
  // The first two cases tell a missing --shaping from an explicit 0. The values 0, 3, 4.5 and 10
  // are exact in binary floating point, so comparing with EXPECT_EQ is sound.
  for (const Case& c : std::vector<Case>{
           {{}, NoteShaping::kAsTheCapAllows},
           {{"--shaping", "0"}, 0},
           {{"--shaping=4.5"}, 4.5f},
           {{"--shaping", "10"}, 10},
           {{"--waveform", "square"}, 0},
           {{"--waveform", "square", "--shaping", "3"}, 3},
       }) {
    const NoteShaping shaping = note_shaping(parse_hellspk_options(c.args));
    EXPECT_EQ(shaping.glide_ms, c.glide_ms) << testing::PrintToString(c.args);
    // The ramp at the ends of a transmission stays at 3 ms whatever glide is asked for.
    EXPECT_EQ(shaping.ramp_ms, 3.0f);
  }
}

TEST(HellspkOptionsTest, TwoOutputsOnOneFileOrOnTheSettingsFileAreRefusedNamingBoth) {
  // In the last case "c.cfg" and "./c.cfg" are different texts for one path, so comparing the
  // names as strings would not be enough to refuse it.
  expect_refusals(
      parse_hellspk_options,
      {
          {{"--wav", "x", "--notes", "x"}, "--wav x and --notes x are one file"},
          {{"--notes", "ORRY1_2.CFG"}, "--notes ORRY1_2.CFG is the settings file"},
          {{"--wav", "c.cfg", "--config", "./c.cfg"}, "--wav c.cfg is --config ./c.cfg"},
      });
  EXPECT_NO_THROW(parse_hellspk_options({"--wav", "x.wav", "--notes", "x.notes"}));
}

TEST(HellspkOptionsTest, TheHelpNamesEveryOption) {
  const std::string help = hellspk_usage();
  // The last entry is no option but the fallback file, whose name the help text spells out
  // separately from kFallbackWavFile.
  for (const char* option :
       {"--audio NAME", "--list-audio", "--wav FILE", "--notes FILE", "--waveform", "--shaping MS",
        "--ptt WIRING", "--config FILE", "--help", "--version", "hellspk.wav"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace hell
