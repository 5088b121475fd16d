#include "core/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/program_end.h"
#include "core/settings_reader.h"

namespace hell {
namespace {

using ::testing::HasSubstr;
using Lines = std::vector<std::string>;

const Lines kSerialLines = {
    "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG",
    "CQ CQ CQ DE TEST TEST TEST K",
    "NAME PAT QTH NOWHERE",
    "- . ... -",
    "10,1",
    "15,1",
    "20,2",
    "25,2",
    "30,3",
    "40,3",
    "1",
};

const Lines kSpeakerLines = {
    "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG",
    "CQ CQ CQ DE TEST TEST TEST K",
    "NAME PAT QTH NOWHERE",
    "- . ... -",
    "73 DE TEST SK",
    "10,20",
    "15,20",
    "20,30",
    "25,30",
    "30,40",
    "40,40",
    "900",
    "1000",
};

Settings serial_example() {
  Settings s;
  s.qbf_text = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG";
  s.cq_text = "CQ CQ CQ DE TEST TEST TEST K";
  s.qra_text = "NAME PAT QTH NOWHERE";
  s.cw_id_text = "- . ... -";
  s.options = {{{10, 1}, {15, 1}, {20, 2}, {25, 2}, {30, 3}, {40, 3}}};
  s.port_number = 1;
  return s;
}

Settings speaker_example() {
  Settings s = serial_example();
  s.f6_text = "73 DE TEST SK";
  s.options = {{{10, 20}, {15, 20}, {20, 30}, {25, 30}, {30, 40}, {40, 40}}};
  s.centre_frequency = 900;
  s.fsk_offset = 1000;
  return s;
}

// Every line followed by `end`.
std::string join(const Lines& lines, const std::string& end = "\r\n") {
  std::string out;
  for (const std::string& l : lines) out += l + end;
  return out;
}

// `lines` with line `number` (from 1) replaced.
Lines with(Lines lines, int number, const std::string& line) {
  lines.at(number - 1) = line;
  return lines;
}

Lines without_last(Lines lines) {
  lines.pop_back();
  return lines;
}

Lines one_field_per_line(const Lines& lines) {
  Lines out;
  for (const std::string& l : lines) {
    const auto comma = l.find(',');
    if (l[0] >= '0' && l[0] <= '9' && comma != std::string::npos) {
      out.push_back(l.substr(0, comma));
      out.push_back(l.substr(comma + 1));
    } else {
      out.push_back(l);
    }
  }
  return out;
}

std::string all_on_one_line(const Lines& lines) {
  std::string out;
  for (const std::string& l : lines) out += (out.empty() ? "" : ",") + l;
  return out + "\r\n";
}

Settings serial(const std::string& bytes) { return parse_serial_settings(bytes, "ORRY1_5.CFG"); }
Settings speaker(const std::string& bytes) { return parse_speaker_settings(bytes, "ORRY1_2.CFG"); }

std::string serial_error(const std::string& bytes) {
  try {
    serial(bytes);
  } catch (const FatalError& e) {
    return e.what();
  }
  return "(accepted)";
}

std::string speaker_error(const std::string& bytes) {
  try {
    speaker(bytes);
  } catch (const FatalError& e) {
    return e.what();
  }
  return "(accepted)";
}

// --- The field reader ---------------------------------------------------

std::vector<std::string> all_texts(std::string_view bytes) {
  FieldReader r(bytes);
  std::vector<std::string> out;
  for (TextField f = r.read_text(); f.status == FieldStatus::kOk; f = r.read_text()) {
    out.push_back(f.text);
  }
  return out;
}

struct TextCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> texts;
};

TEST(FieldReaderTest, ReadsTextsByTheirRules) {
  const std::vector<TextCase> cases = {
      {"comma and CR LF end a field", "A,B\r\nC", {"A", "B", "C"}},
      {"LF alone ends a field", "A\nB\n", {"A", "B"}},
      {"CR alone ends a field", "A\rB\r", {"A", "B"}},
      {"CR LF is one line end", "A\r\n\r\nB", {"A", "", "B"}},
      {"LF CR is two line ends", "A\n\rB", {"A", "", "B"}},
      {"empty line, empty field, empty rest of line", "\r\n,\r\nX", {"", "", "", "X"}},
      {"blanks and tabs around are dropped", " \t A B \t ,  C\t\r\n", {"A B", "C"}},
      {"quoted keeps commas and blanks",
       "\"NAME PAT, QTH NOWHERE \"\r\nX",
       {"NAME PAT, QTH NOWHERE ", "X"}},
      {"unquoted ends at the comma",
       "NAME PAT, QTH NOWHERE \r\nX",
       {"NAME PAT", "QTH NOWHERE", "X"}},
      {"blanks before a quote are skipped", "  \"  in  \"\r\n", {"  in  "}},
      {"rest after the closing quote is dropped", "\"AB\" junk, more\r\nC", {"AB", "more", "C"}},
      {"quote after the start is kept", "A\"B\"\r\n", {"A\"B\""}},
      {"quoted keeps line ends", "\"A\r\nB\nC\"\r\nD", {"A\r\nB\nC", "D"}},
      {"empty quotes", "\"\",X", {"", "X"}},
      {"unterminated quote runs to the end", "\"AB,\r\nCD\r\n", {"AB,\r\nCD\r\n"}},
      {"a trailing comma starts no field", "A,", {"A"}},
      {"blanks at the end start no field", "A\r\n  \t", {"A"}},
      {"no line end after the last field", "A", {"A"}},
  };
  for (const TextCase& c : cases) EXPECT_EQ(all_texts(c.bytes), c.texts) << c.what;
}

TEST(FieldReaderTest, EveryFieldKnowsItsLine) {
  FieldReader r("A\r\nB\rC\nD\r\n\r\n\"E\r\nF\"\r\n10 , 20\r\n\n30");
  std::vector<int> lines;
  for (int i = 0; i < 6; ++i) lines.push_back(r.read_text().line);
  for (int i = 0; i < 4; ++i) lines.push_back(r.read_number().line);
  EXPECT_EQ(lines, (std::vector<int>{1, 2, 3, 4, 5, 6, 8, 8, 9, 10}));
  const NumberField past = r.read_number();
  EXPECT_EQ(past.status, FieldStatus::kPastEnd);
}

struct NumberCase {
  std::string written;
  FieldStatus status;
  float value;
};

TEST(FieldReaderTest, ParsesNumbersCorrectlyRounded) {
  const float kMax = std::numeric_limits<float>::max();
  const std::vector<NumberCase> cases = {
      {"10", FieldStatus::kOk, 10},
      {"+5", FieldStatus::kOk, 5},
      {"-2.5", FieldStatus::kOk, -2.5f},
      {".5", FieldStatus::kOk, 0.5f},
      {"5.", FieldStatus::kOk, 5},
      {"0.1", FieldStatus::kOk, 0.1f},
      {"1E3", FieldStatus::kOk, 1000},
      {"1e-2", FieldStatus::kOk, 0.01f},
      {"2.5e+1", FieldStatus::kOk, 25},
      {"007", FieldStatus::kOk, 7},
      {"16777217", FieldStatus::kOk, 16777216},
      // Just above the half-way point between 1 and the next float: a
      // conversion through double would land on 1.
      {"1.000000059604644775390625001", FieldStatus::kOk, std::nextafter(1.0f, 2.0f)},
      {"3.4028235e38", FieldStatus::kOk, kMax},
      {"1e-40", FieldStatus::kOk, 1e-40f},
      {"1e-50", FieldStatus::kOk, 0},
      {"1e-99999999999999999999", FieldStatus::kOk, 0},
      {"0e99999999999999999999", FieldStatus::kOk, 0},
      {"1e39", FieldStatus::kOutOfRange, 0},
      {"-1e39", FieldStatus::kOutOfRange, 0},
      {"3.4028236e38", FieldStatus::kOutOfRange, 0},
      {"1e99999999999999999999", FieldStatus::kOutOfRange, 0},
      {"", FieldStatus::kNoNumber, 0},
      {"abc", FieldStatus::kNoNumber, 0},
      {"12abc", FieldStatus::kNoNumber, 0},
      {"0x10", FieldStatus::kNoNumber, 0},
      {"nan", FieldStatus::kNoNumber, 0},
      {"inf", FieldStatus::kNoNumber, 0},
      {"-inf", FieldStatus::kNoNumber, 0},
      {"infinity", FieldStatus::kNoNumber, 0},
      {"-", FieldStatus::kNoNumber, 0},
      {".", FieldStatus::kNoNumber, 0},
      {"e5", FieldStatus::kNoNumber, 0},
      {"1e", FieldStatus::kNoNumber, 0},
      {"1e+", FieldStatus::kNoNumber, 0},
      {"1.2.3", FieldStatus::kNoNumber, 0},
      {"--1", FieldStatus::kNoNumber, 0},
      {"+-1", FieldStatus::kNoNumber, 0},
      {"1d3", FieldStatus::kNoNumber, 0},
      {"\"10\"", FieldStatus::kNoNumber, 0},
      {std::string("1\0", 2), FieldStatus::kNoNumber, 0},
  };
  for (const NumberCase& c : cases) {
    float value = -123;
    EXPECT_EQ(parse_number(c.written, value), c.status) << c.written;
    if (c.status == FieldStatus::kOk) {
      EXPECT_EQ(value, c.value) << c.written;
    }
  }
}

TEST(FieldReaderTest, KeepsTheSignOfZero) {
  for (const char* written : {"-0", "-0.0", "-1e-50"}) {
    float value = 1;
    ASSERT_EQ(parse_number(written, value), FieldStatus::kOk);
    EXPECT_EQ(value, 0.0f);
    EXPECT_TRUE(std::signbit(value)) << written;
  }
}

TEST(FieldReaderTest, IgnoresTheUsersLocale) {
  const std::string before = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr &&
      std::setlocale(LC_ALL, "fr_FR.UTF-8") == nullptr) {
    GTEST_SKIP() << "no locale with a decimal comma installed";
  }
  float value = 0;
  const FieldStatus status = parse_number("2.5", value);
  std::setlocale(LC_ALL, before.c_str());
  EXPECT_EQ(status, FieldStatus::kOk);
  EXPECT_EQ(value, 2.5f);
}

TEST(FieldReaderTest, SeparatesNumbersByBlanksCommasAndLineEnds) {
  FieldReader r("10 20\t30 , 40,\r\n50  \t\r\n60\n70\r80,,90 \r\nTEXT");
  std::vector<float> values;
  std::vector<FieldStatus> statuses;
  for (int i = 0; i < 10; ++i) {
    const NumberField f = r.read_number();
    statuses.push_back(f.status);
    values.push_back(f.value);
  }
  EXPECT_EQ(values, (std::vector<float>{10, 20, 30, 40, 0, 50, 60, 70, 80, 0}));
  // "40," leaves the line end of line 1 for the next field, which is empty.
  EXPECT_EQ(statuses[4], FieldStatus::kNoNumber);
  EXPECT_EQ(statuses[9], FieldStatus::kNoNumber);
  EXPECT_EQ(r.read_number().value, 90);
  // The line end after a number belongs to it: the next text is not empty.
  const TextField text = r.read_text();
  EXPECT_EQ(text.text, "TEXT");
  EXPECT_EQ(text.line, 6);
}

TEST(FieldReaderTest, ANumberRunsToABlankCommaOrLineEnd) {
  FieldReader r("12abc 7");
  const NumberField bad = r.read_number();
  EXPECT_EQ(bad.status, FieldStatus::kNoNumber);
  EXPECT_EQ(bad.written, "12abc");
  EXPECT_EQ(r.read_number().value, 7);
}

TEST(FieldReaderTest, KeepsEveryByteOfAText) {
  std::string quoted_bytes;
  std::string bare_bytes;
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    if (c != '"') quoted_bytes += c;
    if (c != '"' && c != ',' && c != '\r' && c != '\n' && c != ' ' && c != '\t') bare_bytes += c;
  }
  EXPECT_EQ(all_texts("\"" + quoted_bytes + "\""), std::vector<std::string>{quoted_bytes});
  EXPECT_EQ(all_texts(bare_bytes + "\r\n"), std::vector<std::string>{bare_bytes});
}

// --- Whole files --------------------------------------------------------

TEST(SettingsTest, ReadsBothWorkedExamplesHoweverTheFieldsAreSpread) {
  for (const std::string& bytes : {join(kSerialLines), join(one_field_per_line(kSerialLines)),
                                   all_on_one_line(kSerialLines)}) {
    EXPECT_EQ(serial(bytes), serial_example()) << bytes;
  }
  for (const std::string& bytes : {join(kSpeakerLines), join(one_field_per_line(kSpeakerLines)),
                                   all_on_one_line(kSpeakerLines)}) {
    EXPECT_EQ(speaker(bytes), speaker_example()) << bytes;
  }
}

TEST(SettingsTest, ReadsTheSameWithAnyLineEnd) {
  for (const std::string end : {"\r\n", "\n", "\r"}) {
    EXPECT_EQ(serial(join(kSerialLines, end)), serial_example());
    EXPECT_EQ(speaker(join(kSpeakerLines, end)), speaker_example());
    EXPECT_EQ(serial_error(join(with(kSerialLines, 9, "0,3"), end)),
              "ORRY1_5.CFG line 9, field 13 (speed 5): must be a positive number");
  }
}

TEST(SettingsTest, ExampleFilesAreTheWorkedExamplesWithCrLf) {
  const std::string dir = std::string(HELL_SOURCE_DIR) + "/examples/";
  std::ifstream f(dir + "ORRY1_5.CFG", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, join(kSerialLines));
  std::ifstream g(dir + "ORRY1_2.CFG", std::ios::binary);
  const std::string speaker_bytes((std::istreambuf_iterator<char>(g)),
                                  std::istreambuf_iterator<char>());
  EXPECT_EQ(speaker_bytes, join(kSpeakerLines));
  EXPECT_EQ(load_serial_settings(dir + "ORRY1_5.CFG"), serial_example());
  EXPECT_EQ(load_speaker_settings(dir + "ORRY1_2.CFG"), speaker_example());
}

TEST(SettingsTest, SpeakerOptionSixGivesTheWorkedTones) {
  const SpeedShift six = speaker(join(kSpeakerLines)).options[5];
  std::vector<float> tones;
  for (int row = 1; row <= 7; ++row) tones.push_back((row - 4) * six.shift + 900);
  EXPECT_EQ(tones, (std::vector<float>{780, 820, 860, 900, 940, 980, 1020}));
}

TEST(SettingsTest, QuotedTextKeepsCommaAndBlankUnquotedShiftsTheRest) {
  Settings expected = serial_example();
  expected.qra_text = "NAME PAT, QTH NOWHERE ";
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

TEST(SettingsTest, EmptyCwIdLineGivesEmptyText) {
  EXPECT_EQ(serial(join(with(kSerialLines, 4, ""))).cw_id_text, "");
  EXPECT_EQ(speaker(join(with(kSpeakerLines, 4, "  "))).cw_id_text, "");
}

TEST(SettingsTest, AFieldShortEndsWithInputPastEndOfFile) {
  EXPECT_EQ(serial_error(join(without_last(kSerialLines))),
            "ORRY1_5.CFG: Input past end of file (16 of 17 fields)");
  EXPECT_EQ(speaker_error(join(without_last(kSpeakerLines))),
            "ORRY1_2.CFG: Input past end of file (18 of 19 fields)");
  EXPECT_EQ(serial_error(""), "ORRY1_5.CFG: Input past end of file (0 of 17 fields)");
  // An unterminated quote swallows the rest of the file.
  EXPECT_EQ(serial_error(join(with(kSerialLines, 2, "\"CQ CQ"))),
            "ORRY1_5.CFG: Input past end of file (2 of 17 fields)");
}

TEST(SettingsTest, IgnoresWhateverFollowsTheLastField) {
  Lines lines = kSerialLines;
  lines.push_back("extra line");
  lines.push_back("\"unterminated");
  EXPECT_EQ(serial(join(lines)), serial_example());
  EXPECT_EQ(serial(join(with(kSerialLines, 11, "1 2 3, junk"))), serial_example());
  EXPECT_EQ(serial(join(kSerialLines) + std::string("\0\xff", 2)), serial_example());
}

TEST(SettingsTest, StoresThePortNumberAsWritten) {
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

struct Refusal {
  Lines lines;
  std::string message;
};

TEST(SettingsTest, SerialRefusesValuesItCannotRunWith) {
  const std::string dead =
      "must round to a whole number from 0 to 255 (1, 2 and 3 choose 10, 22 and 47 Hz)";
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

TEST(SettingsTest, SerialAcceptsEverythingItCanRunWith) {
  for (const std::string shift : {"0", "-0", "-0.5", "0.75", "4", "255", "255.4", "2.55e2"}) {
    EXPECT_EQ(serial_error(join(with(kSerialLines, 5, "10," + shift))), "(accepted)") << shift;
  }
  for (const std::string speed : {"250", "0.001", "1e-36", "1e30"}) {
    EXPECT_EQ(serial_error(join(with(kSerialLines, 5, speed + ",1"))), "(accepted)") << speed;
  }
}

// A speaker file with every option at `shift` and the given tones.
Lines speaker_lines(const std::string& shift, const std::string& centre, const std::string& fsk) {
  Lines lines = kSpeakerLines;
  for (int line = 6; line <= 11; ++line) lines[line - 1] = "10," + shift;
  lines[11] = centre;
  lines[12] = fsk;
  return lines;
}

TEST(SettingsTest, SpeakerRefusesTonesOutsideTheSpeakersRange) {
  const std::string range = "; every tone must lie between 37 and 20000 Hz";
  const std::vector<Refusal> cases = {
      {with(kSpeakerLines, 6, "0,20"), "line 6, field 6 (speed 1): must be a positive number"},
      {with(with(kSpeakerLines, 12, "200"), 6, "10,60"),
       "line 6, field 7 (shift setting 1): row 1 would sound at 20 Hz" + range},
      {with(kSpeakerLines, 13, "19090"),
       "line 6, field 7 (shift setting 1): row 5 with the FSK offset would sound at 20010 Hz" +
           range},
      {with(kSpeakerLines, 13, "-900"),
       "line 6, field 7 (shift setting 1): row 1 with the FSK offset would sound at -60 Hz" +
           range},
      {with(kSpeakerLines, 9, "25,3000"),
       "line 9, field 13 (shift setting 4): row 1 would sound at -8100 Hz" + range},
      {speaker_lines("0", "36.5", "0"),
       "line 6, field 7 (shift setting 1): row 1 would sound at 36 Hz" + range},
      {speaker_lines("0", "20001.5", "-1000"),
       "line 6, field 7 (shift setting 1): row 1 would sound at 20002 Hz" + range},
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
    EXPECT_EQ(speaker_error(join(c.lines)), "ORRY1_2.CFG " + c.message) << join(c.lines);
  }
}

TEST(SettingsTest, SpeakerAcceptsTonesThatRoundIntoRange) {
  for (const Lines& lines :
       {speaker_lines("0", "37", "0"), speaker_lines("0", "36.6", "0"),
        speaker_lines("0", "20000.5", "-19963"), speaker_lines("-0", "900", "-0"),
        speaker_lines("-20", "900", "1000"), speaker_lines("3000", "10000", "0")}) {
    EXPECT_EQ(speaker_error(join(lines)), "(accepted)") << join(lines);
  }
}

TEST(SettingsTest, ReadsATenMegabyteLine) {
  const std::string big(10'000'000, 'A');
  EXPECT_EQ(serial(join(with(kSerialLines, 1, big))).qbf_text, big);
  EXPECT_EQ(serial(join(with(kSerialLines, 2, "\"" + big + "\""))).cq_text, big);
  EXPECT_EQ(serial(join(with(kSerialLines, 5, std::string(10'000'000, ' ') + "10,1"))),
            serial_example());
  EXPECT_EQ(serial_error(join(with(kSerialLines, 5, "1" + std::string(10'000'000, '0') + ",1"))),
            "ORRY1_5.CFG line 5, field 5 (speed 1): number out of range: "
            "\"10000000000000000000...\"");
  EXPECT_EQ(serial_error(join(with(kSerialLines, 5, "0." + std::string(10'000'000, '0') + "1,1"))),
            "ORRY1_5.CFG line 5, field 5 (speed 1): must be a positive number");
  EXPECT_EQ(serial_error(std::string(10'000'000, ',')),
            "ORRY1_5.CFG line 1, field 5 (speed 1): holds no number");
  EXPECT_EQ(serial_error(std::string(10'000'000, '\n')),
            "ORRY1_5.CFG line 5, field 5 (speed 1): holds no number");
}

TEST(SettingsTest, BinaryGarbageIsRefusedOrRead) {
  for (const unsigned seed : {1u, 2u, 3u, 42u, 1234u}) {
    std::mt19937 random(seed);
    std::string bytes(1 << 16, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xff);
    for (const auto& parse : {parse_serial_settings, parse_speaker_settings}) {
      try {
        parse(bytes, "X.CFG");
      } catch (const FatalError& e) {
        EXPECT_THAT(std::string(e.what()), HasSubstr("X.CFG"));
      }
    }
  }
}

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "settings_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
};

TEST_F(SettingsFileTest, MissingFileIsNotFound) {
  const std::string path = (dir_ / "ORRY1_5.CFG").string();
  try {
    load_serial_settings(path);
    FAIL() << "accepted a missing file";
  } catch (const FatalError& e) {
    EXPECT_EQ(std::string(e.what()), path + ": File not found");
  }
  EXPECT_THROW(load_speaker_settings((dir_ / "ORRY1_2.CFG").string()), FatalError);
}

TEST_F(SettingsFileTest, UnreadableFileSaysWhy) {
  try {
    load_speaker_settings(dir_.string());
    FAIL() << "accepted a directory";
  } catch (const FatalError& e) {
    EXPECT_EQ(std::string(e.what()), dir_.string() + ": cannot read: Is a directory");
  }
}

TEST_F(SettingsFileTest, ReadsTheFileInBinary) {
  const std::string bytes = join(with(kSpeakerLines, 5, std::string("\"\x1a\0\xe9\r\n\"", 7)));
  std::ofstream((dir_ / "ORRY1_2.CFG").string(), std::ios::binary) << bytes;
  EXPECT_EQ(load_speaker_settings((dir_ / "ORRY1_2.CFG").string()).f6_text,
            std::string("\x1a\0\xe9\r\n", 5));
}

}  // namespace
}  // namespace hell
