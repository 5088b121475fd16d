#include "rx/wav_reader.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/program_end.h"
#include "platform/audio/wav_output.h"
#include "testing/e2e/temp_dir.h"

namespace hell::rx {
namespace {

// A recording longer than a plain WAV holds goes on as RF64; on a limit of a
// few hundred bytes, hellrx reads both kinds to the last frame.
TEST(WavReader, ReadsEveryFrameOfAPlainWavAndOfOneThatWentOnAsRf64) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("hellrx_wav_reader_" + std::to_string(::getpid()) + ".wav"))
                               .string();
  struct Case {
    std::uint64_t limit;  // bytes
    const char* tag;
  };
  for (const Case c : {Case{600, "RF64"}, Case{kPlainWavLimit, "RIFF"}}) {
    SCOPED_TRACE(c.tag);
    std::vector<float> sound(3000);
    for (std::size_t i = 0; i < sound.size(); ++i)
      sound[i] = static_cast<float>(i % 100) / 128 - 0.25f;
    {
      SndfileWriter writer(path, 11025, WavEncoding::kPcm16, c.limit);
      for (std::size_t at = 0; at < sound.size(); at += 500)
        ASSERT_EQ(writer.write(sound.data() + at, 500), 500u);
      ASSERT_TRUE(writer.close());
    }
    std::string tag(4, '\0');
    std::ifstream(path, std::ios::binary).read(tag.data(), 4);
    EXPECT_EQ(tag, c.tag);
    WavReader reader(path);
    EXPECT_EQ(reader.sample_rate(), 11025);
    EXPECT_EQ(reader.frames(), 3000);
    std::vector<float> got(4000);
    ASSERT_EQ(reader.read(got.data(), got.size()), 3000u);
    for (std::size_t i = 0; i < sound.size(); ++i) ASSERT_NEAR(got[i], sound[i], 1.0 / 32768) << i;
    EXPECT_EQ(reader.read(got.data(), got.size()), 0u);
  }
  std::filesystem::remove(path);
}

void write_frames(const std::filesystem::path& path, int rate, int channels,
                  const std::vector<float>& interleaved) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  sf_writef_float(file, interleaved.data(),
                  static_cast<sf_count_t>(interleaved.size() / static_cast<std::size_t>(channels)));
  sf_close(file);
}

// A stereo recording is its left channel, frame by frame: not the two
// channels interleaved, not their mean.
TEST(WavReader, StereoIsItsLeftChannel) {
  e2e::TempDir dir;
  std::vector<float> frames;
  for (int i = 0; i < 1000; ++i) {
    frames.push_back(static_cast<float>(i) / 1000);  // left
    frames.push_back(-0.5f);                         // right
  }
  write_frames(dir / "stereo.wav", 8000, 2, frames);
  WavReader reader((dir / "stereo.wav").string());
  EXPECT_EQ(reader.channels(), 2);
  EXPECT_EQ(reader.frames(), 1000);
  std::vector<float> got(1200);
  ASSERT_EQ(reader.read(got.data(), got.size()), 1000u);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_FLOAT_EQ(got[static_cast<std::size_t>(i)], static_cast<float>(i) / 1000) << i;
  }
}

// The lowest rate that holds the band is taken; one below it is refused.
TEST(WavReader, LowestRateIsTakenOneBelowIsNot) {
  e2e::TempDir dir;
  const std::vector<float> frames(100, 0.25f);
  write_frames(dir / "lowest.wav", kLowestInputRate, 1, frames);
  write_frames(dir / "below.wav", kLowestInputRate - 1, 1, frames);
  EXPECT_EQ(WavReader((dir / "lowest.wav").string()).sample_rate(), kLowestInputRate);
  EXPECT_THROW(WavReader((dir / "below.wav").string()), FatalError);
}

}  // namespace
}  // namespace hell::rx
