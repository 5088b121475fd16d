#include "rx/wav_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/audio/wav_output.h"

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

}  // namespace
}  // namespace hell::rx
