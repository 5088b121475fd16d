/*
 * Checks the reading of settings files in three layers, each resting on the one before. The field
 * reader and parse_number run on strings in memory, where every separator and number form can be
 * spelled out byte by byte. The toolkit layer then adds a file name and a field count, so that a
 * refusal can say where it arose. The last layer works on real paths under the fixture's dir_ and
 * covers the search order, the refusals and the loading of the bytes. Small helpers turn a
 * FatalError into its text, or into a fixed word in brackets when nothing was thrown, so that a
 * test compares plain strings.
 */
#include "core/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/examples_folder.h"
#include "core/program_end.h"
#include "core/settings_reader.h"
#include "testing/settings_examples.h"

namespace hell {
namespace {

using Lines = std::vector<std::string>;
using ::testing::HasSubstr;

// --- The field reader ---------------------------------------------------

std::vector<std::string> all_texts(std::string_view bytes) {
  FieldReader r(bytes);
  std::vector<std::string> out;
  // Stops at the first status other than kOk, so the length of the result also tells whether a
  // separator opened one more field: "A," gives one text, while "\r\n,\r\nX" gives four, three of
  // them empty.
  for (TextField f = r.read_text(); f.status == FieldStatus::kOk; f = r.read_text()) {
    out.push_back(f.text);
  }
  return out;
}

// `what` is printed when a case fails, because the bytes themselves are full of control
// characters.
struct TextCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> texts;
};

TEST(FieldReaderTest, ReadsTextsByTheirRules) {
  // Most rows differ from a neighbour in one byte or in the quotes. In "\"AB\" junk, more" the
  // closing quote ends the text, " junk" is passed over up to the comma, and "more" is the next
  // field. A quote that is not the first character after the blanks is an ordinary one, so A"B"
  // keeps both.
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

// `value` is compared only when `status` is kOk; the zeros in the refused rows are mere filling.
struct NumberCase {
  std::string written;
  FieldStatus status;
  float value;
};

TEST(FieldReaderTest, ParsesNumbersCorrectlyRounded) {
  // 3.4028235e38 lies slightly above this value but still rounds to it, so it is accepted.
  // 3.4028236e38 is past the half-way point to where the next float would be and counts as out of
  // range.
  const float kMax = std::numeric_limits<float>::max();
  // The rows fall into accepted forms, rounding, underflow, overflow and refusals. 16777217 is
  // 2^24 + 1, exactly between two floats, and goes to the even one, 16777216. Too small a number
  // becomes 0 and is accepted, while too large a one is refused. The exponents of twenty digits
  // fit no built-in integer, and the outcome must still follow the mantissa:
  // 0e99999999999999999999 is 0, not out of range.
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
    // No row expects -123, so a parse that reports kOk without storing a result is noticed.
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
    // -0.0f compares equal to 0.0f, so the line above cannot see a lost sign; signbit can.
    // "-1e-50" gets here by underflow rather than by a written zero.
    EXPECT_TRUE(std::signbit(value)) << written;
  }
}

TEST(FieldReaderTest, IgnoresTheUsersLocale) {
  // Copied into a string, because a later setlocale call may overwrite the text that the returned
  // pointer refers to.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  // French is tried only when German is not installed. A setlocale call that fails changes
  // nothing, so the skip leaves the locale as it was.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr &&
      std::setlocale(LC_ALL, "fr_FR.UTF-8") == nullptr) {
    GTEST_SKIP() << "no locale with a decimal comma installed";
  }
  float value = 0;
  const FieldStatus status = parse_number("2.5", value);
  // The locale belongs to the whole process, so it goes back before the checks and before other
  // tests run. A parser that followed it would take the comma as the decimal sign and stop at the
  // dot of "2.5".
  std::setlocale(LC_ALL, before.c_str());
  EXPECT_EQ(status, FieldStatus::kOk);
  EXPECT_EQ(value, 2.5f);
}

TEST(FieldReaderTest, SeparatesNumbersByBlanksCommasAndLineEnds) {
  // Blanks around a comma merge with it into one separator, so "30 , 40" is two numbers, whereas
  // two commas in a row enclose an empty field. Ten reads get as far as that empty field in
  // "80,,90"; a field without a number gives the value 0.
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
  // This is the empty place between the two commas after 80; the reader steps over it and the next
  // read gives 90.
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
  // The whole field is kept for the message, not just the part after the digits, and it is
  // consumed, so a refused number does not hold up the next read.
  EXPECT_EQ(bad.written, "12abc");
  EXPECT_EQ(r.read_number().value, 7);
}

TEST(FieldReaderTest, KeepsEveryByteOfAText) {
  std::string quoted_bytes;
  std::string bare_bytes;
  // The counter is an int because a char could not reach 256, and the loop would not end.
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    if (c != '"') quoted_bytes += c;
    // Six bytes have a meaning outside quotes and are left out here; inside quotes only the quote
    // itself has one. That leaves 250 bare and 255 quoted bytes, the zero byte among both, and
    // each string must come back as a single field.
    if (c != '"' && c != ',' && c != '\r' && c != '\n' && c != ' ' && c != '\t') bare_bytes += c;
  }
  EXPECT_EQ(all_texts("\"" + quoted_bytes + "\""), std::vector<std::string>{quoted_bytes});
  EXPECT_EQ(all_texts(bare_bytes + "\r\n"), std::vector<std::string>{bare_bytes});
}

// --- The toolkit of the formats -----------------------------------------

// A format of two texts, an option and a number, read with the toolkit.
Settings read_small(const std::string& bytes) {
  // The 3 is the number of fields the format has; it appears in the refusal of a short file as "2
  // of 3 fields".
  SettingsFields in(bytes, "SMALL.CFG", 3);
  Settings s;
  s.qbf_text = in.text();
  // Filled when the speed is read and used once the port number has been read too. A file that
  // ends before the port number is therefore refused for its length, whatever its speed is.
  FieldPlace speed;
  s.options[0].speed = in.number("speed", &speed);
  s.port_number = in.number("port number");
  check_speed(in, speed, s.options[0].speed);
  return s;
}

std::string small_error(const std::string& bytes) {
  try {
    read_small(bytes);
  } catch (const FatalError& e) {
    return e.what();
  }
  // A message starts with the file's name, so this text cannot be mistaken for one.
  return "(accepted)";
}

TEST(SettingsFieldsTest, NamesTheFileLineAndFieldOfARefusal) {
  EXPECT_EQ(read_small("ABC\r\n12,2\r\n").options[0].speed, 12.0f);
  EXPECT_EQ(small_error("ABC\r\n12\r\n"), "SMALL.CFG: Input past end of file (2 of 3 fields)");
  EXPECT_EQ(small_error("ABC\r\nx12,2\r\n"),
            "SMALL.CFG line 2, field 2 (speed): holds no number: \"x12\"");
  // The speed is checked after the last field, at its own place.
  EXPECT_EQ(small_error("ABC\r\n0\r\n2\r\n"),
            "SMALL.CFG line 2, field 2 (speed): must be a positive number");
  // 1e-40 is above zero and fits a float, so it passes the test for a positive number and needs a
  // refusal of its own.
  EXPECT_EQ(small_error("ABC\r\n1e-40,2\r\n"),
            "SMALL.CFG line 2, field 2 (speed): is too small: a pixel would last forever");
}

TEST(SettingsFieldsTest, ReadsTheMacroTextsAndTheSixOptionsInOrder) {
  // Four texts and six pairs of speed and shift make 16 fields. The "x" is the twelfth number,
  // hence field 4 + 12 = 16 and the shift of setting 6.
  SettingsFields in("Q,C,R,-.\r\n1,2,3,4,5,6,7,8,9,10,11,x\r\n", "O.CFG", 16);
  Settings s;
  read_macro_texts(in, s);
  // Joined in the order of reading, the four texts differ from each other, so two members filled
  // the wrong way round would change the result.
  EXPECT_EQ(s.qbf_text + s.cq_text + s.qra_text + s.cw_id_text, "QCR-.");
  try {
    read_options(in, s);
    FAIL() << "read \"x\" as a shift";
  } catch (const FatalError& e) {
    EXPECT_EQ(std::string(e.what()),
              "O.CFG line 2, field 16 (shift setting 6): holds no number: \"x\"");
  }
  // The options are stored as they are read: the fifth pair is in place although the sixth ended
  // in an exception.
  EXPECT_EQ(s.options[4], (SpeedShift{9, 10}));
}

using SettingsFileTest = settings_examples::SettingsDirTest;

std::string read_error(const std::string& path) {
  try {
    read_settings_file(path);
  } catch (const FatalError& e) {
    return e.what();
  }
  return "(read)";
}

// A missing file: the folder looked in, how to name another file, and where
// the installed examples are.
TEST_F(SettingsFileTest, MissingFileSaysWhereItWasLookedForAndWhatToDo) {
  const std::string path = (dir_ / "ORRY1_5.CFG").string();
  const std::string message = read_error(path);
  // rfind with position 0 can match only at the very start, so this tests a prefix without
  // searching the rest of the message.
  EXPECT_EQ(message.rfind(path + ": File not found in " + dir_.string() + ";", 0), 0u) << message;
  EXPECT_THAT(message, HasSubstr("--config FILE"));
  EXPECT_THAT(message, HasSubstr("(example files are in " + examples_folder() + ")"));
}

// Without --config: the current folder first, then the station's folder; a
// file in neither is named with both places and the commands that copy the
// example into the station's folder.
TEST_F(SettingsFileTest, FoundInTheCurrentFolderThenTheStationFolder) {
  const std::filesystem::path here = dir_ / "here";
  const std::filesystem::path station = dir_ / "config" / "orrery";
  std::filesystem::create_directories(here);
  std::filesystem::create_directories(station);
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(here);
  // The current folder belongs to the whole process. The destructor puts it back however the test
  // body is left, so later tests do not run inside `here`.
  struct Restore {
    std::filesystem::path to;
    ~Restore() { std::filesystem::current_path(to); }
  } restore{before};

  // Stays empty if nothing is thrown; the prefix is then not found, and the first check below
  // fails.
  std::string message;
  try {
    find_settings_file("ORRY1_5.CFG", station.string());
  } catch (const FatalError& e) {
    message = e.what();
  }
  EXPECT_EQ(message.rfind("ORRY1_5.CFG: File not found in " + here.string() + " nor in " +
                              station.string() + ";",
                          0),
            0u)
      << message;
  // The slash after "cp " shows that the example's path is absolute, so the command works from
  // whatever folder the user is in.
  EXPECT_THAT(message, HasSubstr("\"mkdir -p " + station.string() + " && cp /"));
  EXPECT_THAT(message, HasSubstr(" && cp " + examples_folder() + "/ORRY1_5.CFG " +
                                 station.string() + "/\""));
  EXPECT_THAT(message, HasSubstr("--config FILE"));

  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // search looks for it.
  std::ofstream(station / "ORRY1_5.CFG") << "in the station folder";
  EXPECT_EQ(find_settings_file("ORRY1_5.CFG", station.string()),
            (station / "ORRY1_5.CFG").string());
  std::ofstream(here / "ORRY1_5.CFG") << "here";
  // With the file in both places the current folder wins, and the result is the bare name rather
  // than a full path.
  EXPECT_EQ(find_settings_file("ORRY1_5.CFG", station.string()), "ORRY1_5.CFG");
  EXPECT_THROW(find_settings_file("ORRY1_2.CFG", ""), FatalError);
}

// What is not a settings file is refused before it is read into memory.
TEST_F(SettingsFileTest, WhatIsNotASettingsFileIsRefusedUnread) {
  const std::string large = (dir_ / "large.cfg").string();
  std::ofstream(large) << std::string(kMaxSettingsBytes + 1, ',');
  // Opening a pipe that nobody writes to would normally block the reader, and /dev/zero has no
  // end: a check that came only after the reading would hang here instead of failing.
  const std::string fifo = (dir_ / "fifo.cfg").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string at_limit = (dir_ / "limit.cfg").string();
  // Exactly the limit is accepted and one byte more is refused. The commas do not matter, as this
  // layer hands over the bytes without splitting them into fields.
  std::ofstream(at_limit) << std::string(kMaxSettingsBytes, ',');
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {large, large + ": not a settings file (larger than 1 MiB)"},
      {"/dev/zero", "/dev/zero: not a settings file (a device or a pipe, not a file)"},
      {fifo, fifo + ": not a settings file (a device or a pipe, not a file)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_error(c.path).rfind(c.message, 0), 0u) << read_error(c.path);
  }
  EXPECT_EQ(read_error(at_limit), "(read)");
}

TEST_F(SettingsFileTest, UnreadableFileSaysWhy) {
  try {
    // A directory gets the system's own reason for the failure, not the "not a settings file"
    // wording that devices and pipes get.
    read_settings_file(dir_.string());
    FAIL() << "accepted a directory";
  } catch (const FatalError& e) {
    EXPECT_EQ(std::string(e.what()), dir_.string() + ": cannot read: Is a directory");
  }
}

TEST_F(SettingsFileTest, ReadsTheFileInBinary) {
  // The length is given because of the zero byte: without it the string would end after five
  // bytes. Quotes and both kinds of line end must come back untouched, since only the field reader
  // interprets them.
  const std::string bytes("A\r\n\"\x1a\0\xe9\r\n\"\n", 11);
  std::ofstream((dir_ / "X.CFG").string(), std::ios::binary) << bytes;
  EXPECT_EQ(read_settings_file((dir_ / "X.CFG").string()), bytes);
}

}  // namespace
}  // namespace hell
