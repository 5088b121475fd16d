/*
 * Checks both number formats against tables of values and exact texts, blanks included.
 */
#include "core/number_format.h"

#include <gtest/gtest.h>

namespace hell {
namespace {

TEST(NumberFormat, TwoDigits) {
  struct Case {
    float value;
    const char* text;
  };
  // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, 812.5 gives 812. The width is
  // judged after rounding, so 99.5 becomes "%100", and a minus sign takes a position, so -10 does
  // not fit.
  for (Case c : {Case{8, " 8"}, Case{120, "%120"}, Case{100, "%100"}, Case{0, " 0"}, Case{-5, "-5"},
                 Case{20, "20"}, Case{25, "25"}, Case{1e7f, "%10000000"}, Case{812.5f, "%812"},
                 Case{2.5f, " 2"}, Case{3.5f, " 4"}, Case{99.5f, "%100"}, Case{30.000002f, "30"},
                 Case{100.00001f, "%100"}, Case{-0.4f, " 0"}, Case{-10, "%-10"}}) {
    EXPECT_EQ(format_two_digits(c.value), c.text) << c.value;
  }
}

TEST(NumberFormat, Plain) {
  struct Case {
    float value;
    const char* text;
  };
  // 1234567 just fits seven significant digits; 1e7 needs eight and switches to the exponent form.
  for (Case c :
       {Case{800, " 800 "}, Case{812.5f, " 812.5 "}, Case{8, " 8 "}, Case{120, " 120 "},
        Case{100, " 100 "}, Case{0, " 0 "}, Case{-5, "-5 "}, Case{20, " 20 "}, Case{25, " 25 "},
        Case{1e7f, " 1E+07 "}, Case{0.5f, " 0.5 "}, Case{1234567, " 1234567 "}, Case{0.1f, " 0.1 "},
        Case{-0.0f, " 0 "}, Case{2.5f, " 2.5 "}, Case{1000.25f, " 1000.25 "}}) {
    EXPECT_EQ(format_plain(c.value), c.text) << c.value;
  }
}

}  // namespace
}  // namespace hell
