/*
 * Checks the exact order of pixels and keyboard polls that send_character() produces for a
 * character. The fake edition logs one entry per event: "k" for a poll, and P, B or G with the row
 * number for a printed, blank or gap pixel. Some tests compare the whole log, others only its
 * totals. The tests at the end look at the glyph tables themselves.
 */
#include "core/sequencer.h"

#include <gtest/gtest.h>

#include <sstream>

#include "testing/fake_edition.h"
#include "testing/sim_session.h"

namespace hell {
namespace {

// Splits at white space, so the expected logs can be joined from string pieces that end in a
// space.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

class SequencerTest : public ::testing::Test {
 protected:
  SequencerTest() : session(fake) { session.program.state.glyphs.load(kSerialGlyphData); }

  // Starts from an empty log for each character. The closing "end" entry is removed again, leaving
  // only what send_character() caused.
  std::vector<std::string> send(int code) {
    fake.reset_log(session.program);
    send_character(session.program, code);
    fake.record(session.program, "end");
    fake.log.pop_back();
    return fake.log;
  }

  // Declared before the session because members are built in this order and the session is
  // constructed from it.
  FakeEdition fake;
  SimSession session;
};

// Four columns are sent; the empty fifth is left out and the gap follows directly.
TEST_F(SequencerTest, CapitalL) {
  const std::string column234 = "k B1 k B2 k P3 k B4 k B5 k B6 k B7 k ";
  EXPECT_EQ(send('L'), words("k B1 k B2 k P3 k P4 k P5 k P6 k P7 k " + column234 + column234 +
                             column234 + "G1 k G2 k G3 k G4 k G5 k G6 k G7 k"));
}

TEST_F(SequencerTest, SmallI) {
  EXPECT_EQ(send('i'), words("k B1 k B2 k P3 k P4 k P5 k B6 k P7 k "
                             "k B1 k B2 k B3 k B4 k B5 k B6 k B7 k "
                             "G1 k G2 k G3 k G4 k G5 k G6 k G7 k"));
}

struct Counts {
  int printed = 0, blank = 0, gap = 0, polls = 0;
};

Counts count(const std::vector<std::string>& log) {
  Counts c;
  for (const std::string& e : log) {
    if (e[0] == 'P') ++c.printed;
    if (e[0] == 'B') ++c.blank;
    if (e[0] == 'G') ++c.gap;
    if (e == "k") ++c.polls;
  }
  return c;
}

// Each sent column costs 8 polls, one before it and one after each of its 7 pixels, and the gap
// costs 7. A space still sends its second and third columns: 2 * 8 + 7 = 23 polls and 14 blanks.
// Code 127 sends all five: 5 * 8 + 7 = 47.
TEST_F(SequencerTest, ColumnCountsOfEdgeGlyphs) {
  struct Case {
    int code;
    int printed, blank, gap, polls;
  };
  for (Case c : {Case{' ', 0, 14, 7, 23}, Case{127, 35, 0, 7, 47}, Case{'l', 6, 15, 7, 31},
                 Case{'q', 11, 24, 7, 47}, Case{'L', 8, 20, 7, 39}, Case{'i', 4, 10, 7, 23}}) {
    Counts got = count(send(c.code));
    EXPECT_EQ(got.printed, c.printed) << c.code;
    EXPECT_EQ(got.blank, c.blank) << c.code;
    EXPECT_EQ(got.gap, c.gap) << c.code;
    EXPECT_EQ(got.polls, c.polls) << c.code;
  }
}

TEST_F(SequencerTest, SmallLSkipsFirstAndLastColumnButSendsEmptySecond) {
  EXPECT_EQ(send('l'), words("k B1 k B2 k B3 k B4 k B5 k B6 k B7 k "
                             "k B1 k B2 k P3 k P4 k P5 k P6 k P7 k "
                             "k B1 k B2 k P3 k B4 k B5 k B6 k B7 k "
                             "G1 k G2 k G3 k G4 k G5 k G6 k G7 k"));
}

TEST_F(SequencerTest, SmallQFifthColumnHoldsOnlyRowOne) {
  std::vector<std::string> log = send('q');
  // The gap fills the last 14 entries, 7 pixels with a poll each; the 15 before them are the fifth
  // column with its leading poll.
  std::vector<std::string> fifth(log.end() - 29, log.end() - 14);
  EXPECT_EQ(fifth, words("k P1 k B2 k B3 k B4 k B5 k B6 k B7 k"));
}

TEST_F(SequencerTest, CodesOutsideTheTableSendAndPollNothing) {
  for (int code : {0, 13, 31, 128, 200, 255}) EXPECT_TRUE(send(code).empty()) << code;
}

TEST(GlyphTable, EditionsDifferOnlyInBacktick) {
  for (std::size_t i = 0; i < kSerialGlyphData.size(); ++i) {
    // The table holds the columns glyph by glyph, so dividing the index gives the glyph; the
    // backtick is 96 - 32 = 64.
    if (i / kGlyphColumns == '`' - 32) continue;
    EXPECT_EQ(kSerialGlyphData[i], kSpeakerGlyphData[i]) << i;
  }
  GlyphTable ser, spk;
  ser.load(kSerialGlyphData);
  spk.load(kSpeakerGlyphData);
  const int g = '`' - 32;
  EXPECT_EQ((std::array{ser.column(g, 1), ser.column(g, 2), ser.column(g, 3)}),
            (std::array{0, 16, 17}));
  EXPECT_EQ((std::array{spk.column(g, 1), spk.column(g, 2), spk.column(g, 3)}),
            (std::array{0, 24, 16}));
}

TEST(GlyphTable, ReloadingGivesTheSameGlyphs) {
  GlyphTable t;
  t.load(kSerialGlyphData);
  const int g = 'g' - 32;
  EXPECT_EQ(
      (std::array{t.column(g, 1), t.column(g, 2), t.column(g, 3), t.column(g, 4), t.column(g, 5)}),
      (std::array{2, 69, 69, 103, 0}));
  // Loading again must replace the columns, not add to them.
  for (int i = 0; i < 3; ++i) t.load(kSerialGlyphData);
  EXPECT_EQ(t.column(g, 4), 103);
  for (int c = 1; c <= 5; ++c) {
    EXPECT_EQ(t.column(0, c), 0);
    // Glyph 95 is code 127, with all seven row bits set in each column.
    EXPECT_EQ(t.column(95, c), 127);
  }
}

}  // namespace
}  // namespace hell
