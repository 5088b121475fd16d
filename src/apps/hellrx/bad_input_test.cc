// hellrx --png given what it cannot use: a clear message, exit status 1 (2
// for a wrong command line), no picture, and the recording as it was.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/e2e/command.h"
#include "testing/e2e/e2e_support.h"
#include "testing/e2e/temp_dir.h"

namespace hell {
namespace {

// Runs hellrx on recordings, presets and picture paths that it must refuse, and on one damaged
// recording that it must still render. Each refusal case gets a fresh directory with the full set
// of input files, turns its arguments into real paths, and then checks the status, the message and
// the files left behind. write_wav supplies the recordings as silent mono 16-bit files, and a
// count of 0 gives a file with a header but no samples. Its ASSERT leaves only write_wav itself,
// so the calling test carries on after a failed open. The file is closed before it returns, so
// callers can measure or copy it at once.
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

// One refused command line. `status` stays 1 unless the command line itself is at fault; those
// cases set 2.
struct BadInput {
  const char* name;
  std::vector<std::string> args;  // after hellrx; "DIR/" stands for the run's directory
  const char* message;            // a part of what stderr must say
  int status = 1;
};

class HellrxBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(HellrxBadInput, SaysWhatIsWrongAndExitsWithOne) {
  e2e::TempDir dir;
  dir.write("text.wav", "this is no sound file\n");
  write_wav(dir / "empty.wav", 48000, 0);
  write_wav(dir / "slow.wav", 1000, 1000);
  // One second at 8000 Hz. Half that rate is the 4000 Hz that the message for the centre of 5000
  // has to name.
  write_wav(dir / "good.wav", 8000, 8000);
  // Taken before the run, so that the check at the end can tell whether a refused command changed
  // the length of the recording.
  const auto good_size = std::filesystem::file_size(dir / "good.wav");
  // Opening a FIFO normally blocks until the other end is opened, and nobody opens it here. hellrx
  // has to see what kind of file it is and refuse, or the run would hang.
  ASSERT_EQ(mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  std::filesystem::copy_file(e2e::source_dir() / "examples" / "ORRY1_2.CFG", dir / "ORRY1_2.CFG");
  // hellser refuses a shift setting of 300: no tone set answers it.
  std::string serial = *e2e::read_file(e2e::source_dir() / "examples" / "ORRY1_5.CFG");
  // The example file must contain "10,1": if find came back with npos, replace would throw
  // std::out_of_range.
  serial.replace(serial.find("10,1"), 4, "10,300");
  dir.write("ORRY1_5.CFG", serial);
  std::vector<std::string> argv = {e2e::built_program("hellrx")};
  // The argument is copied because it may be rewritten. Only a leading "DIR/" is replaced, so
  // /nonexistent/out.png passes unchanged, and the ":9" after a preset's file name stays in place.
  for (std::string arg : GetParam().args) {
    if (arg.rfind("DIR/", 0) == 0) arg = (dir / arg.substr(4)).string();
    argv.push_back(arg);
  }
  const e2e::CommandResult run = e2e::run_command(argv);
  EXPECT_EQ(run.status, GetParam().status) << run.output;
  EXPECT_NE(run.output.find(GetParam().message), std::string::npos) << run.output;
  // The output must start with the program's name, so nothing may be printed ahead of the message.
  EXPECT_EQ(run.output.rfind("hellrx: ", 0), 0u) << run.output;
  EXPECT_FALSE(std::filesystem::exists(dir / "out.png"));
  EXPECT_EQ(std::filesystem::file_size(dir / "good.wav"), good_size);
}

// The recording is named as the picture in two ways. The same spelling is a wrong command line,
// status 2; "DIR/./good.wav" is another spelling of the same file and gives status 1 with a
// message of its own.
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
                 "must be 1 to 6",
                 2},
        BadInput{"PresetItsProgramRefuses",
                 {"--wav", "DIR/good.wav", "--png", "DIR/out.png", "--preset", "DIR/ORRY1_5.CFG:1"},
                 "from 0 to 255"},
        BadInput{"CentreAboveTheBand",
                 {"--wav", "DIR/good.wav", "--png", "DIR/out.png", "--centre", "5000"},
                 "below 4000 Hz",
                 2},
        BadInput{"PictureOverTheRecording",
                 {"--wav", "DIR/good.wav", "--png", "DIR/good.wav"},
                 "would replace the recording",
                 2},
        BadInput{"PictureOverTheRecordingByAnotherName",
                 {"--wav", "DIR/good.wav", "--png", "DIR/./good.wav"},
                 "is the recording itself"},
        BadInput{"RecordingIsAFifo",
                 {"--wav", "DIR/pipe.wav", "--png", "DIR/out.png"},
                 "not a regular file"},
        BadInput{"PictureIsAFifo",
                 {"--wav", "DIR/good.wav", "--png", "DIR/pipe.png"},
                 "not a regular file"},
        BadInput{"AutosaveIntoAMissingFolder",
                 {"--wav", "DIR/good.wav", "--autosave", "DIR/none"},
                 "--autosave"},
        BadInput{"MissingPreset",
                 {"--wav", "DIR/good.wav", "--png", "DIR/out.png", "--preset", "DIR/ORRY1_9.CFG"},
                 "File not found"},
        BadInput{"UnwritablePicture",
                 {"--wav", "DIR/good.wav", "--png", "/nonexistent/out.png"},
                 "cannot write the picture"}),
    [](const auto& info) { return std::string(info.param.name); });

// A recording whose data ends before its header says (a copy cut short, a
// disk that filled): the picture of what there is, and a warning that says so.
TEST(HellrxCutShort, PictureOfWhatThereIsAndAWarning) {
  e2e::TempDir dir;
  // Ten seconds at 8000 Hz, or 160000 bytes of sample data. Cutting the file in half keeps the
  // header at its front, which still announces all of them.
  write_wav(dir / "whole.wav", 8000, 80000);
  std::string bytes = *e2e::read_file(dir / "whole.wav");
  bytes.resize(bytes.size() / 2);
  dir.write("cut.wav", bytes);
  const e2e::CommandResult cut =
      e2e::run_command({e2e::built_program("hellrx"), "--wav", (dir / "cut.wav").string(), "--png",
                        (dir / "cut.png").string()});
  EXPECT_EQ(cut.status, 0) << cut.output;
  EXPECT_NE(cut.output.find("cut short"), std::string::npos) << cut.output;
  EXPECT_TRUE(std::filesystem::exists(dir / "cut.png"));
  // The uncut recording is the control: it must give no output at all, which ties the warning
  // above to the cut and not to the silence in the file.
  const e2e::CommandResult whole =
      e2e::run_command({e2e::built_program("hellrx"), "--wav", (dir / "whole.wav").string(),
                        "--png", (dir / "whole.png").string()});
  EXPECT_EQ(whole.status, 0) << whole.output;
  EXPECT_EQ(whole.output, "");
}

}  // namespace
}  // namespace hell
