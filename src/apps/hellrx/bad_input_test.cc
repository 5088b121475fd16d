// hellrx --png given what it cannot use: a clear message and exit status 1,
// and no picture.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/e2e/command.h"
#include "testing/e2e/e2e_support.h"
#include "testing/e2e/temp_dir.h"

namespace hell {
namespace {

// Writes a mono 16-bit PCM recording of silence. It has to return void, because a gtest ASSERT_
// macro leaves the function with a bare return. With one channel a frame is one sample, so 8000
// samples at 8000 Hz last one second and 0 samples give a valid header with no sound.
void write_wav(const std::filesystem::path& path, int rate, std::size_t samples) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  std::vector<float> silence(samples, 0.0f);
  sf_writef_float(file, silence.data(), static_cast<sf_count_t>(samples));
  sf_close(file);
}

struct BadInput {
  const char* name;
  std::vector<std::string> args;  // after hellrx; "DIR/" stands for the run's directory
  const char* message;            // a part of what stderr must say
};

class HellrxBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(HellrxBadInput, SaysWhatIsWrongAndExitsWithOne) {
  e2e::TempDir dir;
  dir.write("text.wav", "this is no sound file\n");
  write_wav(dir / "empty.wav", 48000, 0);
  write_wav(dir / "slow.wav", 1000, 1000);
  write_wav(dir / "good.wav", 8000, 8000);
  std::filesystem::copy_file(e2e::source_dir() / "examples" / "ORRY1_2.CFG", dir / "ORRY1_2.CFG");
  std::vector<std::string> argv = {e2e::built_program("hellrx")};
  for (std::string arg : GetParam().args) {
    // A leading "DIR/" is swapped for this run's own directory: substr(4) turns "DIR/none.wav"
    // into "none.wav" below dir. An option suffix such as ":9" stays on the name, and
    // "/nonexistent/out.png" passes through unchanged.
    if (arg.rfind("DIR/", 0) == 0) arg = (dir / arg.substr(4)).string();
    argv.push_back(arg);
  }
  const e2e::CommandResult run = e2e::run_command(argv);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find(GetParam().message), std::string::npos) << run.output;
  // rfind with position 0 matches at the very start or not at all, so nothing may be printed ahead
  // of the program's own message.
  EXPECT_EQ(run.output.rfind("hellrx: ", 0), 0u) << run.output;
  EXPECT_FALSE(std::filesystem::exists(dir / "out.png"));
}

// The name of a case becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, HellrxBadInput,
    ::testing::Values(
        BadInput{
            "MissingFile", {"--wav", "DIR/none.wav", "--png", "DIR/out.png"}, "File not found"},
        BadInput{"NotAWav", {"--wav", "DIR/text.wav", "--png", "DIR/out.png"}, "not a sound file"},
        BadInput{
            "NoSamples", {"--wav", "DIR/empty.wav", "--png", "DIR/out.png"}, "holds no samples"},
        BadInput{"OneKilohertz", {"--wav", "DIR/slow.wav", "--png", "DIR/out.png"}, "1000 Hz"},
        BadInput{"UnknownPresetOption",
                 {"--wav", "DIR/good.wav", "--png", "DIR/out.png", "--preset", "DIR/ORRY1_2.CFG:9"},
                 "no option 9"},
        BadInput{"MissingPreset",
                 {"--wav", "DIR/good.wav", "--png", "DIR/out.png", "--preset", "DIR/ORRY1_9.CFG"},
                 "File not found"},
        BadInput{"UnwritablePicture",
                 {"--wav", "DIR/good.wav", "--png", "/nonexistent/out.png"},
                 "cannot write the picture"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hell
