// The cut that puts a recording's first sound at a fixed lead, so that noise
// from one seed falls on the same samples of the signal in every run.
#include "testing/closed_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "testing/e2e/temp_dir.h"

namespace hell::testing {
namespace {

constexpr int kRate = 8000;  // Hz
constexpr double kPi = 3.14159265358979323846;

void write(const std::filesystem::path& path, const std::vector<float>& samples) {
  write_wav(path, {kRate, samples});
}

std::vector<float> read(const std::filesystem::path& path) { return read_wav(path).data; }

// `before` samples of an idle line humming at `hum` peak (the sound of
// hellser's silence string), then 0.3 s of a 1 kHz tone at 0.5 peak with a
// 0.1 s pause in it, then `after` samples of the same hum.
std::vector<float> recording(int before, int after, float hum) {
  std::vector<float> s;
  auto idle = [&](int n) {
    for (int i = 0; i < n; ++i)
      s.push_back(hum * static_cast<float>(std::sin(2 * kPi * (i % 7) / 7.0)));
  };
  // Rising over its first 100 samples, as hellser's first bytes do.
  auto tone = [&](int n) {
    for (int i = 0; i < n; ++i) {
      const double rise = std::min(1.0, i / 100.0);
      s.push_back(0.5f * static_cast<float>(rise * std::sin(2 * kPi * (i % 8) / 8.0)));
    }
  };
  idle(before);
  tone(kRate / 10);
  idle(kRate / 10);
  tone(kRate / 5);
  idle(after);
  return s;
}

TEST(CutToSound, FindsTheFirstAndLastSampleOfTheSignalAboveTheIdleLine) {
  e2e::TempDir dir;
  write(dir / "in.wav", recording(1234, 500, 0.02f));
  const SoundSpan span = find_sound(dir / "in.wav");
  EXPECT_EQ(span.rate, kRate);
  // Above 0.0625 first at the tone's sample 14: 0.5 x 0.14 x 1 (sample 13 is
  // 0.5 x 0.13 x 0.71).
  EXPECT_EQ(span.first, 1234 + 14);
  // The tone's last sample, -0.35, passes too.
  EXPECT_EQ(span.last, 1234 + 4 * kRate / 10 - 1);
}

TEST(CutToSound, PutsTheSignalAtTheSameSampleWhereverTheRecordingHadIt) {
  e2e::TempDir dir;
  // 1400 samples later, the hum in the same phase.
  write(dir / "early.wav", recording(1000, 900, 0.02f));
  write(dir / "late.wav", recording(2400, 4000, 0.02f));
  cut_to_sound(dir / "early.wav", dir / "early_cut.wav", 0.1, 0.05);
  cut_to_sound(dir / "late.wav", dir / "late_cut.wav", 0.1, 0.05);
  const std::vector<float> early = read(dir / "early_cut.wav");
  const std::vector<float> late = read(dir / "late_cut.wav");
  EXPECT_EQ(early, late);
  EXPECT_EQ(find_sound(dir / "late_cut.wav").first, kRate / 10);
  const SoundSpan span = find_sound(dir / "late.wav");
  EXPECT_EQ(static_cast<std::int64_t>(late.size()),
            kRate / 10 + (span.last - span.first + 1) + kRate / 20);
}

TEST(CutToSound, FillsALeadTheRecordingDoesNotHoldWithSilence) {
  e2e::TempDir dir;
  write(dir / "in.wav", recording(10, 10, 0.0f));
  cut_to_sound(dir / "in.wav", dir / "cut.wav", 0.1, 0.05);
  const std::vector<float> cut = read(dir / "cut.wav");
  const std::vector<float> in = read(dir / "in.wav");
  const SoundSpan span = find_sound(dir / "in.wav");
  ASSERT_EQ(cut.size(),
            static_cast<std::size_t>(kRate / 10 + (span.last - span.first + 1) + kRate / 20));
  // The recording from 0.1 s before its first sound on, zeros before it and
  // after it.
  const std::size_t start = static_cast<std::size_t>(kRate / 10 - span.first);
  for (std::size_t i = 0; i < cut.size(); ++i) {
    const bool inside = i >= start && i - start < in.size();
    ASSERT_EQ(cut[i], inside ? in[i - start] : 0.0f) << i;
  }
}

TEST(CutToSound, FindsNothingInAnIdleLine) {
  e2e::TempDir dir;
  write(dir / "in.wav", std::vector<float>(kRate, 0.0f));
  EXPECT_THROW(find_sound(dir / "in.wav"), std::runtime_error);
}

}  // namespace
}  // namespace hell::testing
