#include "serial/serial_settings.h"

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

Settings serial(const std::string& bytes) { return parse_serial_settings(bytes, "ORRY1_5.CFG"); }

// Gives the refusal's text, or "(accepted)" when the bytes parse, so that one string comparison
// covers both outcomes.
std::string serial_error(const std::string& bytes) {
  return refusal(parse_serial_settings, bytes, "ORRY1_5.CFG");
}

TEST(SerialSettingsTest, ReadsTheWorkedExampleHoweverTheFieldsAreSpread) {
  // Commas and line ends separate fields alike, so three layouts of the same fields must give
  // equal Settings.
  for (const std::string& bytes : {join(kSerialLines), join(one_field_per_line(kSerialLines)),
                                   all_on_one_line(kSerialLines)}) {
    EXPECT_EQ(serial(bytes), serial_example()) << bytes;
  }
}

TEST(SerialSettingsTest, ReadsTheSameWithAnyLineEnd) {
  for (const std::string end : {"\r\n", "\n", "\r"}) {
    EXPECT_EQ(serial(join(kSerialLines, end)), serial_example());
    EXPECT_EQ(serial_error(join(with(kSerialLines, 9, "0,3"), end)),
              "ORRY1_5.CFG line 9, field 13 (speed 5): must be a positive number");
  }
}

TEST(SerialSettingsTest, ExampleFileIsTheWorkedExampleWithCrLf) {
  const std::string dir = std::string(HELL_SOURCE_DIR) + "/examples/";
  // Binary mode keeps the CR LF pairs as they are on disk, since the comparison below is byte for
  // byte.
  std::ifstream f(dir + "ORRY1_5.CFG", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, join(kSerialLines));
  EXPECT_EQ(load_serial_settings(dir + "ORRY1_5.CFG"), serial_example());
}

// An empty line is a field holding an empty text. If it were skipped, "10,1" and the later fields
// would each move up one place.
TEST(SerialSettingsTest, EmptyCwIdLineGivesEmptyText) {
  EXPECT_EQ(serial(join(with(kSerialLines, 4, ""))).cw_id_text, "");
}

TEST(SerialSettingsTest, AFieldShortEndsWithInputPastEndOfFile) {
  EXPECT_EQ(serial_error(join(without_last(kSerialLines))),
            "ORRY1_5.CFG: Input past end of file (16 of 17 fields)");
  EXPECT_EQ(serial_error(""), "ORRY1_5.CFG: Input past end of file (0 of 17 fields)");
  // An unterminated quote swallows the rest of the file: the message names
  // the line where it opens.
  EXPECT_EQ(serial_error(join(with(kSerialLines, 2, "\"CQ CQ"))),
            "ORRY1_5.CFG: Input past end of file (2 of 17 fields): the double quote that opens "
            "a text on line 2 is never closed, so the text ran to the end of the file; close it "
            "with a second double quote");
}

// hellspk's file given to hellser is recognised by its shape and named.
TEST(SerialSettingsTest, TheOtherProgramsFileIsNamed) {
  // The fifth text stands where this program expects speed 1. The message must name the other
  // program rather than complain of a speed that holds no number.
  EXPECT_EQ(serial_error(join(kSpeakerLines)),
            "ORRY1_5.CFG: this is a settings file of hellspk (like ORRY1_2.CFG: 5 texts, then 14 "
            "numbers), not of this program; name this program's file with --config FILE");
}

TEST(SerialSettingsTest, QuotedTextKeepsCommaAndBlankUnquotedShiftsTheRest) {
  Settings expected = serial_example();
  expected.qra_text = "NAME PAT, QTH NOWHERE ";
  // Inside quotes the trailing blank survives too, not just the comma.
  EXPECT_EQ(serial(join(with(kSerialLines, 3, "\"NAME PAT, QTH NOWHERE \""))), expected);

  // Unquoted, the comma splits the text: the CW ID moves into speed 1.
  EXPECT_EQ(serial_error(join(with(kSerialLines, 3, "NAME PAT, QTH NOWHERE "))),
            "ORRY1_5.CFG line 4, field 5 (speed 1): holds no number: \"-\"");
  Lines split = with(kSerialLines, 3, "NAME PAT, QTH NOWHERE");
  split.erase(split.begin() + 3);
  expected.qra_text = "NAME PAT";
  expected.cw_id_text = "QTH NOWHERE";
  EXPECT_EQ(serial(join(split)), expected);
}

// Reading stops once the port number is complete, so an unterminated quote further on is no error,
// nor is text after a blank on the port's own line.
TEST(SerialSettingsTest, IgnoresWhateverFollowsTheLastField) {
  Lines lines = kSerialLines;
  lines.push_back("extra line");
  lines.push_back("\"unterminated");
  EXPECT_EQ(serial(join(lines)), serial_example());
  EXPECT_EQ(serial(join(with(kSerialLines, 11, "1 2 3, junk"))), serial_example());
  // The explicit length 2 is needed: built from the literal alone, the string would end at the NUL
  // and add nothing.
  EXPECT_EQ(serial(join(kSerialLines) + std::string("\0\xff", 2)), serial_example());
}

// The port number has no range check, so fractions, negatives and huge values are stored.
// Neighbouring floats at 2 lie about 2.4e-7 apart, so 2.0000002 rounds to the next float above 2
// and must not compare equal to 2.
TEST(SerialSettingsTest, StoresThePortNumberAsWritten) {
  const std::vector<std::pair<std::string, float>> cases = {{"2", 2},
                                                            {"2.0", 2},
                                                            {"1", 1},
                                                            {"0", 0},
                                                            {"3", 3},
                                                            {"2.5", 2.5f},
                                                            {"2.0000002", 2.0000002f},
                                                            {"-1e30", -1e30f}};
  for (const auto& [written, value] : cases) {
    const float port = serial(join(with(kSerialLines, 11, written))).port_number;
    EXPECT_EQ(port, value) << written;
    EXPECT_EQ(port == 2.0f, written == "2" || written == "2.0") << written;
  }
}

// `message` leaves out the file name, which the loops put in front.
struct Refusal {
  Lines lines;
  std::string message;
};

TEST(SerialSettingsTest, SerialRefusesValuesItCannotRunWith) {
  const std::string dead =
      "must round to a whole number from 0 to 255 (1, 2 and 3 choose 10, 22 and 47 Hz)";
  // Shifts are judged after rounding: -0.6 becomes -1 and 255.5 becomes 256, both outside 0 to
  // 255. 1e-40 is still above zero as a float, so it gets its own message instead of "positive
  // number", whereas 1e39 exceeds the largest float, about 3.4e38. Quoted field text is made fit
  // to print: control characters turn into question marks, and a long text is cut after 20
  // characters. The last case has two bad values, and the one in the lower field is reported.
  const std::vector<Refusal> cases = {
      {with(kSerialLines, 5, "0,1"), "line 5, field 5 (speed 1): must be a positive number"},
      {with(kSerialLines, 7, "-0,2"), "line 7, field 9 (speed 3): must be a positive number"},
      {with(kSerialLines, 10, "-5,3"), "line 10, field 15 (speed 6): must be a positive number"},
      {with(kSerialLines, 6, "1e-40,1"),
       "line 6, field 7 (speed 2): is too small: a pixel would last forever"},
      {with(kSerialLines, 5, "10,-1"), "line 5, field 6 (shift setting 1): " + dead},
      {with(kSerialLines, 6, "10,-0.6"), "line 6, field 8 (shift setting 2): " + dead},
      {with(kSerialLines, 10, "10,255.5"), "line 10, field 16 (shift setting 6): " + dead},
      {with(kSerialLines, 10, "10,256"), "line 10, field 16 (shift setting 6): " + dead},
      {with(kSerialLines, 5, ",1"), "line 5, field 5 (speed 1): holds no number"},
      {with(kSerialLines, 5, "nan,1"), "line 5, field 5 (speed 1): holds no number: \"nan\""},
      {with(kSerialLines, 5, "10,inf"),
       "line 5, field 6 (shift setting 1): holds no number: \"inf\""},
      {with(kSerialLines, 5, "0x10,1"), "line 5, field 5 (speed 1): holds no number: \"0x10\""},
      {with(kSerialLines, 5, "1e39,1"), "line 5, field 5 (speed 1): number out of range: \"1e39\""},
      {with(kSerialLines, 11, "COM2"),
       "line 11, field 17 (port number): holds no number: \"COM2\""},
      {with(kSerialLines, 11, "\x01\x1b[2J"),
       "line 11, field 17 (port number): holds no number: \"??[2J\""},
      {with(kSerialLines, 11, std::string(30, '7') + "x"),
       "line 11, field 17 (port number): holds no number: \"77777777777777777777...\""},
      // Values are checked in field order, after every field has been read.
      {with(with(kSerialLines, 5, "10,300"), 6, "0,1"),
       "line 5, field 6 (shift setting 1): " + dead},
  };
  for (const Refusal& c : cases) {
    EXPECT_EQ(serial_error(join(c.lines)), "ORRY1_5.CFG " + c.message) << join(c.lines);
  }
}

TEST(SerialSettingsTest, SerialAcceptsEverythingItCanRunWith) {
  // Rounding brings each of these into 0 to 255: -0.5 gives -0, 0.75 gives 1 and 255.4 gives 255.
  for (const std::string shift : {"0", "-0", "-0.5", "0.75", "4", "255", "255.4", "2.55e2"}) {
    EXPECT_EQ(serial_error(join(with(kSerialLines, 5, "10," + shift))), "(accepted)") << shift;
  }
  // Both ends of the speed range belong to it: at 200 a printed pixel is still floor(200 / 200) =
  // 1 write.
  for (const std::string speed : {"1", "1.5", "200", "199.99", "2e2"}) {
    EXPECT_EQ(serial_error(join(with(kSerialLines, 5, speed + ",1"))), "(accepted)") << speed;
  }
}

// Above 200 px/s a printed pixel is no write at all (floor(200 / speed) = 0):
// ON AIR with nothing sent. Below 1 px/s a character outlasts 42 s, and
// ESC with it.
TEST(SerialSettingsTest, SerialRefusesSpeedsItCannotSendWithTheRangeNamed) {
  const std::string range = "must be from 1 to 200 pixels per second, not ";
  const std::string too_fast =
      ": faster, a printed pixel (200 / speed tone strings, rounded down) would send nothing";
  const std::string too_slow =
      ": slower, a character lasts over 42 s, and ESC waits for the character on the air";
  // The message shows the number as parsed, not as typed: "1e30" comes back as "1e+30". 1e-36 is
  // refused by the range, unlike 1e-40 in the test above, which is caught earlier as too small.
  const std::vector<Refusal> cases = {
      {with(kSerialLines, 5, "200.1,1"),
       "line 5, field 5 (speed 1): " + range + "200.1" + too_fast},
      {with(kSerialLines, 10, "250,3"), "line 10, field 15 (speed 6): " + range + "250" + too_fast},
      {with(kSerialLines, 6, "1e30,1"), "line 6, field 7 (speed 2): " + range + "1e+30" + too_fast},
      {with(kSerialLines, 5, "0.999,1"),
       "line 5, field 5 (speed 1): " + range + "0.999" + too_slow},
      {with(kSerialLines, 7, "0.0001,2"),
       "line 7, field 9 (speed 3): " + range + "0.0001" + too_slow},
      {with(kSerialLines, 5, "1e-36,1"),
       "line 5, field 5 (speed 1): " + range + "1e-36" + too_slow},
  };
  for (const Refusal& c : cases) {
    EXPECT_EQ(serial_error(join(c.lines)), "ORRY1_5.CFG " + c.message) << join(c.lines);
  }
}

// Field length has no limit, and a message about a huge field must still stay short.
TEST(SerialSettingsTest, ReadsATenMegabyteLine) {
  const std::string big(10'000'000, 'A');
  EXPECT_EQ(serial(join(with(kSerialLines, 1, big))).qbf_text, big);
  EXPECT_EQ(serial(join(with(kSerialLines, 2, "\"" + big + "\""))).cq_text, big);
  // Blanks ahead of a number are skipped, however many there are.
  EXPECT_EQ(serial(join(with(kSerialLines, 5, std::string(10'000'000, ' ') + "10,1"))),
            serial_example());
  EXPECT_EQ(serial_error(join(with(kSerialLines, 5, "1" + std::string(10'000'000, '0') + ",1"))),
            "ORRY1_5.CFG line 5, field 5 (speed 1): number out of range: "
            "\"10000000000000000000...\"");
  // So small a fraction becomes 0 and is refused as not positive, while the huge number above is
  // refused as out of range.
  EXPECT_EQ(serial_error(join(with(kSerialLines, 5, "0." + std::string(10'000'000, '0') + "1,1"))),
            "ORRY1_5.CFG line 5, field 5 (speed 1): must be a positive number");
  EXPECT_EQ(serial_error(std::string(10'000'000, ',')),
            "ORRY1_5.CFG line 1, field 5 (speed 1): holds no number");
  EXPECT_EQ(serial_error(std::string(10'000'000, '\n')),
            "ORRY1_5.CFG line 5, field 5 (speed 1): holds no number");
}

TEST(SerialSettingsTest, BinaryGarbageIsRefusedOrRead) {
  for (const unsigned seed : {1u, 2u, 3u, 42u, 1234u}) {
    // Fixed seeds give the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(seed);
    std::string bytes(1 << 16, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xff);
    // Being read or being refused with the file named are both fine. An exception of another type
    // escapes the handler and fails the test.
    try {
      parse_serial_settings(bytes, "X.CFG");
    } catch (const FatalError& e) {
      EXPECT_THAT(std::string(e.what()), HasSubstr("X.CFG"));
    }
  }
}

using SerialSettingsFileTest = SettingsDirTest;

TEST_F(SerialSettingsFileTest, MissingFileIsNotFound) {
  const std::string path = (dir_ / "ORRY1_5.CFG").string();
  try {
    load_serial_settings(path);
    FAIL() << "accepted a missing file";
  } catch (const FatalError& e) {
    // rfind from position 0 tests for a prefix, so the message may go on after the directory.
    EXPECT_EQ(std::string(e.what()).rfind(path + ": File not found in " + dir_.string(), 0), 0u)
        << e.what();
  }
}

}  // namespace
}  // namespace hell
