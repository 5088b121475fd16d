/*
 * Checks that a preset read from the example settings files carries the tones and pixel lengths
 * its transmitter sends, and that the receiver's view fits them. load_preset turns a file and an
 * option number into a preset, which view_for_preset then turns into a band, a resolution and a
 * column rate. Expected values are written out as numbers or rebuilt from hellser's own tone
 * strings, so a receiver that drifts from the transmitter fails here.
 */
#include "apps/hellrx/preset_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/program_end.h"
#include "platform/serial/uart8250.h"
#include "rx/view_settings.h"
#include "serial/waveforms.h"
#include "testing/e2e/temp_dir.h"

namespace hell {
namespace {

using rx::Preset;
using rx::Transmitter;
using rx::ViewSettings;

std::string example(const char* name) { return std::string(HELL_SOURCE_DIR) + "/examples/" + name; }

TEST(PresetFile, SpeakerRowsAreCentrePlusRowTimesShift) {
  const Preset p = load_preset(example("ORRY1_2.CFG"), 6);
  EXPECT_EQ(p.transmitter, Transmitter::kSpeaker);
  // Row r lies at 900 + 40 * (r - 4) Hz: row 1 at 780, row 7 at 1020.
  const std::array<double, 7> rows = {780, 820, 860, 900, 940, 980, 1020};
  EXPECT_EQ(p.row_hz, rows);
  EXPECT_EQ(p.fsk_offset_hz, 1000);
  EXPECT_NEAR(p.pixel_rate(), 40, 1e-5);  // 18.2f / 40 ticks of 1 / 18.2f s
  // Blank pixels of rows 1 and 2 send nothing; of rows 3..7 0.3 of a pixel.
  EXPECT_EQ(p.blank_seconds[0], 0);
  EXPECT_EQ(p.blank_seconds[1], 0);
  EXPECT_NEAR(p.blank_seconds[2], 0.3 / 40, 1e-9);
  // Row 4 waits for rows 1 to 3, each averaged over printed and blank: half a pixel for rows 1 and
  // 2, (1 + 0.3) / 2 for row 3, in all 1.65 / 40 = 0.04125 s.
  EXPECT_NEAR(p.mean_row_delay(4), (1.0 / 40) + (1.3 / 40) / 2, 1e-9);
}

// The tones and pixel lengths agree with the tone strings hellser builds.
TEST(PresetFile, SerialRowsAreThoseOfTheToneStrings) {
  const WaveformPatterns patterns = build_waveform_patterns();
  for (int option = 1; option <= 6; ++option) {
    const Preset p = load_preset(example("ORRY1_5.CFG"), option);
    EXPECT_EQ(p.transmitter, Transmitter::kSerial);
    const ToneSet set = build_tone_set(patterns, p.shift);
    for (int row = 1; row <= 7; ++row) {
      const auto bytes = static_cast<double>(set.tone(row).size());
      // A tone string holds four cycles and lasts bytes / kLineByteRate seconds, hence the factor
      // 4.
      EXPECT_NEAR(p.row_hz[static_cast<std::size_t>(row - 1)], 4 * kLineByteRate / bytes, 1e-9)
          << "option " << option << " row " << row;
      // Only whole strings are sent: at a speed of 7, 200 / 7 = 28.57 gives 28. The float literals
      // matter, since a double quotient could floor to another count.
      EXPECT_NEAR(p.printed_seconds[static_cast<std::size_t>(row - 1)],
                  std::floor(200.0f / p.speed) * bytes / kLineByteRate, 1e-12);
      // Blanks last equally long in all rows: at a speed of 7, 60 / 7 gives 8 strings of 80 bytes.
      EXPECT_NEAR(p.blank_seconds[static_cast<std::size_t>(row - 1)],
                  std::floor(200.0f * 0.3f / p.speed) * 80 / kLineByteRate, 1e-12);
    }
  }
}

TEST(PresetFile, FileOfAnotherNameIsToldByItsFields) {
  e2e::TempDir dir;
  std::filesystem::copy_file(example("ORRY1_5.CFG"), dir / "serial.cfg");
  std::filesystem::copy_file(example("ORRY1_2.CFG"), dir / "speaker.cfg");
  EXPECT_EQ(load_preset((dir / "serial.cfg").string(), 1).transmitter, Transmitter::kSerial);
  EXPECT_EQ(load_preset((dir / "speaker.cfg").string(), 1).transmitter, Transmitter::kSpeaker);
}

// What hellser refuses, the receiver refuses too, with hellser's message:
// a shift setting of 300 selects no tone set.
TEST(PresetFile, RefusesWhatTheTransmitterRefuses) {
  e2e::TempDir dir;
  std::string bytes = *e2e::read_file(example("ORRY1_5.CFG"));
  const std::size_t at = bytes.find("10,1");
  // Without this stop, replace() at npos would throw std::out_of_range and hide that the example
  // file had changed.
  ASSERT_NE(at, std::string::npos) << bytes;
  bytes.replace(at, 4, "10,300");
  // The name must stay ORRY1_5.CFG, so that the file is read as hellser's. The unnamed stream
  // closes at the end of this statement, before load_preset opens the file.
  std::ofstream(dir / "ORRY1_5.CFG", std::ios::binary) << bytes;
  EXPECT_THROW(load_preset((dir / "ORRY1_5.CFG").string(), 1), FatalError);
  EXPECT_THROW(load_preset("/nonexistent/ORRY1_2.CFG", 1), FatalError);
}

TEST(ViewForPreset, RowsWithRoomAndAThirdOfASpacingResolution) {
  const ViewSettings v = rx::view_for_preset(load_preset(example("ORRY1_2.CFG"), 6));
  EXPECT_DOUBLE_EQ(v.centre_hz, 900);
  // Two spacings of room on each side of 780..1020 Hz: the view runs from 700 to 1100 Hz.
  EXPECT_DOUBLE_EQ(v.span_hz, 240 + 4 * 40);  // the FSK band, 1000 Hz up, is too far to join
  EXPECT_DOUBLE_EQ(v.resolution_hz, 40.0 / 3);
  EXPECT_NEAR(v.columns_per_second, 40, 1e-5);
  EXPECT_NEAR(v.hop_seconds(), 1.0 / 160, 1e-9);
  EXPECT_TRUE(v.rows_resolvable());
  EXPECT_TRUE(v.deslant);
}

TEST(ViewForPreset, NearFskBandJoinsTheView) {
  Preset p;
  for (int row = 1; row <= 7; ++row) {
    p.row_hz[static_cast<std::size_t>(row - 1)] = 800 + 50 * (row - 4);
    p.printed_seconds[static_cast<std::size_t>(row - 1)] = 0.1;
  }
  p.fsk_offset_hz = 100;
  const ViewSettings v = rx::view_for_preset(p);
  // Rows span 650..950 Hz and their FSK copies 750..1050; joined they span 650..1050, and two
  // spacings of 50 Hz on each side give 550..1150.
  EXPECT_DOUBLE_EQ(v.low_hz(), 550);
  EXPECT_DOUBLE_EQ(v.high_hz(), 1150);
}

// A pixel of 1/15 s cannot separate tones much closer than 15 Hz, so rows 10 Hz apart blur
// together.
TEST(ViewForPreset, WarnsWhereRowsCannotBeResolved) {
  // hellser option 2: 15 pixels per second on 10 Hz rows.
  EXPECT_FALSE(rx::view_for_preset(load_preset(example("ORRY1_5.CFG"), 2)).rows_resolvable());
  EXPECT_TRUE(rx::view_for_preset(load_preset(example("ORRY1_5.CFG"), 6)).rows_resolvable());
}

}  // namespace
}  // namespace hell
