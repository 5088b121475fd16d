/*
 * Runs one_line() over a table of texts, each with the line expected of it.
 */
#include "core/one_line.h"

#include <gtest/gtest.h>

namespace hell {
namespace {

TEST(OneLine, LineBreaksBecomeSeparatorsAndTheEndsAreTrimmed) {
  struct Case {
    const char* text;
    const char* line;
  };
  // In the fourth text the blanks on both sides and the second break fall to one "; ". A text of
  // line breaks alone is trimmed to nothing first, so it gets no separator.
  const Case cases[] = {
      {"IO error\n", "IO error"},  // hamlib's rigerror() ends with a line break
      {"Communication timed out\r\n", "Communication timed out"},
      {"rig_open: failed\nIO error\n", "rig_open: failed; IO error"},
      {"first  \r\n\r\n  second", "first; second"},
      {"\n  padded \t", "padded"},
      {"no break", "no break"},
      {"", ""},
      {"\n\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(one_line(c.text), c.line) << c.text;
}

}  // namespace
}  // namespace hell
