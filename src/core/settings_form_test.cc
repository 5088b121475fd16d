#include "core/settings_form.h"

#include <gtest/gtest.h>

#include "core/program_end.h"
#include "core/settings_reader.h"

namespace hell {
namespace {

// A small format: two texts and a speed-and-shift pair, its speed positive.
SettingsFormat tiny_format() {
  SettingsFormat format;
  format.fields = {{"QBF text", true},
                   {"CW ID text", true},
                   {"speed 1", false, true},
                   {"shift setting 1", false}};
  format.parse = [](std::string_view bytes, const std::string& file) {
    SettingsFields in(bytes, file, 4);
    Settings s;
    s.qbf_text = in.text();
    s.cw_id_text = in.text();
    FieldPlace at;
    s.options[0].speed = in.number("speed 1", &at);
    s.options[0].shift = in.number("shift setting 1");
    check_speed(in, at, s.options[0].speed);
    return s;
  };
  return format;
}

TEST(SettingsForm, TextsAreQuotedWhereTheyNeedIt) {
  struct Case {
    std::string text;
    std::optional<std::string> written;
  };
  for (const Case& c :
       {Case{"CQ DE TEST", "CQ DE TEST"}, Case{"", ""},
        Case{"NAME PAT, QTH NOWHERE", "\"NAME PAT, QTH NOWHERE\""}, Case{"73 ", "\"73 \""},
        Case{" 73", "\" 73\""}, Case{"\tX", "\"\tX\""}, Case{"\"HI\"", std::nullopt},
        Case{"SAY \"HI\"", "SAY \"HI\""}, Case{"A, \"B\"", std::nullopt}}) {
    EXPECT_EQ(written_text(c.text), c.written) << c.text;
  }
}

TEST(SettingsForm, LineEndsOfTheFile) {
  EXPECT_EQ(line_end_of("A\r\nB"), "\r\n");
  EXPECT_EQ(line_end_of("A\nB\r\n"), "\n");
  EXPECT_EQ(line_end_of("A\rB"), "\r");
  EXPECT_EQ(line_end_of("A,B"), "\r\n");
}

// What the form writes reads back to the values typed, texts byte for byte.
TEST(SettingsForm, WritesAFileThatReadsBackToTheSameSettings) {
  const SettingsFormat format = tiny_format();
  for (const std::string& line_end : {std::string("\r\n"), std::string("\n"), std::string("\r")}) {
    const FormCheck check =
        check_form(format, {"NAME PAT, QTH NOWHERE ", "- . ... -", " 12.5 ", "3"}, line_end, "F");
    ASSERT_EQ(check.bad_field, 0) << check.message;
    EXPECT_EQ(check.bytes, "\"NAME PAT, QTH NOWHERE \"" + line_end + "- . ... -" + line_end +
                               "12.5,3" + line_end);
    const Settings s = format.parse(check.bytes, "F");
    EXPECT_EQ(s.qbf_text, "NAME PAT, QTH NOWHERE ");
    EXPECT_EQ(s.cw_id_text, "- . ... -");
    EXPECT_EQ(s.options[0].speed, 12.5f);
    EXPECT_EQ(s.options[0].shift, 3.0f);
  }
}

// A refusal names the field, with the start-up's own message.
TEST(SettingsForm, RefusesABadFieldNamingIt) {
  const SettingsFormat format = tiny_format();
  struct Case {
    std::vector<std::string> values;
    int field;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {{"Q", "-", "0", "1"}, 3, "F line 3, field 3 (speed 1): must be a positive number"},
           {{"Q", "-", "ten", "1"}, 3, "F line 3, field 3 (speed 1): holds no number: \"ten\""},
           {{"Q", "-", "10 5", "1"}, 3, "speed 1: holds no number"},
           {{"Q", "-", "10", ""}, 4, "shift setting 1: holds no number"},
           {{"\" A, B\"", "-", "10", "1"}, 1, "QBF text: a text with a comma"},
       }) {
    const FormCheck check = check_form(format, c.values, "\r\n", "F");
    EXPECT_EQ(check.bad_field, c.field) << c.message;
    EXPECT_NE(check.message.find(c.message), std::string::npos) << check.message;
  }
}

TEST(SettingsForm, NumbersShownShortest) {
  EXPECT_EQ(shortest_number(10.0f), "10");
  EXPECT_EQ(shortest_number(12.5f), "12.5");
  EXPECT_EQ(shortest_number(0.3f), "0.3");
  EXPECT_EQ(shortest_number(-0.0f), "0");
}

}  // namespace
}  // namespace hell
