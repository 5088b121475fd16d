/*
 * Exercises Screen through its public methods: cursor movement, wrapping, the stop at the bottom,
 * print zones, marks and the generation counter. Each test builds its own blank screen, and the
 * counter is compared with an earlier reading, never with a fixed number.
 */
#include "core/screen.h"

#include <gtest/gtest.h>

namespace hell {
namespace {

TEST(Screen, WriteLeavesCursorBehindAndChangesOnlyItsCells) {
  Screen s;
  s.locate(3, 5);
  s.write("AB");
  EXPECT_EQ(s.row(), 3);
  EXPECT_EQ(s.column(), 7);
  s.locate(3, 1);
  s.write("x");
  // The blanks in columns 2 to 4 show that the second write didn't touch the cells between the two
  // texts.
  EXPECT_EQ(s.text(3, 1, 8), "x   AB  ");
}

TEST(Screen, WriteLineEndsTheLine) {
  Screen s;
  s.locate(17, 10);
  s.write_line("Choose option: ");
  EXPECT_EQ(s.row(), 18);
  EXPECT_EQ(s.column(), 1);
  EXPECT_EQ(s.text(17, 10, 15), "Choose option: ");
}

TEST(Screen, WritePastColumn80ContinuesOnNextRow) {
  Screen s;
  // Two cells are left on row 4, so "ab" fills them and "cd" starts row 5, which leaves the cursor
  // at column 3.
  s.locate(4, 79);
  s.write("abcd");
  EXPECT_EQ(s.text(4, 79, 2), "ab");
  EXPECT_EQ(s.text(5, 1, 2), "cd");
  EXPECT_EQ(s.row(), 5);
  EXPECT_EQ(s.column(), 3);
}

TEST(Screen, NothingPassesTheBottomRow) {
  Screen s;
  s.locate(25, 79);
  s.write("xyz");
  EXPECT_EQ(s.text(25, 79, 2), "xy");
  // Still blank, so the z was dropped and didn't wrap round to the top.
  EXPECT_EQ(s.text(1, 1, 1), " ");
  // No locate() in between: the screen is still full at the cursor, so this text is dropped whole.
  s.write_line("more");
  EXPECT_EQ(s.text(25, 79, 2), "xy");
}

// Marks belong to the cells, change the generation only when they change,
// and go with clear().
TEST(Screen, OnAirMarksOfCells) {
  Screen s;
  s.put_text(24, 1, "ON AIR");
  const uint64_t before = s.generation();
  // Six cells are asked for, but only columns 78, 79 and 80 exist.
  s.mark_on_air(24, 78, 6, true);  // clipped at column 80
  EXPECT_TRUE(s.on_air_mark(24, 78) && s.on_air_mark(24, 80));
  EXPECT_FALSE(s.on_air_mark(24, 77));
  EXPECT_GT(s.generation(), before);
  const uint64_t marked = s.generation();
  s.mark_on_air(24, 78, 3, true);
  EXPECT_EQ(s.generation(), marked) << "nothing changed";
  s.put_text(24, 78, "abc");
  EXPECT_TRUE(s.on_air_mark(24, 79)) << "writing leaves the mark";
  s.clear();
  EXPECT_FALSE(s.on_air_mark(24, 79));
}

TEST(Screen, ClearBlanksAndHomes) {
  Screen s;
  s.locate(10, 10);
  s.write("text");
  s.clear();
  EXPECT_EQ(s.text(10, 10, 4), "    ");
  EXPECT_EQ(s.row(), 1);
  EXPECT_EQ(s.column(), 1);
}

TEST(Screen, PrintZones) {
  struct Case {
    int from;
    int to;
  };
  // Zones start at 1, 15, 29, 43, 57 and 71; a cursor on a zone start moves to the next one.
  for (Case c : {Case{1, 15}, Case{13, 15}, Case{15, 29}, Case{19, 29}, Case{28, 29}, Case{29, 43},
                 Case{56, 57}, Case{70, 71}}) {
    Screen s;
    s.locate(8, 1);
    // Writing from - 1 characters brings the cursor to column `from`; the filled cells before it
    // also make sure that the blanks checked below start exactly there.
    s.write(std::string(static_cast<std::size_t>(c.from - 1), 'x'));
    s.next_zone();
    EXPECT_EQ(s.column(), c.to) << "from " << c.from;
    EXPECT_EQ(s.row(), 8);
    EXPECT_EQ(s.text(8, c.from, c.to - c.from),
              std::string(static_cast<std::size_t>(c.to - c.from), ' '));
  }
  // Past the last zone start the rest of row 8 is blanked and the cursor wraps.
  Screen s;
  s.locate(8, 75);
  s.next_zone();
  EXPECT_EQ(s.row(), 9);
  EXPECT_EQ(s.column(), 1);
}

TEST(Screen, GenerationGrowsOnEveryChangeOfACellAndOnlyThen) {
  Screen s;
  uint64_t before = s.generation();
  s.write("a");
  EXPECT_GT(s.generation(), before);

  // The idle pass of hellspk: blanks over blanks, the cursor moved about.
  before = s.generation();
  // Each write here lands on blank cells: the "a" at row 1, column 1 is never touched.
  for (int pass = 0; pass < 3; ++pass) {
    s.locate(17, 30);
    s.write(std::string(12, ' '));
    s.locate(22, 6);
    s.write_line(std::string(12, ' '));
    s.next_zone();
  }
  EXPECT_EQ(s.generation(), before) << "writes that change no cell change nothing";

  s.locate(22, 17);
  // Only the x, at column 19, differs from what the row holds; a single changed cell must be
  // enough, even with an unchanged one written after it.
  s.write("  x ");
  EXPECT_GT(s.generation(), before) << "one changed cell among unchanged ones";
  before = s.generation();
  // Starts at column 2 so that the blanks don't overwrite the "a" in column 1.
  s.locate(1, 2);
  s.next_zone();  // blanks over blanks up to column 15
  EXPECT_EQ(s.generation(), before);
  s.locate(1, 1);
  s.write_line("a");  // over the "a" written first
  EXPECT_EQ(s.generation(), before);
  s.locate(1, 1);
  s.write("b");
  EXPECT_GT(s.generation(), before);
}

}  // namespace
}  // namespace hell
