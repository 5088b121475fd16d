// The reference model held against the worked figures of the mode, so that
// the reference itself is known to be right.
#include "testing/signal_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hell::ref {
namespace {

// Drops the upper bits, leaving values 1 to 31 for the pattern bytes: 'A' (65) gives 1, '_' (95)
// gives 31.
std::vector<int> low_bits(const std::string& s) {
  std::vector<int> result;
  for (char c : s) result.push_back(static_cast<unsigned char>(c) & 31);
  return result;
}

TEST(Reference, WaveformPatternsHoldTheirCycles) {
  // Tone set 3 is one pattern four times over, W22 (row 1) down to W16 (row 7).
  EXPECT_EQ(low_bits(tone_string(3, 7).substr(0, 16)),
            (std::vector<int>{19, 24, 28, 31, 31, 28, 24, 19, 13, 8, 4, 1, 1, 4, 8, 13}));
  // Rows 6, 4 and 2 yield the spliced lengths 17, 19 and 21. Here the first eight values come from
  // the 16-byte pattern and the last nine from the 18-byte one.
  EXPECT_EQ(low_bits(tone_string(3, 6).substr(0, 17)),
            (std::vector<int>{19, 24, 28, 31, 31, 28, 24, 19, 13, 9, 5, 2, 1, 2, 5, 9, 13}));
  EXPECT_EQ(low_bits(tone_string(3, 4).substr(0, 19)),
            (std::vector<int>{19, 24, 27, 30, 31, 30, 27, 24, 19, 14, 9, 5, 3, 1, 1, 3, 5, 9, 14}));
  EXPECT_EQ(low_bits(tone_string(3, 2).substr(0, 21)),
            (std::vector<int>{18, 22, 26, 29, 31, 31, 29, 26, 22, 18, 14,
                              10, 6,  3,  2,  1,  2,  3,  6,  10, 14}));
  // Spelled out again, so that the pattern is not checked against itself.
  const std::string w22 = "RUY]^_^]YURNJFCBABCFJN";
  EXPECT_EQ(tone_string(3, 1), w22 + w22 + w22 + w22);
  EXPECT_EQ(silence_string(), std::string(80, '7'));
}

TEST(Reference, ToneStringLengthsFallPerRowBySet) {
  // Each figure is the sum of four pattern lengths, such as 21 + 21 + 21 + 20 = 83 for set 1 row
  // 2.
  const std::vector<std::vector<int>> lengths = {
      {84, 83, 82, 81, 80, 79, 78}, {84, 82, 80, 78, 76, 74, 72}, {88, 84, 80, 76, 72, 68, 64}};
  for (int set = 1; set <= 3; ++set) {
    for (int row = 1; row <= 7; ++row) {
      EXPECT_EQ(static_cast<int>(tone_string(set, row).size()),
                lengths[static_cast<std::size_t>(set - 1)][static_cast<std::size_t>(row - 1)])
          << "set " << set << " row " << row;
      // This range leaves out '7', so no tone byte can be mistaken for silence.
      for (char c : tone_string(set, row)) {
        EXPECT_TRUE(c >= 'A' && c <= '_') << "set " << set << " row " << row;
      }
    }
  }
  // Mixed strings keep their patterns in order: set 1 row 2 is W21 W21 W21 W20.
  EXPECT_EQ(tone_string(1, 2).substr(63), tone_string(1, 5).substr(0, 20));
}

TEST(Reference, PixelOrderOfTheSequencer) {
  auto count = [](const std::vector<Pixel>& pixels, PixelKind kind) {
    return std::count_if(pixels.begin(), pixels.end(),
                         [&](const Pixel& p) { return p.kind == kind; });
  };
  std::vector<Pixel> l = pixels_of("L");
  // Columns 31, 1, 1, 1 hold 5 + 1 + 1 + 1 printed pixels out of 28; column 5 is 0 and skipped.
  EXPECT_EQ(count(l, PixelKind::kPrinted), 8);
  EXPECT_EQ(count(l, PixelKind::kBlank), 20);
  EXPECT_EQ(count(l, PixelKind::kGap), 7);
  std::vector<Pixel> i = pixels_of("i");
  // Column 2 is 23, four bits set; its other 3 pixels and the 7 of empty column 3 make the 10
  // blanks.
  EXPECT_EQ(count(i, PixelKind::kPrinted), 4);
  EXPECT_EQ(count(i, PixelKind::kBlank), 10);
  EXPECT_EQ(columns_of("i"), 3);
  EXPECT_EQ(columns_of("l"), 4);  // column 2 of 0 goes out blank, column 5 is skipped
  EXPECT_EQ(columns_of(" "), 3);
  // Column 1 of L, row 1 first: B(1) B(2) P(3) ... P(7).
  EXPECT_EQ(l[0].kind, PixelKind::kBlank);
  EXPECT_EQ(l[2].kind, PixelKind::kPrinted);
  EXPECT_EQ(l[2].row, 3);
  EXPECT_EQ(l.back().row, 7);
}

TEST(Reference, SerialDurationsAreByteCounts) {
  EXPECT_EQ(printed_ticks(2), 100);
  EXPECT_EQ(printed_ticks(3), 66);
  // 200 / 250 is 0.8, less than one whole tick, so nothing is sent.
  EXPECT_EQ(printed_ticks(250), 0);
  EXPECT_EQ(blank_ticks(2, kNonPrint30), 30);
  EXPECT_EQ(blank_ticks(20, kNonPrint30), 3);
  EXPECT_EQ(blank_ticks(50, kNonPrint20), 0);
  // L at speed 2, tone set 3: 60000 bytes of tone and 64800 of silence.
  EXPECT_EQ(serial_bytes("L", 2, kNonPrint30, 3).size(), 124800u);
  // Ten printed ticks of 600 tone bytes, plus 3 ticks of 27 silences of 80 bytes: 6000 + 6480.
  EXPECT_EQ(serial_bytes("L", 20, kNonPrint30, 3).size(), 12480u);
}

TEST(Reference, SerialMorseIdentificationOfTheWorkedExample) {
  const std::string s = silence_string();
  const std::string dash_tick = tone_string(3, 3);
  const std::string dot_tick = tone_string(3, 4);
  auto times = [](const std::string& tick, int n) {
    std::string out;
    for (int k = 0; k < n; ++k) out += tick;
    return out;
  };
  // The 10 and 20 in a row are the dot's closing space and the two spaces for the blank character.
  std::string expected = times(s, 10) + times(dash_tick, 30) + times(s, 10) + times(dot_tick, 10) +
                         times(s, 10) + times(s, 20) + times(dash_tick, 30) + times(s, 10);
  EXPECT_EQ(serial_cw_id("-. -", 3), expected);
  EXPECT_EQ(serial_cw_id("", 1), times(s, 10));
  // Letters are not translated to Morse: each counts as a blank, so 10 + 20 + 20 ticks.
  EXPECT_EQ(serial_cw_id("ID", 1), times(s, 50));
}

TEST(Reference, SpeakerNotesOfTheWorkedExample) {
  const Tones tones{800, 50, 1000};
  EXPECT_EQ(row_frequency(tones, 1), 650);
  EXPECT_EQ(row_frequency(tones, 7), 950);
  std::vector<Note> l = speaker_notes("L", 2, kNonPrint30, tones);
  // 8 printed pixels, 12 blanks in rows 3 to 7 and 3 gap pixels sound; the other 12 of the 35
  // leave no note.
  EXPECT_EQ(l.size(), 23u);
  float ticks = std::accumulate(l.begin(), l.end(), 0.0f,
                                [](float sum, const Note& n) { return sum + n.ticks; });
  // At speed 2 a full pixel lasts 0.5 s and a blank 0.15 s: 8 * 0.5 + 12 * 0.15 + 3 * 0.5 = 7.3.
  // The tolerance covers the rounding of the float sum.
  EXPECT_NEAR(ticks / 18.2f, 7.3, 1e-4);
  // Column 1 of L: rows 1 and 2 blank (no note), row 3 printed.
  EXPECT_EQ(l.front(), (Note{750, 18.2f / 2}));
  // Column 2: row 3 printed, then row 4 blank on its tone plus the offset.
  EXPECT_EQ(l[6], (Note{1800, 18.2f * kNonPrint30 / 2}));
  std::vector<Note> space = speaker_notes(" ", 2, kNonPrint30, tones);
  // Two empty columns of 5 sounding blanks each, then 3 gap pixels.
  EXPECT_EQ(space.size(), 13u);
  // Halves round to even.
  const Tones halves{812.5f, 1, 0};
  // The first note is T's blank row 3: 812.5 - 1 = 811.5, which rounds to 812.
  EXPECT_EQ(speaker_notes("T", 2, kNonPrint30, halves)[0].frequency, 812);
  EXPECT_EQ(tune_up(Tones{813.5f, 0, 0})[0], (Note{814, 9}));
  EXPECT_EQ(tune_up(Tones{900, 40, 0}).back(), (Note{1020, 9}));
}

TEST(Reference, SpeakerMorseIdentification) {
  const Tones tones{800, 50, 1000};
  // Row 5 is 850 and row 6 is 900; the space is row 5 plus the offset of 1000.
  const Note space{1850, 1}, dash{850, 2}, dot{900, 1};
  EXPECT_EQ(speaker_cw_id("-. -", tones),
            (std::vector<Note>{space, dash, space, dot, space, space, space, dash, space}));
  EXPECT_EQ(speaker_cw_id("", tones), (std::vector<Note>{space}));
}

TEST(Reference, ToneSetsOfTheShiftSettings) {
  for (const auto& [shift, set] : std::vector<std::pair<float, int>>{
           {1, 1}, {2, 2}, {3, 3}, {1.5f, 2}, {2.5f, 2}, {0.5f, 3}, {0, 3}, {47, 3}, {-1, 3}}) {
    EXPECT_EQ(tone_set_of(shift), set) << shift;
  }
}

TEST(Reference, OnePixelAtATime) {
  const Tones tones{800, 50, 1000};
  EXPECT_EQ(pixel_ticks({PixelKind::kPrinted, 1}, 2, kNonPrint30), 100);
  // On the serial side a gap is as short as a blank; the speaker's gap below keeps the full 18.2 /
  // 2 ticks.
  EXPECT_EQ(pixel_ticks({PixelKind::kGap, 1}, 2, kNonPrint30), 30);
  EXPECT_EQ(pixel_unit({PixelKind::kPrinted, 3}, 2), tone_string(2, 3));
  EXPECT_EQ(pixel_unit({PixelKind::kBlank, 3}, 2), silence_string());
  // Row 2 for blanks and row 4 for gaps are the highest silent rows, so these cases sit right at
  // the limit.
  EXPECT_EQ(pixel_note({PixelKind::kBlank, 2}, 2, kNonPrint30, tones), std::nullopt);
  EXPECT_EQ(pixel_note({PixelKind::kGap, 4}, 2, kNonPrint30, tones), std::nullopt);
  EXPECT_EQ(pixel_note({PixelKind::kGap, 5}, 2, kNonPrint30, tones), (Note{1850, 18.2f / 2}));
  EXPECT_EQ(pixel_note({PixelKind::kBlank, 3}, 4, kNonPrint50, tones),
            (Note{1750, 18.2f * kNonPrint50 / 4}));
}

}  // namespace
}  // namespace hell::ref
