// A character sent by hellser through the simulated interface, rendered as
// the line's sound and measured.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <span>
#include <vector>

#include "core/sequencer.h"
#include "platform/serial/uart8250.h"
#include "serial/coupling_capacitor.h"
#include "serial/sound_serial_line.h"
#include "testing/manual_audio_output.h"
#include "testing/serial_test_rig.h"
#include "testing/signal_measure.h"

namespace hell {
namespace {

constexpr double kRate = 48000;
constexpr double kPerByte = kRate / kLineByteRate;  // samples

double tone_of_row(int row) { return 4 * kLineByteRate / (88 - 4 * (row - 1)); }  // tone set 3

// The coupling capacitor's group delay at `hz`, output samples: being
// minimum-phase it delays a lower tone a little more than a higher one.
double blocker_delay(double hz) {
  const std::vector<std::int64_t> taps = CouplingCapacitor::taps();
  constexpr double kMidRate = 9600;
  const auto phase = [&](double f) {
    std::complex<double> sum = 0;
    for (std::size_t k = 0; k < taps.size(); ++k)
      sum += static_cast<double>(taps[k]) *
             std::polar(1.0, -2 * std::numbers::pi * f / kMidRate * static_cast<double>(k));
    return std::arg(sum);
  };
  const double d = 0.5;  // Hz
  const double radians = std::remainder(phase(hz + d) - phase(hz - d), 2 * std::numbers::pi);
  return -radians / (2 * std::numbers::pi * 2 * d) * kRate;
}

class SerialAudio : public ::testing::Test {
 protected:
  SerialAudio() {
    rig.make_host = [this](const DeviceString&) {
      auto out = std::make_unique<ManualAudioOutput>(static_cast<int>(kRate));
      output = out.get();
      auto host = std::make_unique<SoundSerialLine>(std::move(out), [](double) {});
      line = host.get();
      return host;
    };
  }

  // Sends `code` at `speed` with tone set 3 and renders it all.
  std::span<const float> send(int code, float speed) {
    rig.start(speed, 3);
    rig.p().state.glyphs.load(kSerialGlyphData);
    send_character(rig.p(), code);
    rig.driver.drain();
    output->render_more(static_cast<std::size_t>(0.1 * kRate));
    delay = line->source().delay_seconds() * kRate;
    return output->samples;
  }

  // Where the tone at `f` Hz, steady around `middle`, starts and ends within
  // [from, to): its presence, under a window of 8 periods, crossing one half.
  std::vector<double> edges(std::span<const float> x, double f, double from, double to,
                            double middle) {
    const auto a = static_cast<std::size_t>(from);
    const auto b = static_cast<std::size_t>(to);
    const auto window = static_cast<std::size_t>(std::lround(8 * kRate / f));
    std::vector<double> found = level_crossings(
        tone_presence(x.subspan(a, b - a), kRate, f, window, static_cast<std::size_t>(middle) - a),
        0.5);
    for (double& at : found) at += static_cast<double>(a);
    return found;
  }

  SerialRig rig;
  ManualAudioOutput* output = nullptr;
  SoundSerialLine* line = nullptr;
  double delay = 0;  // samples from a byte on the line to its sound
};

TEST_F(SerialAudio, EveryPixelOfACharacterAtItsToneAndLength) {
  // L at speed 10: printed pixels 20 ticks, blank and gap pixels 6 ticks of
  // 80 bytes. Column 1 is B B P3 P4 P5 P6 P7 (five rows back to back),
  // columns 2 to 4 are B B P3 B B B B, then the gap column.
  const std::span<const float> x = send('L', 10);
  constexpr long kBlank = 480;
  auto printed_bytes = [](int row) { return 20L * (88 - 4 * (row - 1)); };
  auto sample_at = [&](long bytes) { return static_cast<double>(bytes) * kPerByte + delay; };
  struct Run {
    long bytes_before;
    std::vector<int> rows;
  };
  std::vector<Run> runs = {{2 * kBlank, {3, 4, 5, 6, 7}}};
  long offset = 2 * kBlank + 20L * (80 + 76 + 72 + 68 + 64);
  for (int column = 2; column <= 4; ++column) {
    offset += 2 * kBlank;
    runs.push_back({offset, {3}});
    offset += printed_bytes(3) + 4 * kBlank;
  }
  ASSERT_EQ(offset + 7 * kBlank, static_cast<long>(rig.driver.bytes_written()));

  for (const Run& run : runs) {
    SCOPED_TRACE("pixels after byte " + std::to_string(run.bytes_before));
    // A run between blanks starts and ends exactly its byte count apart.
    long bytes = run.bytes_before;
    std::vector<double> expected = {sample_at(bytes)};
    for (int row : run.rows) expected.push_back(sample_at(bytes += printed_bytes(row)));
    const int first = run.rows.front(), last = run.rows.back();
    const double head = expected[1] - expected[0], tail = expected.back() - expected.end()[-2];
    const std::vector<double> onset = edges(x, tone_of_row(first), expected[0] - head / 2,
                                            expected[0] + head / 2, expected[0] + head / 2);
    const std::vector<double> end = edges(x, tone_of_row(last), expected.back() - tail / 2,
                                          expected.back() + tail / 2, expected.back() - tail / 2);
    ASSERT_EQ(onset.size(), 1u);
    ASSERT_EQ(end.size(), 1u);
    EXPECT_NEAR(end[0] - onset[0],
                expected.back() - expected.front() + blocker_delay(tone_of_row(last)) -
                    blocker_delay(tone_of_row(first)),
                1.0);
    EXPECT_NEAR(onset[0], expected[0], kRate / tone_of_row(first));  // the filters' delay
    for (std::size_t i = 0; i < run.rows.size(); ++i) {
      const int row = run.rows[i];
      SCOPED_TRACE("row " + std::to_string(row));
      const double f = tone_of_row(row);
      const double length = expected[i + 1] - expected[i];
      const auto from = static_cast<std::size_t>(expected[i] + length * 0.2);
      EXPECT_NEAR(measure_frequency(x.subspan(from, static_cast<std::size_t>(length * 0.6)), kRate,
                                    500, 2000),
                  f, 1.0);
      if (i + 1 < run.rows.size()) {
        // A change of row, phase-continuous, where its bytes say.
        EXPECT_NEAR(locate_frequency_change(x, kRate, f, tone_of_row(run.rows[i + 1]),
                                            expected[i + 1], 60, 1000),
                    expected[i + 1], kRate / f);
      }
    }
  }
  // Nothing above 4 kHz within 40 dB of the tones, and no DC.
  EXPECT_LT(strongest_above_db(x, kRate, 4000), -40);
  EXPECT_LT(std::abs(mean_level(x)), 1e-3);
}

}  // namespace
}  // namespace hell
