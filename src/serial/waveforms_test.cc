/*
 * Checks the waveform strings and tone sets against literal tables. The patterns are compared both
 * as text and as the 5-bit values sent on the line; expect_set() then rebuilds each tone from the
 * pattern names in a table and compares bytes, length, frequency and duration. The last tests
 * cover which set a shift selects.
 */
#include "serial/waveforms.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/serial/uart8250.h"

namespace hell {
namespace {

// The five data bits of each frame, all that a 5N1 line sends of a character: 'S' is 83, and 83 &
// 31 = 19.
std::vector<int> low_bits(const std::string& s) {
  std::vector<int> out;
  for (char c : s) out.push_back(static_cast<unsigned char>(c) & 31);
  return out;
}

TEST(WaveformPatterns, AreTheSevenCyclesByteForByte) {
  const WaveformPatterns w = build_waveform_patterns();
  EXPECT_EQ(w.w16, "SX\\__\\XSMHDAADHM");
  EXPECT_EQ(w.w18, "SX[^_^[XSMIEBABEIM");
  EXPECT_EQ(w.w20, "RVZ]__]ZVRNIECAACEIN");
  EXPECT_EQ(w.w22, "RUY]^_^]YURNJFCBABCFJN");
  // The spliced patterns. W17 is the first 8 bytes of W16 and the last 9 of W18, so they join with
  // the step from 19 to 13 that both patterns already have in the middle.
  EXPECT_EQ(w.w17, "SX\\__\\XSMIEBABEIM");
  EXPECT_EQ(w.w19, "SX[^_^[XSNIECAACEIN");
  EXPECT_EQ(w.w21, "RVZ]__]ZVRNJFCBABCFJN");

  using ::testing::ElementsAre;
  EXPECT_THAT(low_bits(w.w16),
              ElementsAre(19, 24, 28, 31, 31, 28, 24, 19, 13, 8, 4, 1, 1, 4, 8, 13));
  EXPECT_THAT(low_bits(w.w17),
              ElementsAre(19, 24, 28, 31, 31, 28, 24, 19, 13, 9, 5, 2, 1, 2, 5, 9, 13));
  EXPECT_THAT(low_bits(w.w18),
              ElementsAre(19, 24, 27, 30, 31, 30, 27, 24, 19, 13, 9, 5, 2, 1, 2, 5, 9, 13));
  EXPECT_THAT(low_bits(w.w19),
              ElementsAre(19, 24, 27, 30, 31, 30, 27, 24, 19, 14, 9, 5, 3, 1, 1, 3, 5, 9, 14));
  EXPECT_THAT(low_bits(w.w20),
              ElementsAre(18, 22, 26, 29, 31, 31, 29, 26, 22, 18, 14, 9, 5, 3, 1, 1, 3, 5, 9, 14));
  EXPECT_THAT(low_bits(w.w21), ElementsAre(18, 22, 26, 29, 31, 31, 29, 26, 22, 18, 14, 10, 6, 3, 2,
                                           1, 2, 3, 6, 10, 14));
  EXPECT_THAT(low_bits(w.w22), ElementsAre(18, 21, 25, 29, 30, 31, 30, 29, 25, 21, 18, 14, 10, 6, 3,
                                           2, 1, 2, 3, 6, 10, 14));
  // 'A' to '_' is 65 to 95, low bits 1 to 31, so the value 0 occurs in no pattern.
  for (const std::string* s : {&w.w16, &w.w17, &w.w18, &w.w19, &w.w20, &w.w21, &w.w22}) {
    for (char c : *s) {
      EXPECT_GE(c, 'A');
      EXPECT_LE(c, '_');
    }
  }
}

struct Row {
  std::vector<std::string> patterns;  // names, left to right
  std::size_t length;
  double frequency;  // Hz
  double tick_ms;
};

const std::string& pattern(const WaveformPatterns& w, const std::string& name) {
  if (name == "W16") return w.w16;
  if (name == "W17") return w.w17;
  if (name == "W18") return w.w18;
  if (name == "W19") return w.w19;
  if (name == "W20") return w.w20;
  if (name == "W21") return w.w21;
  return w.w22;
}

void expect_set(float shift, const std::vector<Row>& rows) {
  const WaveformPatterns w = build_waveform_patterns();
  const ToneSet set = build_tone_set(w, shift);
  EXPECT_EQ(set.silence, std::string(80, '7'));
  // The loop indexes rows[0] to rows[6], so a table of another length must stop the check here.
  ASSERT_EQ(rows.size(), 7u);
  for (int r = 1; r <= 7; ++r) {
    SCOPED_TRACE("shift " + std::to_string(shift) + " row " + std::to_string(r));
    const Row& row = rows[r - 1];
    std::string expected;
    for (const std::string& name : row.patterns) expected += pattern(w, name);
    // Length and frequency cannot tell the order of the patterns: W20 W19 W20 W19 and W19 W20 W19
    // W20 are both 78 bytes, so the bytes are compared too.
    EXPECT_EQ(set.tone(r), expected);
    EXPECT_EQ(set.tone(r).size(), row.length);
    // Four cycles per string: 4 x 16457.14 / 84 = 783.67 Hz, lasting 84 / 16457.14 s = 5.104 ms.
    // Each tolerance is half of the last digit given in the tables.
    EXPECT_NEAR(4 * kLineByteRate / static_cast<double>(set.tone(r).size()), row.frequency, 0.005);
    EXPECT_NEAR(1000.0 * static_cast<double>(set.tone(r).size()) / kLineByteRate, row.tick_ms,
                0.0005);
  }
}

// Each row is one byte shorter than the one before, which makes steps of about 10 Hz.
const std::vector<Row> kSet1 = {{{"W21", "W21", "W21", "W21"}, 84, 783.67, 5.104},
                                {{"W21", "W21", "W21", "W20"}, 83, 793.12, 5.043},
                                {{"W21", "W20", "W21", "W20"}, 82, 802.79, 4.983},
                                {{"W21", "W20", "W20", "W20"}, 81, 812.70, 4.922},
                                {{"W20", "W20", "W20", "W20"}, 80, 822.86, 4.861},
                                {{"W20", "W20", "W20", "W19"}, 79, 833.27, 4.800},
                                {{"W20", "W19", "W20", "W19"}, 78, 843.96, 4.740}};
const std::vector<Row> kSet2 = {{{"W21", "W21", "W21", "W21"}, 84, 783.67, 5.104},
                                {{"W21", "W20", "W21", "W20"}, 82, 802.79, 4.983},
                                {{"W20", "W20", "W20", "W20"}, 80, 822.86, 4.861},
                                {{"W19", "W20", "W19", "W20"}, 78, 843.96, 4.740},
                                {{"W19", "W19", "W19", "W19"}, 76, 866.17, 4.618},
                                {{"W19", "W18", "W19", "W18"}, 74, 889.58, 4.497},
                                {{"W18", "W18", "W18", "W18"}, 72, 914.29, 4.375}};
// Here the four patterns of a row are the same, and each row drops 4 bytes, from 88 down to 64.
const std::vector<Row> kSet3 = {{{"W22", "W22", "W22", "W22"}, 88, 748.05, 5.347},
                                {{"W21", "W21", "W21", "W21"}, 84, 783.67, 5.104},
                                {{"W20", "W20", "W20", "W20"}, 80, 822.86, 4.861},
                                {{"W19", "W19", "W19", "W19"}, 76, 866.17, 4.618},
                                {{"W18", "W18", "W18", "W18"}, 72, 914.29, 4.375},
                                {{"W17", "W17", "W17", "W17"}, 68, 968.07, 4.132},
                                {{"W16", "W16", "W16", "W16"}, 64, 1028.57, 3.889}};

TEST(ToneSet, TheThreeSetsMatchTheirTables) {
  expect_set(1, kSet1);
  expect_set(2, kSet2);
  expect_set(3, kSet3);
}

TEST(ToneSet, ZeroAndFourUpGiveSetThree) {
  expect_set(0, kSet3);
  expect_set(4, kSet3);
  expect_set(255, kSet3);
}

TEST(ToneSet, ShiftIsRoundedHalfToEven) {
  struct Case {
    float shift;
    int set;
  };
  // 0.5, 1.5, 2.5 and 3.5 are exact in a float, so they are true ties and go to 0, 2, 2 and 4. As
  // 0 and 4 are neither 1 nor 2, they give set 3.
  for (const Case& c : std::vector<Case>{{0.5f, 3},
                                         {0.51f, 1},
                                         {1.4f, 1},
                                         {1.5f, 2},
                                         {2.5f, 2},
                                         {2.51f, 3},
                                         {3.5f, 3},
                                         {-0.4f, 3}}) {
    EXPECT_EQ(tone_set_number(c.shift), c.set) << c.shift;
  }
}

}  // namespace
}  // namespace hell
