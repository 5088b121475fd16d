/*
 * Steps OptionScanner through short argument lists and checks what it reads and the exact messages
 * of its UsageErrors. Each test calls next() before it asks about an option, because the other
 * methods speak of the current one.
 */
#include "core/command_line.h"

#include <gtest/gtest.h>

namespace hell {
namespace {

TEST(OptionScanner, ValuesAfterEqualsOrAsTheNextArgument) {
  // The second --audio is asked only for an inline value, which does not take the next argument,
  // so --help is still found as an option of its own.
  OptionScanner s({"--port", "/dev/x", "--audio=Card 2", "--audio", "--help"});
  ASSERT_TRUE(s.next());
  EXPECT_TRUE(s.is("--port"));
  EXPECT_EQ(s.value(), "/dev/x");
  ASSERT_TRUE(s.next());
  EXPECT_EQ(s.name(), "--audio");
  EXPECT_EQ(s.inline_value(), "Card 2");
  ASSERT_TRUE(s.next());
  EXPECT_EQ(s.name(), "--audio");
  EXPECT_FALSE(s.inline_value());
  ASSERT_TRUE(s.next());
  EXPECT_NO_THROW(s.no_value());
  EXPECT_FALSE(s.next());
}

TEST(OptionScanner, WrongCommandLines) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // An empty value counts as a missing one, both after "=" and as an argument of its own. An
  // argument without dashes is not refused by next() but by unknown(), with a message different
  // from that for an unknown option.
  for (const Case& c :
       {Case{{"--wav"}, "--wav needs a value"}, Case{{"--wav="}, "--wav needs a value"},
        Case{{"--wav", ""}, "--wav needs a value"}, Case{{"--help=yes"}, "--help takes no value"},
        Case{{"--bogus"}, "unknown option --bogus"},
        Case{{"file.cfg"}, "unexpected argument \"file.cfg\""}}) {
    OptionScanner s(c.args);
    ASSERT_TRUE(s.next());
    try {
      if (s.is("--wav")) s.value();
      if (s.is("--help")) s.no_value();
      if (!s.is("--wav") && !s.is("--help")) s.unknown();
      ADD_FAILURE() << c.message;
    } catch (const UsageError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

struct Flags {
  bool loud = false;
  bool colour = true;
};
// The first entry leaves `value` at its default, true; the second stores false. Both differ from
// what Flags starts with, so a flag that was not stored would show.
const FlagOption<Flags> kFlags[] = {{"--loud", &Flags::loud},
                                    {"--no-colour", &Flags::colour, false}};

TEST(OptionScanner, FlagsSetTheirFieldAndPassOtherOptionsOn) {
  Flags f;
  OptionScanner s({"--loud", "--no-colour", "--other"});
  ASSERT_TRUE(s.next());
  EXPECT_TRUE(s.take_flag(kFlags, f));
  ASSERT_TRUE(s.next());
  EXPECT_TRUE(s.take_flag(kFlags, f));
  EXPECT_TRUE(f.loud);
  EXPECT_FALSE(f.colour);
  ASSERT_TRUE(s.next());
  // False leaves the scanner on the same option, so a caller can try another table or call
  // unknown().
  EXPECT_FALSE(s.take_flag(kFlags, f));

  OptionScanner with_value({"--loud=yes"});
  ASSERT_TRUE(with_value.next());
  Flags untouched;
  try {
    with_value.take_flag(kFlags, untouched);
    ADD_FAILURE() << "a flag took a value";
  } catch (const UsageError& e) {
    EXPECT_STREQ(e.what(), "--loud takes no value");
  }
  // take_flag checks for a value before it stores anything, so a refused flag leaves its field as
  // it was.
  EXPECT_FALSE(untouched.loud);
}

}  // namespace
}  // namespace hell
