// The station's loop closed: each program sends a known text into a WAV
// file, hellrx --png renders it, and the picture is read back to text; then
// the same recording, cut to a fixed lead before its first sound, with white
// noise at 0 dB and -10 dB SNR in 2.5 kHz (key-down power).
#include "testing/closed_loop.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "testing/e2e/e2e_support.h"
#include "testing/e2e/temp_dir.h"
#include "testing/waterfall_reader.h"

namespace hell::testing {
namespace {

// Capitals, digits, descenders and a space or two.
const std::string kText = "CQ CQ DE TEST 73 gjpqy";
// Idle line before the first sound and after the last in the noisy files,
// about as much as a recording holds (0.05 to 0.1 s before, 0.8 to 1.2 s
// after): noise alone there can read as characters too.
constexpr double kLeadSeconds = 0.1;
constexpr double kTailSeconds = 0.8;

class ClosedLoop : public ::testing::TestWithParam<Station> {
 protected:
  void SetUp() override { HELL_E2E_REQUIRE_TMUX(); }
  e2e::TempDir dir_;
};

TEST_P(ClosedLoop, TextReadBackOffThePicture) {
  const Station station = GetParam();
  const Recording recording = record_text_whole(dir_.path(), station, kText);
  ASSERT_FALSE(recording.ran_dry) << "the sound ran dry in every attempt: the machine is too busy";
  const Reading clean =
      render_and_read(recording.wav.parent_path(), station, recording.wav, dir_ / "clean.png");
  ASSERT_EQ(clean.status, 0) << clean.output;
  EXPECT_EQ(recovered(station, kText, clean.text), 1.0) << "read \"" << clean.text << "\"";

  // Where the text starts in the recording depends on how long the typing
  // took; cut to a fixed lead, the noise of a seed falls on the same samples
  // of the signal (and hellrx's columns on the same pixels) in every run.
  const std::filesystem::path wav = dir_ / "aligned.wav";
  cut_to_sound(recording.wav, wav, kLeadSeconds, kTailSeconds);

  add_noise(wav, dir_ / "0dB.wav", 0, 1);
  const Reading zero =
      render_and_read(recording.wav.parent_path(), station, dir_ / "0dB.wav", dir_ / "0dB.png");
  ASSERT_EQ(zero.status, 0) << zero.output;
  const double at_0 = recovered(station, kText, zero.text);
  RecordProperty("recovered_at_0_dB", std::to_string(at_0));
  std::cout << station.name() << " at 0 dB: " << at_0 << " \"" << zero.text << "\"\n";
  EXPECT_GE(at_0, 0.95) << "read \"" << zero.text << "\" at 0 dB";

  add_noise(wav, dir_ / "-10dB.wav", -10, 2);
  const Reading weak =
      render_and_read(recording.wav.parent_path(), station, dir_ / "-10dB.wav", dir_ / "-10dB.png");
  ASSERT_EQ(weak.status, 0) << weak.output;
  const double at_minus_10 = recovered(station, kText, weak.text);
  RecordProperty("recovered_at_minus_10_dB", std::to_string(at_minus_10));
  std::cout << station.name() << " at -10 dB: " << at_minus_10 << " \"" << weak.text << "\"\n";
}

INSTANTIATE_TEST_SUITE_P(EveryExampleOption, ClosedLoop, ::testing::ValuesIn(all_stations()),
                         [](const auto& info) { return info.param.name(); });

// A receiver tuned off the sender: the recording moved by `shift_hz` reads
// back whole from the picture, upright and leaning, in strips of a few
// seconds; hellrx finds the band itself (within half a row of the shift).
struct OffCentre {
  Station station;
  double shift_hz;
  const char* name;
};

class OffCentreLoop : public ::testing::TestWithParam<OffCentre> {
 protected:
  void SetUp() override { HELL_E2E_REQUIRE_TMUX(); }
  e2e::TempDir dir_;
};

TEST_P(OffCentreLoop, ReadBackUprightAndLeaning) {
  const OffCentre c = GetParam();
  const Recording recording = record_text_whole(dir_.path(), c.station, kText);
  ASSERT_FALSE(recording.ran_dry) << "the sound ran dry in every attempt: the machine is too busy";
  const std::filesystem::path wav = dir_ / "off.wav";
  shift_frequency(recording.wav, wav, c.shift_hz);
  struct Way {
    std::vector<std::string> options;
    const char* name;
  };
  for (const Way& way : {Way{{}, "upright"}, Way{{"--no-deslant"}, "leaning"},
                         Way{{"--strip-seconds", "3"}, "upright in strips"}}) {
    SCOPED_TRACE(way.name);
    const std::filesystem::path png = dir_ / (std::string(way.name) + ".png");
    const Reading r =
        render_and_read(recording.wav.parent_path(), c.station, wav, png, way.options, c.shift_hz);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(recovered(c.station, kText, r.text), 1.0) << "read \"" << r.text << "\"";
    const PngPicture picture = read_png(png.string());
    ASSERT_EQ(picture.text.count("Offset"), 1u);
    EXPECT_NEAR(std::stod(picture.text.at("Offset")), c.shift_hz, 6);
    EXPECT_EQ(picture.text.count("Deslant"),
              way.options.empty() || way.options[0] != "--no-deslant" ? 1u : 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OffCentreLoop,
    ::testing::Values(OffCentre{{rx::Transmitter::kSerial, 3}, 150, "hellser_option_3_150_up"},
                      OffCentre{{rx::Transmitter::kSpeaker, 3}, -150, "hellspk_option_3_150_down"},
                      OffCentre{{rx::Transmitter::kSerial, 1}, 37, "hellser_option_1_37_up"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hell::testing
