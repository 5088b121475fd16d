/*
 * Tests the reading of speaker settings, mostly from lines held in memory that start as the worked
 * example and have one or two replaced. Accepted files are compared as whole Settings, or by the
 * "(accepted)" that the error helper returns. Refused ones are compared by their full message, so
 * line, field and wording are all fixed here. The last tests go through real files in a directory
 * of their own.
 */
#include "speaker/speaker_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/program_end.h"
#include "testing/settings_examples.h"

namespace hell {
namespace {

using namespace settings_examples;
using ::testing::HasSubstr;

Settings speaker(const std::string& bytes) { return parse_speaker_settings(bytes, "ORRY1_2.CFG"); }

// Gives the text of the refusal, or "(accepted)" when the bytes parse, so one helper serves both
// kinds of test.
std::string speaker_error(const std::string& bytes) {
  return refusal(parse_speaker_settings, bytes, "ORRY1_2.CFG");
}

TEST(SpeakerSettingsTest, ReadsTheWorkedExampleHoweverTheFieldsAreSpread) {
  // The same fields in three layouts: as in the worked example, one to a line, and all on a single
  // line.
  for (const std::string& bytes : {join(kSpeakerLines), join(one_field_per_line(kSpeakerLines)),
                                   all_on_one_line(kSpeakerLines)}) {
    EXPECT_EQ(speaker(bytes), speaker_example()) << bytes;
  }
}

TEST(SpeakerSettingsTest, ReadsTheSameWithAnyLineEnd) {
  // A lone carriage return must end a line just as CR LF and LF do.
  for (const std::string end : {"\r\n", "\n", "\r"}) {
    EXPECT_EQ(speaker(join(kSpeakerLines, end)), speaker_example());
  }
}

TEST(SpeakerSettingsTest, ExampleFileIsTheWorkedExampleWithCrLf) {
  const std::string dir = std::string(HELL_SOURCE_DIR) + "/examples/";
  // Opened in binary so that the CR LF pairs reach the byte comparison below untranslated.
  std::ifstream g(dir + "ORRY1_2.CFG", std::ios::binary);
  // The extra parentheses around the first iterator keep this from being read as a function
  // declaration.
  const std::string speaker_bytes((std::istreambuf_iterator<char>(g)),
                                  std::istreambuf_iterator<char>());
  EXPECT_EQ(speaker_bytes, join(kSpeakerLines));
  EXPECT_EQ(load_speaker_settings(dir + "ORRY1_2.CFG"), speaker_example());
}

TEST(SpeakerSettingsTest, SpeakerOptionSixGivesTheWorkedTones) {
  const SpeedShift six = speaker(join(kSpeakerLines)).options[5];
  std::vector<float> tones;
  // Row 4 sits on the centre, and the others lie whole shifts away from it: with a shift of 40,
  // row 1 is 900 - 3 * 40 = 780 Hz.
  for (int row = 1; row <= 7; ++row) tones.push_back((row - 4) * six.shift + 900);
  EXPECT_EQ(tones, (std::vector<float>{780, 820, 860, 900, 940, 980, 1020}));
}

TEST(SpeakerSettingsTest, EmptyCwIdLineGivesEmptyText) {
  EXPECT_EQ(speaker(join(with(kSpeakerLines, 4, "  "))).cw_id_text, "");
}

TEST(SpeakerSettingsTest, AFieldShortEndsWithInputPastEndOfFile) {
  EXPECT_EQ(speaker_error(join(without_last(kSpeakerLines))),
            "ORRY1_2.CFG: Input past end of file (18 of 19 fields)");
}

// One case: the lines of a file and the message expected after the file name.
struct Refusal {
  Lines lines;
  std::string message;
};

// A speaker file with every option at `shift` and the given tones.
Lines speaker_lines(const std::string& shift, const std::string& centre, const std::string& fsk) {
  Lines lines = kSpeakerLines;
  // Lines count from 1 and the vector from 0, so options 1 to 6 are elements 5 to 10, and the
  // centre and offset are elements 11 and 12. The speed of 10 is within range, which leaves the
  // tones as the only cause of a refusal.
  for (int line = 6; line <= 11; ++line) lines[line - 1] = "10," + shift;
  lines[11] = centre;
  lines[12] = fsk;
  return lines;
}

TEST(SpeakerSettingsTest, SpeakerRefusesTonesOutsideTheSpeakersRange) {
  const std::string range = "; every tone must lie between 37 and 20000 Hz";
  // Messages give the rounded tone: 36.5 shows as 36 and 20001.5 as 20002, both being ties that go
  // to the even number. A shift of 3000 puts row 1 at 900 - 9000 = -8100 Hz. With 1e38 row 1 is
  // still a finite float, -3e+38, but with 2e38 three shifts overflow to -inf, which must be
  // refused as well. An offset of -900 silences row 4 and is blamed on itself, while -820 leaves
  // row 4 at 80 Hz and fails only at row 1, so the shift is named.
  const std::vector<Refusal> cases = {
      {with(kSpeakerLines, 6, "0,20"), "line 6, field 6 (speed 1): must be a positive number"},
      {with(with(kSpeakerLines, 12, "200"), 6, "10,60"),
       "line 6, field 7 (shift setting 1): row 1 would sound at 20 Hz" + range},
      {with(kSpeakerLines, 13, "19090"),
       "line 6, field 7 (shift setting 1): row 5 with the FSK offset would sound at 20010 Hz" +
           range},
      // Where the centre frequency or the offset alone cannot sound, the
      // message names that field, not the first option's shift.
      {with(kSpeakerLines, 13, "-900"),
       "line 13, field 19 (FSK offset): row 4 with the FSK offset would sound at 0 Hz" + range},
      {with(kSpeakerLines, 13, "-820"),
       "line 6, field 7 (shift setting 1): row 1 with the FSK offset would sound at 20 Hz" + range},
      {with(kSpeakerLines, 12, "10"),
       "line 12, field 18 (centre frequency): row 4 would sound at 10 Hz" + range},
      {with(kSpeakerLines, 12, "25000"),
       "line 12, field 18 (centre frequency): row 4 would sound at 25000 Hz" + range},
      {with(kSpeakerLines, 9, "25,3000"),
       "line 9, field 13 (shift setting 4): row 1 would sound at -8100 Hz" + range},
      {speaker_lines("0", "36.5", "0"),
       "line 12, field 18 (centre frequency): row 4 would sound at 36 Hz" + range},
      {speaker_lines("0", "20001.5", "-1000"),
       "line 12, field 18 (centre frequency): row 4 would sound at 20002 Hz" + range},
      {speaker_lines("1e38", "900", "0"),
       "line 6, field 7 (shift setting 1): row 1 would sound at -3e+38 Hz" + range},
      {speaker_lines("2e38", "900", "0"),
       "line 6, field 7 (shift setting 1): row 1 would sound at -inf Hz" + range},
      {with(kSpeakerLines, 12, "nan"),
       "line 12, field 18 (centre frequency): holds no number: \"nan\""},
      {with(kSpeakerLines, 13, "1e40"),
       "line 13, field 19 (FSK offset): number out of range: \"1e40\""},
      // Field order: option 1's shift (field 7) before option 2's speed (field 8).
      {with(with(kSpeakerLines, 6, "10,300"), 7, "0,20"),
       "line 6, field 7 (shift setting 1): row 1 would sound at 0 Hz" + range},
  };
  for (const Refusal& c : cases) {
    // A refusal tied to a line follows the file name after a space; those about the file as a
    // whole have a colon there.
    EXPECT_EQ(speaker_error(join(c.lines)), "ORRY1_2.CFG " + c.message) << join(c.lines);
  }
}

TEST(SpeakerSettingsTest, SpeakerTakesSpeedsFromOneTo10000WithTheRangeNamedOutside) {
  // Both ends of the range are accepted, and 1e4 shows that a number may be written with an
  // exponent.
  for (const std::string speed : {"1", "8", "5000", "10000", "1e4"}) {
    EXPECT_EQ(speaker_error(join(with(kSpeakerLines, 6, speed + ",20"))), "(accepted)") << speed;
  }
  const std::string range = "must be from 1 to 10000 pixels per second, not ";
  const std::vector<Refusal> cases = {
      {with(kSpeakerLines, 6, "10001,20"),
       "line 6, field 6 (speed 1): " + range +
           "10001: faster, a printed pixel would last under a tenth of a millisecond, a few "
           "samples of the sound"},
      {with(kSpeakerLines, 11, "0.5,40"),
       "line 11, field 16 (speed 6): " + range +
           "0.5: slower, a character lasts over 42 s, and ESC waits for the character on the air"},
  };
  for (const Refusal& c : cases) {
    EXPECT_EQ(speaker_error(join(c.lines)), "ORRY1_2.CFG " + c.message) << join(c.lines);
  }
}

// hellser's file given to hellspk is recognised by its shape and named.
TEST(SpeakerSettingsTest, TheOtherProgramsFileIsNamed) {
  // That file has 17 fields, two fewer than the 19 needed here; its shape must be recognised so
  // that the user isn't just told that the input ended early.
  EXPECT_EQ(speaker_error(join(kSerialLines)),
            "ORRY1_2.CFG: this is a settings file of hellser (like ORRY1_5.CFG: 4 texts, then 13 "
            "numbers), not of this program; name this program's file with --config FILE");
}

TEST(SpeakerSettingsTest, SpeakerAcceptsTonesThatRoundIntoRange) {
  // Values at the edges after rounding: 36.6 sounds at 37, and 20000.5 at 20000, while its offset
  // of -19963 brings it to 37.5, which rounds to 38. A negative shift only turns the rows over,
  // here from 960 down to 840 Hz. A shift of 3000 about 10000 spans 1000 to 19000 Hz.
  for (const Lines& lines :
       {speaker_lines("0", "37", "0"), speaker_lines("0", "36.6", "0"),
        speaker_lines("0", "20000.5", "-19963"), speaker_lines("-0", "900", "-0"),
        speaker_lines("-20", "900", "1000"), speaker_lines("3000", "10000", "0")}) {
    EXPECT_EQ(speaker_error(join(lines)), "(accepted)") << join(lines);
  }
}

TEST(SpeakerSettingsTest, BinaryGarbageIsRefusedOrRead) {
  // Fixed seeds give the same bytes on every run, so a failure can be repeated.
  for (const unsigned seed : {1u, 2u, 3u, 42u, 1234u}) {
    std::mt19937 random(seed);
    std::string bytes(1 << 16, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xff);
    // Either outcome passes, but a refusal must be a FatalError that names the file; an exception
    // of another type would fail the test.
    try {
      parse_speaker_settings(bytes, "X.CFG");
    } catch (const FatalError& e) {
      EXPECT_THAT(std::string(e.what()), HasSubstr("X.CFG"));
    }
  }
}

using SpeakerSettingsFileTest = SettingsDirTest;

TEST_F(SpeakerSettingsFileTest, MissingFileIsNotFound) {
  EXPECT_THROW(load_speaker_settings((dir_ / "ORRY1_2.CFG").string()), FatalError);
}

TEST_F(SpeakerSettingsFileTest, UnreadableFileSaysWhy) {
  try {
    // The directory itself is passed as the file: it exists, so the message must give the reason
    // and not "File not found".
    load_speaker_settings(dir_.string());
    FAIL() << "accepted a directory";
  } catch (const FatalError& e) {
    EXPECT_EQ(std::string(e.what()), dir_.string() + ": cannot read: Is a directory");
  }
}

TEST_F(SpeakerSettingsFileTest, ReadsTheFileInBinary) {
  // The length of 7 is needed because the text holds a zero byte, at which a plain C string would
  // end. The quotes let the field hold a line end.
  const std::string bytes = join(with(kSpeakerLines, 5, std::string("\"\x1a\0\xe9\r\n\"", 7)));
  // The temporary stream closes at the end of this statement, so the bytes are on file before the
  // load below.
  std::ofstream((dir_ / "ORRY1_2.CFG").string(), std::ios::binary) << bytes;
  // The five bytes between the quotes must come back unchanged, 0x1a, zero and CR LF among them.
  EXPECT_EQ(load_speaker_settings((dir_ / "ORRY1_2.CFG").string()).f6_text,
            std::string("\x1a\0\xe9\r\n", 5));
}

}  // namespace
}  // namespace hell
