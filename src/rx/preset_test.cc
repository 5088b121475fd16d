/*
 * Checks presets and the views made from them, mostly on the example settings files in the source
 * tree. Expected values are worked out by hand or, for the serial tones, taken from the tone
 * strings that the transmitter's own builder makes, so a change on either side shows up here.
 */
#include "rx/preset.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/program_end.h"
#include "platform/serial/uart8250.h"
#include "rx/view_settings.h"
#include "serial/waveforms.h"

namespace hell::rx {
namespace {

std::string example(const char* name) { return std::string(HELL_SOURCE_DIR) + "/examples/" + name; }

// Option 6 of the example has centre 900 and shift 40. The rows are compared exactly, which works
// because these whole numbers have exact floating-point forms.
TEST(Preset, SpeakerRowsAreCentrePlusRowTimesShift) {
  const Preset p = load_preset(example("ORRY1_2.CFG") + ":6");
  EXPECT_EQ(p.transmitter, Transmitter::kSpeaker);
  const std::array<double, 7> rows = {780, 820, 860, 900, 940, 980, 1020};
  EXPECT_EQ(p.row_hz, rows);
  EXPECT_EQ(p.fsk_offset_hz, 1000);
  EXPECT_EQ(p.pixel_rate, 40);
}

TEST(Preset, OptionOneWhenNoneIsNamed) {
  const Preset p = load_preset(example("ORRY1_2.CFG"));
  EXPECT_EQ(p.option, 1);
  EXPECT_EQ(p.row_hz[3], 900);
  EXPECT_EQ(p.row_hz[4] - p.row_hz[3], 20);
}

// The tones agree with the tone strings hellser itself builds.
TEST(Preset, SerialRowsAreThoseOfTheToneStrings) {
  const WaveformPatterns patterns = build_waveform_patterns();
  for (int option = 1; option <= 6; ++option) {
    const Preset p = load_preset(example("ORRY1_5.CFG") + ":" + std::to_string(option));
    EXPECT_EQ(p.transmitter, Transmitter::kSerial);
    const ToneSet set = build_tone_set(patterns, p.shift);
    for (int row = 1; row <= 7; ++row) {
      // A string holds four cycles, so its tone is four times the byte rate over its length. This
      // ties the length table in preset.cc to the strings really built.
      EXPECT_NEAR(p.row_hz[static_cast<std::size_t>(row - 1)],
                  4 * kLineByteRate / static_cast<double>(set.tone(row).size()), 1e-9)
          << "option " << option << " row " << row;
    }
  }
}

TEST(Preset, SerialPixelLastsItsTicks) {
  // Speed 20: 10 writes of row 4's tone string (76 bytes in set 3).
  EXPECT_NEAR(serial_printed_seconds(20, 3, 4), 10 * 76 / kLineByteRate, 1e-12);
  // Speed 3: 200 / 3 = 66.67 makes 66 writes.
  EXPECT_NEAR(serial_printed_seconds(3, 1, 1), 66 * 84 / kLineByteRate, 1e-12);
}

// Neither copy has "1_5" or "1_2" in its name, so load_preset must go by content; serial.cfg gets
// through only after the speaker reader has refused it.
TEST(Preset, FileOfAnotherNameIsToldByItsFields) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "hellrx_preset_test";
  std::filesystem::create_directories(dir);
  // Overwriting lets the test run again when an earlier run ended before its clean-up.
  std::filesystem::copy_file(example("ORRY1_5.CFG"), dir / "serial.cfg",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(example("ORRY1_2.CFG"), dir / "speaker.cfg",
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(load_preset((dir / "serial.cfg").string()).transmitter, Transmitter::kSerial);
  EXPECT_EQ(load_preset((dir / "speaker.cfg").string()).transmitter, Transmitter::kSpeaker);
  std::filesystem::remove_all(dir);
}

// The first three fail on the option, before the file is looked for: 7 and 0 are out of range and
// "x" is no number. The last has a valid default option but no file.
TEST(Preset, RefusesWhatItCannotUse) {
  for (const std::string& wiring :
       {example("ORRY1_2.CFG") + ":7", example("ORRY1_2.CFG") + ":0", example("ORRY1_2.CFG") + ":x",
        std::string("/nonexistent/ORRY1_2.CFG")}) {
    EXPECT_THROW(load_preset(wiring), FatalError) << wiring;
  }
}

TEST(ViewForPreset, RowsWithRoomAndAThirdOfASpacingResolution) {
  const ViewSettings v = view_for_preset(load_preset(example("ORRY1_2.CFG") + ":6"));
  EXPECT_DOUBLE_EQ(v.centre_hz, 900);
  // Adding the FSK band would make the 400 Hz view 1400 Hz wide, more than the 1200 Hz that three
  // times the row band allows.
  EXPECT_DOUBLE_EQ(v.span_hz, 240 + 4 * 40);  // the FSK band, 1000 Hz up, is too far to join
  EXPECT_DOUBLE_EQ(v.resolution_hz, 40.0 / 3);
  EXPECT_DOUBLE_EQ(v.columns_per_second, 40);
  EXPECT_DOUBLE_EQ(v.hop_seconds(), 1.0 / 160);
  // 40 Hz times a pixel of 1/40 s is 1, the lowest product that still counts as resolvable.
  EXPECT_TRUE(v.rows_resolvable());
}

TEST(ViewForPreset, NearFskBandJoinsTheView) {
  Preset p;
  for (int row = 1; row <= 7; ++row)
    p.row_hz[static_cast<std::size_t>(row - 1)] = 800 + 50 * (row - 4);
  p.fsk_offset_hz = 100;
  p.pixel_rate = 10;
  const ViewSettings v = view_for_preset(p);
  // Rows run from 650 to 950 Hz and two spacings of room make that 550 to 1050. Joining the FSK
  // band adds 100 Hz at the top, and 600 Hz is well within three times 500.
  EXPECT_DOUBLE_EQ(v.low_hz(), 550);
  EXPECT_DOUBLE_EQ(v.high_hz(), 1150);
}

TEST(ViewForPreset, WarnsWhereRowsCannotBeResolved) {
  // hellser option 2: 15 pixels per second on 10 Hz rows.
  const ViewSettings v = view_for_preset(load_preset(example("ORRY1_5.CFG") + ":2"));
  // 10 Hz times 1/15 s is about 0.67, below the limit of 1.
  EXPECT_FALSE(v.rows_resolvable());
  const ViewSettings w = view_for_preset(load_preset(example("ORRY1_5.CFG") + ":6"));
  EXPECT_TRUE(w.rows_resolvable());
}

}  // namespace
}  // namespace hell::rx
