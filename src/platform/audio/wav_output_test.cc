#include "platform/audio/wav_output.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/program_end.h"
#include "platform/os/wake_fd.h"
#include "testing/failing_writer.h"
#include "testing/signal_measure.h"

namespace hell {
namespace {

// A phase-accumulating sine; remembers what it rendered.
class SineSource : public SampleSource {
 public:
  SineSource(double frequency, int rate) : step_(2 * std::numbers::pi * frequency / rate) {}
  void render(float* out, std::size_t n) override {
    for (std::size_t i = 0; i < n; ++i) {
      out[i] = static_cast<float>(0.5 * std::sin(phase_));
      phase_ += step_;
      rendered.push_back(out[i]);
    }
  }
  std::vector<float> rendered;

 private:
  double step_;
  double phase_ = 0;
};

struct WavFile {
  SF_INFO info{};
  std::vector<float> samples;
};

WavFile read_wav(const std::string& path) {
  WavFile w;
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &w.info);
  if (!f) {
    ADD_FAILURE() << "cannot read " << path << ": " << sf_strerror(nullptr);
    return w;
  }
  w.samples.resize(static_cast<std::size_t>(w.info.frames * w.info.channels));
  const sf_count_t got = sf_readf_float(f, w.samples.data(), w.info.frames);
  EXPECT_EQ(got, w.info.frames);
  sf_close(f);
  return w;
}

// The first four bytes: "RIFF" for a plain WAV, "RF64" past its limit.
std::string riff_tag(const std::string& path) {
  std::string tag(4, '\0');
  std::ifstream(path, std::ios::binary).read(tag.data(), 4);
  return tag;
}

// The format tag of the file's fmt chunk (1 PCM, 3 float, 0xFFFE extensible);
// 0 when the file holds none.
int format_tag(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char riff[12];
  if (!in.read(riff, sizeof riff)) return 0;
  char head[8];
  while (in.read(head, sizeof head)) {
    std::uint32_t size = 0;
    std::memcpy(&size, head + 4, 4);
    if (std::string(head, 4) == "fmt ") {
      std::uint16_t tag = 0;
      in.read(reinterpret_cast<char*>(&tag), 2);
      return tag;
    }
    in.seekg(size + size % 2, std::ios::cur);
  }
  return 0;
}

class WavOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("wav_output_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string file(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

TEST_F(WavOutputTest, RendersTheSourceToA48kHzMonoFile) {
  struct Case {
    WavEncoding encoding;
    double tolerance;
    int format_tag;  // what the simplest readers (Python's wave) take
  };
  for (const Case c :
       {Case{WavEncoding::kPcm16, 1.0 / 32768, 1}, Case{WavEncoding::kFloat, 0.0, 3}}) {
    const std::string path = file("sine.wav");
    SineSource sine(1000, 48000);
    WavOptions options;
    options.paced = false;
    options.max_frames = 24000 + 17;  // not a whole number of blocks
    options.encoding = c.encoding;
    {
      WavOutput out(path, options);
      out.start(sine);
      out.wait_until_done();
      out.stop();
      out.check();
      EXPECT_EQ(out.frames_written(), 24017u);
    }
    const WavFile w = read_wav(path);
    EXPECT_EQ(w.info.samplerate, 48000);
    EXPECT_EQ(w.info.channels, 1);
    EXPECT_EQ(riff_tag(path), "RIFF") << "a plain WAV";
    EXPECT_EQ(format_tag(path), c.format_tag) << "not WAVE_FORMAT_EXTENSIBLE";
    ASSERT_EQ(w.samples.size(), 24017u);
    ASSERT_EQ(sine.rendered.size(), 24017u);
    double worst = 0;
    for (std::size_t i = 0; i < w.samples.size(); ++i)
      worst = std::max(worst, static_cast<double>(std::abs(w.samples[i] - sine.rendered[i])));
    EXPECT_LE(worst, c.tolerance);
    EXPECT_NEAR(measure_frequency(w.samples, 48000), 1000, 0.01);
  }
}

TEST_F(WavOutputTest, PacedOutputPullsInRealTimeAndSleepsBetweenBlocks) {
  SineSource sine(440, 48000);
  WavOptions options;
  options.max_frames = 9600;  // 0.2 s
  WavOutput out(file("paced.wav"), options);
  const auto wall_start = std::chrono::steady_clock::now();
  const std::clock_t cpu_start = std::clock();
  out.start(sine);
  // Half-way, about half has been pulled: the source drains at the real rate.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_LT(out.frames_written(), 9600u);
  out.wait_until_done();
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  const double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  EXPECT_GE(wall, 0.2 - 0.01 - 0.001);  // the last block is pulled at 0.19 s
  EXPECT_LT(cpu, 0.5 * wall);
  out.stop();
  EXPECT_EQ(read_wav(file("paced.wav")).samples.size(), 9600u);
}

// Time that passes only as the writer sleeps: each sleep ends at its
// deadline, or earlier at the first moment the source gets more (`more_at`).
class VirtualWavClock : public WavClock {
 public:
  TimePoint now() override { return now_; }
  bool sleep_until(TimePoint until, std::span<const int>) override {
    ++sleeps;
    for (TimePoint at : more_at) {
      if (at > now_ && at <= until) {
        now_ = at;
        return true;
      }
    }
    now_ = std::max(now_, until);
    return false;
  }
  void advance(std::chrono::nanoseconds by) { now_ += by; }
  TimePoint at(double seconds) const {
    return TimePoint() + std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::duration<double>(seconds));
  }

  std::vector<TimePoint> more_at;
  int sleeps = 0;

 private:
  TimePoint now_{};
};

// A source whose fifth block takes 60 ms to render, on the writer's clock:
// the machine was busy.
class StallingSource : public SampleSource {
 public:
  explicit StallingSource(VirtualWavClock& clock) : clock_(clock) {}
  void render(float* out, std::size_t n) override {
    if (calls.size() == 4) clock_.advance(std::chrono::milliseconds(60));
    calls.push_back(clock_.now());
    std::fill(out, out + n, 0.0f);
  }
  std::vector<WavClock::TimePoint> calls;

 private:
  VirtualWavClock& clock_;
};

TEST_F(WavOutputTest, ALateBlockSlipsTheTimelineInsteadOfABurst) {
  VirtualWavClock clock;
  StallingSource source(clock);
  WavOptions options;
  options.max_frames = 480 * 12;
  options.clock = &clock;
  WavOutput out(file("late.wav"), options);
  out.start(source);
  out.wait_until_done();
  out.stop();
  ASSERT_EQ(source.calls.size(), 12u);
  // After the stall the blocks come a block's time (10 ms) apart, not back to back.
  for (std::size_t i = 5; i < 12; ++i) {
    EXPECT_EQ(source.calls[i] - source.calls[i - 1], std::chrono::milliseconds(10)) << i;
  }
  EXPECT_NEAR(out.slip_seconds(), 0.060, 0.001);
}

// A stop by Ctrl+Z: the stall of the source above, the process stopped for
// it (the stop's time counted as core/termination.h counts it).
std::atomic<int64_t> g_test_stopped_ns{0};
int64_t test_stopped_ns() { return g_test_stopped_ns.load(); }

// The stall of the source above is the process stopped (`stop_at` 4), or a
// stop comes at `stop_at` that keeps the output on time (the stall then
// the machine's).
struct StoppedSource : StallingSource {
  StoppedSource(VirtualWavClock& clock, std::size_t stop_at)
      : StallingSource(clock), stop_at(stop_at) {}
  void render(float* out, std::size_t n) override {
    if (calls.size() == stop_at) g_test_stopped_ns += 60'000'000;
    StallingSource::render(out, n);
  }
  std::size_t stop_at;
};

TEST_F(WavOutputTest, ALateBlockThatAStopExplainsIsNoSlip) {
  for (const std::size_t stop_at : {4u, 2u}) {
    SCOPED_TRACE(stop_at);
    VirtualWavClock clock;
    StoppedSource source(clock, stop_at);
    WavOptions options;
    options.max_frames = 480 * 12;
    options.clock = &clock;
    options.stopped_ns = test_stopped_ns;
    WavOutput out(file("stopped.wav"), options);
    out.start(source);
    out.wait_until_done();
    out.stop();
    const bool explained = stop_at == 4;
    EXPECT_NEAR(out.slip_seconds(), explained ? 0 : 0.060, 0.001);
    EXPECT_NEAR(out.stopped_seconds(), explained ? 0.060 : 0, 0.001);
  }
}

// A feed on the virtual clock: silent until `sound_from`, then a level of
// 0.25 (keyed), starved over [stall_from, stall_to) as a feeder the machine
// holds up would leave it.
class ScriptedFeed : public SampleSource {
 public:
  ScriptedFeed(VirtualWavClock& clock, double sound_from, double stall_from = -1,
               double stall_to = -1)
      : clock_(clock),
        sound_from_(clock.at(sound_from)),
        stall_from_(clock.at(stall_from)),
        stall_to_(clock.at(stall_to)) {
    clock.more_at = {sound_from_, stall_to_};
  }
  // What a starved line gives: idle, 0.
  void render(float* out, std::size_t n) override {
    std::fill(out, out + n, flow(n) == Flow::kSound ? 0.25f : 0.0f);
    rendered += n;
  }
  Flow flow(std::size_t) override {
    const auto now = clock_.now();
    if (now < sound_from_) return Flow::kSilence;
    if (now >= stall_from_ && now < stall_to_) return Flow::kStarved;
    return Flow::kSound;
  }
  int more_fd() const override { return more_.fd(); }  // the clock stands in for it

  std::size_t rendered = 0;

 private:
  VirtualWavClock& clock_;
  WavClock::TimePoint sound_from_, stall_from_, stall_to_;
  WakeFd more_;
};

// Counts the writes on their way to the file.
class CountingWriter : public SampleFileWriter {
 public:
  explicit CountingWriter(const std::string& path) : file_(path, 48000, WavEncoding::kFloat) {}
  std::size_t write(const float* samples, std::size_t n) override {
    ++writes;
    largest = std::max(largest, n);
    return file_.write(samples, n);
  }
  std::string error() const override { return file_.error(); }
  bool close() override { return file_.close(); }

  int writes = 0;
  std::size_t largest = 0;

 private:
  SndfileWriter file_;
};

// Runs a paced output over `seconds` of the virtual clock; the file's samples.
struct LazyRun {
  std::vector<float> samples;
  int writes = 0;
  std::size_t largest_write = 0;
  double slip = 0;
};
LazyRun run_virtual_minute(const std::string& path, VirtualWavClock& clock, SampleSource& feed,
                           double seconds, double longest_silence = 0) {
  auto writer = std::make_unique<CountingWriter>(path);
  CountingWriter* counted = writer.get();
  WavOptions options;
  options.longest_silence_seconds = longest_silence;
  options.encoding = WavEncoding::kFloat;
  options.max_frames = static_cast<std::size_t>(seconds * 48000);
  options.clock = &clock;
  WavOutput out(path, std::move(writer), options);
  out.start(feed);
  out.wait_until_done();
  LazyRun run;
  run.writes = counted->writes;
  run.largest_write = counted->largest;
  run.slip = out.slip_seconds();
  out.stop();
  run.samples = read_wav(path).samples;
  return run;
}

TEST_F(WavOutputTest, AnIdleMinuteIsOneMinuteOfSilenceInFewWrites) {
  VirtualWavClock clock;
  ScriptedFeed feed(clock, 3600);
  const LazyRun run = run_virtual_minute(file("idle.wav"), clock, feed, 60);
  ASSERT_EQ(run.samples.size(), 60u * 48000) << "the file's timeline is real time";
  EXPECT_TRUE(std::all_of(run.samples.begin(), run.samples.end(), [](float x) { return x == 0; }));
  EXPECT_EQ(feed.rendered, 0u) << "silence is written, not rendered";
  EXPECT_LE(run.writes, 61) << "at most one write a second";
  EXPECT_GE(run.largest_write, 48000u);
  EXPECT_LE(clock.sleeps, 61);
  EXPECT_EQ(run.slip, 0);
}

TEST_F(WavOutputTest, SilenceEndsAtOnceWhenSoundResumes) {
  VirtualWavClock clock;
  ScriptedFeed feed(clock, 10.2525);  // between two lazy writes, and inside a block
  const LazyRun run = run_virtual_minute(file("resume.wav"), clock, feed, 12);
  ASSERT_EQ(run.samples.size(), 12u * 48000);
  const auto first =
      std::find_if(run.samples.begin(), run.samples.end(), [](float x) { return x != 0; }) -
      run.samples.begin();
  EXPECT_EQ(first, 492120) << "the sound starts at the moment it came, 10.2525 s";
  EXPECT_TRUE(std::all_of(run.samples.begin() + first, run.samples.end(),
                          [](float x) { return x == 0.25f; }));
  EXPECT_EQ(run.slip, 0);
}

// With a longest pause (hellspk's file when there is no sound device), ten
// idle seconds become one in the file, and the sound follows it at once.
TEST_F(WavOutputTest, ALongestPauseCutsTheIdleTimeOutOfTheFile) {
  for (const double sound_at : {10.2525, 0.5}) {
    SCOPED_TRACE(sound_at);
    VirtualWavClock clock;
    ScriptedFeed feed(clock, sound_at);
    const LazyRun run = run_virtual_minute(file("cut.wav"), clock, feed, 3, 1.0);
    ASSERT_EQ(run.samples.size(), 3u * 48000);
    const auto first =
        std::find_if(run.samples.begin(), run.samples.end(), [](float x) { return x != 0; }) -
        run.samples.begin();
    EXPECT_EQ(first, std::min<long>(48000, std::lround(sound_at * 48000)))
        << "a pause of at most 1 s";
    EXPECT_TRUE(std::all_of(run.samples.begin() + first, run.samples.end(),
                            [](float x) { return x == 0.25f; }));
    EXPECT_EQ(run.slip, 0) << "nothing was late";
  }
}

TEST_F(WavOutputTest, AKeyedMinuteWaitsOutAStalledFeederAndReportsTheSlip) {
  VirtualWavClock clock;
  ScriptedFeed feed(clock, 0, 20.0, 20.2);
  const LazyRun run = run_virtual_minute(file("keyed.wav"), clock, feed, 60);
  ASSERT_EQ(run.samples.size(), 60u * 48000);
  EXPECT_TRUE(std::all_of(run.samples.begin(), run.samples.end(), [](float x) {
    return x == 0.25f;
  })) << "no idle stretch in the recording";
  EXPECT_EQ(feed.rendered, 60u * 48000);
  EXPECT_NEAR(run.slip, 0.2, 0.0101) << "the stall, to within a block";
}

// Keyed 30 ms before the first samples come (a PTT lead, a CAT call): the
// file holds those 30 ms as silence, as a sound card plays them, and nothing
// has slipped; a stall after the sound began still slips.
TEST_F(WavOutputTest, AWaitForTheFirstSamplesOfATransmissionIsSilenceNotASlip) {
  VirtualWavClock clock;
  ScriptedFeed feed(clock, 5.0, 5.0, 5.03);
  const LazyRun run = run_virtual_minute(file("lead.wav"), clock, feed, 12);
  ASSERT_EQ(run.samples.size(), 12u * 48000) << "the file's timeline is real time";
  const auto first =
      std::find_if(run.samples.begin(), run.samples.end(), [](float x) { return x != 0; }) -
      run.samples.begin();
  EXPECT_NEAR(static_cast<double>(first), 5.03 * 48000, 480) << "within a block";
  EXPECT_TRUE(std::all_of(run.samples.begin() + first, run.samples.end(),
                          [](float x) { return x == 0.25f; }));
  EXPECT_EQ(run.slip, 0);
}

TEST_F(WavOutputTest, StopEndsAPacedOutputAndLeavesAValidFile) {
  SineSource sine(440, 48000);
  const std::string path = file("stopped.wav");
  WavOutput out(path, WavOptions{});
  out.start(sine);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  out.stop();
  out.stop();
  out.check();
  const std::size_t written = out.frames_written();
  EXPECT_GE(written, 480u);
  EXPECT_EQ(written % 480, 0u);
  EXPECT_EQ(read_wav(path).samples.size(), written);
  EXPECT_EQ(sine.rendered.size(), written);
}

TEST_F(WavOutputTest, DiskFullStopsTheOutputAndKeepsEverySampleBeforeIt) {
  struct Case {
    bool paced;
    std::uint64_t plain_limit;  // bytes
    const char* tag;
  };
  for (const Case c : {Case{false, kPlainWavLimit, "RIFF"}, Case{true, kPlainWavLimit, "RIFF"},
                       Case{false, 2000, "RF64"}}) {
    SCOPED_TRACE(c.tag);
    SCOPED_TRACE(c.paced);
    const std::string path = file("full.wav");
    SineSource sine(700, 48000);
    WavOptions options;
    options.paced = c.paced;
    options.max_frames = 48000;
    auto failing = wav_output_failing_after(path, 4000 + 123, options, c.plain_limit);
    WavOutput& out = *failing;
    out.start(sine);
    out.wait_until_done();
    try {
      out.check();
      ADD_FAILURE() << "no failure reported";
    } catch (const FatalError& e) {
      EXPECT_EQ(std::string(e.what()), "writing " + path +
                                           " failed: No space left on device; the sound up to "
                                           "here is kept");
    }
    EXPECT_EQ(out.frames_written(), 4123u);
    out.stop();
    EXPECT_THROW(out.check(), FatalError);  // still reported after stop
    EXPECT_EQ(riff_tag(path), c.tag);
    const WavFile w = read_wav(path);
    ASSERT_EQ(w.samples.size(), 4123u);
    for (std::size_t i = 0; i < w.samples.size(); ++i)
      ASSERT_NEAR(w.samples[i], sine.rendered[i], 1.0 / 32768) << i;
  }
}

// A real write that falls short in the RF64 part, here at a file size limit
// that cuts a frame in two: the file keeps every whole frame before it.
TEST_F(WavOutputTest, AFailedWritePastThePlainWavLimitKeepsEveryFrameBeforeIt) {
  const std::string path = file("limited.wav");
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);  // EFBIG instead of the signal
  std::vector<float> block(480);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(i) / 1024;
  std::size_t written = 0;
  std::string error;
  {
    SndfileWriter writer(path, 48000, WavEncoding::kPcm16, 1500);
    rlimit limit = old_limit;
    limit.rlim_cur = 4001;  // bytes: 112 of header, 1944 frames and half a frame
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    for (int k = 0; k < 10 && written % 480 == 0; ++k) written += writer.write(block.data(), 480);
    error = writer.error();
    EXPECT_TRUE(writer.close());
  }
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(written, 1944u);
  EXPECT_EQ(error, "File too large");
  EXPECT_EQ(riff_tag(path), "RF64");
  const WavFile w = read_wav(path);
  ASSERT_EQ(w.samples.size(), 1944u);
  for (std::size_t i = 0; i < w.samples.size(); ++i)
    ASSERT_NEAR(w.samples[i], block[i % 480], 1.0 / 32768) << i;
}

TEST_F(WavOutputTest, RefusesAFileItCannotCreate) {
  struct Case {
    std::string path, reason;
  };
  std::vector<Case> cases = {{file("no/such/dir/out.wav"), "No such file or directory"}};
  if (std::filesystem::exists("/dev/full"))
    cases.push_back({"/dev/full", "No space left on device"});
  for (const Case& c : cases) {
    try {
      WavOutput out(c.path);
      ADD_FAILURE() << "created " << c.path;
    } catch (const FatalError& e) {
      EXPECT_EQ(std::string(e.what()), "cannot create " + c.path + ": " + c.reason +
                                           "; choose a file in a directory you can write to");
    }
  }
}

// hellspk's fallback file: created by start(), so that a run that fails
// before leaves no file and an earlier one untouched.
TEST_F(WavOutputTest, CreateAtStartLeavesTheFileAloneUntilStarted) {
  const std::string path = file("fallback.wav");
  std::ofstream(path) << "earlier";
  WavOptions options;
  options.create_at_start = true;
  options.paced = false;
  options.max_frames = 480;
  { WavOutput unstarted(path, options); }
  std::ifstream earlier(path);
  std::string text;
  earlier >> text;
  EXPECT_EQ(text, "earlier") << "never started: untouched";
  WavOutput out(path, options);
  SineSource sine(440, 48000);
  out.start(sine);
  out.wait_until_done();
  out.stop();
  EXPECT_EQ(read_wav(path).samples.size(), 480u) << "written once started";
}

// A ramp from -1.25 to 1.25 every 1000 samples: past full scale at both ends.
class RampSource : public SampleSource {
 public:
  void render(float* out, std::size_t n) override {
    for (std::size_t i = 0; i < n; ++i, ++count_) {
      out[i] = -1.25f + 2.5f * static_cast<float>(count_ % 1000) / 999;
      rendered.push_back(out[i]);
    }
  }
  std::vector<float> rendered;

 private:
  std::size_t count_ = 0;
};

// A session past 4 GiB, on a limit of a few blocks: the write that would
// reach the limit and all after it go on as RF64, and the file holds every
// frame, both while it is still open (a killed program) and once closed.
TEST_F(WavOutputTest, AFilePastThePlainWavLimitGoesOnAsRf64WithEveryFrame) {
  constexpr std::size_t kHeader = 112;  // a plain WAV with room for RF64's sizes
  struct Case {
    const char* what;
    WavEncoding encoding;
    std::uint64_t limit;  // bytes
    const char* tag;
  };
  const Case cases[] = {
      {"16-bit, in the middle of a block", WavEncoding::kPcm16, kHeader + 2 * 1000, "RF64"},
      {"16-bit, exactly at three blocks", WavEncoding::kPcm16, kHeader + 2 * 1440, "RF64"},
      {"16-bit, from the first block", WavEncoding::kPcm16, 1, "RF64"},
      {"16-bit, never reached", WavEncoding::kPcm16, kHeader + 2 * 24017 + 1, "RIFF"},
      {"float, in the middle of a block", WavEncoding::kFloat, kHeader + 4 * 1000, "RF64"},
      {"float, never reached", WavEncoding::kFloat, kPlainWavLimit, "RIFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = file("long.wav");
    RampSource ramp;
    WavOptions options;
    options.paced = false;
    options.max_frames = 24017;  // not a whole number of blocks
    options.encoding = c.encoding;
    WavOutput out(path, std::make_unique<SndfileWriter>(path, 48000, c.encoding, c.limit), options);
    out.start(ramp);
    out.wait_until_done();
    out.check();
    for (const char* when : {"open", "closed"}) {
      SCOPED_TRACE(when);
      EXPECT_EQ(riff_tag(path), c.tag);
      const WavFile w = read_wav(path);
      EXPECT_EQ(w.info.samplerate, 48000);
      EXPECT_EQ(w.info.channels, 1);
      ASSERT_EQ(w.samples.size(), 24017u);
      const float top = c.encoding == WavEncoding::kFloat ? 2.0f : 32767.0f / 32768;
      const float bottom = c.encoding == WavEncoding::kFloat ? -2.0f : -1.0f;
      const float tolerance = c.encoding == WavEncoding::kFloat ? 0.0f : 1.0f / 32768;
      for (std::size_t i = 0; i < w.samples.size(); ++i) {
        ASSERT_NEAR(w.samples[i], std::clamp(ramp.rendered[i], bottom, top), tolerance) << i;
      }
      out.stop();
    }
    out.check();
  }
}

TEST_F(WavOutputTest, UnpacedOutputNeedsALength) {
  WavOptions options;
  options.paced = false;
  EXPECT_THROW(WavOutput(file("x.wav"), options), std::invalid_argument);
}

TEST_F(WavOutputTest, LatencyIsOneBlock) {
  WavOptions options;
  options.block_frames = 960;
  WavOutput out(file("x.wav"), options);
  EXPECT_DOUBLE_EQ(out.latency_seconds(), 0.02);
  EXPECT_EQ(out.sample_rate(), 48000);
}

// A sine that lets the output pull `pull_seconds` at once, while it has
// `ready_frames` ready (kStarved for more); remembers the size of each
// render().
class PullSource : public SineSource {
 public:
  PullSource(double pull_seconds, std::size_t ready_frames)
      : SineSource(700, 48000), pull_seconds_(pull_seconds), ready_frames_(ready_frames) {}
  void render(float* out, std::size_t n) override {
    pulls.push_back(n);
    SineSource::render(out, n);
  }
  Flow flow(std::size_t n) override { return n <= ready_frames_ ? Flow::kSound : Flow::kStarved; }
  int more_fd() const override { return more_.fd(); }
  double max_pull_seconds() const override { return pull_seconds_; }
  std::vector<std::size_t> pulls;

 private:
  double pull_seconds_;
  std::size_t ready_frames_;
  WakeFd more_;
};

// The writer asks the source for as much as it says it can give, in writes
// of a batch of blocks (at most 100 ms), and the file holds the same samples.
TEST_F(WavOutputTest, BlocksAsLargeAsTheSourceAllowsGoToTheFileInBatches) {
  struct Case {
    const char* what;
    double pull_seconds;
    std::size_t ready_frames;
    std::size_t block;  // frames a render
    int writes;         // of the 0.5 s (24017 frames) run
  };
  const Case cases[] = {
      {"a source fed just in time: 10 ms", SampleSource::kDefaultPullSeconds, 1u << 30, 480, 6},
      {"a note queue: 40 ms", 0.04, 1u << 30, 1920, 7},
      {"less than the output's block: the block", 0.001, 1u << 30, 480, 6},
      {"40 ms allowed, 25 ms ready: 10 ms", 0.04, 1200, 480, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = file("pulled.wav");
    VirtualWavClock clock;
    PullSource source(c.pull_seconds, c.ready_frames);
    auto writer = std::make_unique<CountingWriter>(path);
    CountingWriter* counted = writer.get();
    WavOptions options;
    options.encoding = WavEncoding::kFloat;
    options.max_frames = 24017;
    options.clock = &clock;
    WavOutput out(path, std::move(writer), options);
    EXPECT_DOUBLE_EQ(out.latency_seconds(), 0.01) << "the options' block before the start";
    out.start(source);
    EXPECT_DOUBLE_EQ(out.latency_seconds(), std::max(480.0, c.pull_seconds * 48000) / 48000)
        << "a sample may be pulled as early as the source allows";
    out.wait_until_done();
    out.check();
    const int writes = counted->writes;
    const std::size_t largest = counted->largest;
    out.stop();
    ASSERT_FALSE(source.pulls.empty());
    EXPECT_EQ(source.pulls.front(), c.block);
    EXPECT_TRUE(std::all_of(source.pulls.begin(), source.pulls.end() - 1,
                            [&](std::size_t n) { return n == c.block; }));
    EXPECT_EQ(source.pulls.back(), 24017 - c.block * (source.pulls.size() - 1)) << "the rest";
    EXPECT_EQ(writes, c.writes);
    EXPECT_LE(largest, 4800u) << "at most 100 ms a write";
    EXPECT_EQ(read_wav(path).samples, source.rendered);
    EXPECT_EQ(out.slip_seconds(), 0);
  }
}

// Time that stands still after `virtual_sleeps` sleeps: the next sleep is a
// real wait on the writer's descriptors (its stop), with `blocked` set.
class HaltingWavClock : public WavClock {
 public:
  explicit HaltingWavClock(int virtual_sleeps) : left_(virtual_sleeps) {}
  TimePoint now() override { return now_; }
  bool sleep_until(TimePoint until, std::span<const int> fds) override {
    if (left_-- > 0) {
      now_ = std::max(now_, until);
      return false;
    }
    {
      std::lock_guard lock(mutex_);
      blocked_ = true;
    }
    halted_.notify_all();
    return wait_for_readable(fds, std::nullopt) >= 0;
  }
  void wait_until_halted() {
    std::unique_lock lock(mutex_);
    halted_.wait(lock, [this] { return blocked_; });
  }

 private:
  int left_;
  TimePoint now_{};
  std::mutex mutex_;
  std::condition_variable halted_;
  bool blocked_ = false;
};

TEST_F(WavOutputTest, TheBatchGatheredIsWrittenAtStop) {
  const std::string path = file("batch.wav");
  HaltingWavClock clock(2);  // three blocks rendered (30 ms), then the clock halts
  SineSource sine(440, 48000);
  WavOptions options;
  options.encoding = WavEncoding::kFloat;
  options.clock = &clock;
  WavOutput out(path, options);
  out.start(sine);
  clock.wait_until_halted();
  EXPECT_EQ(out.frames_written(), 0u) << "30 ms gathered, none written yet";
  EXPECT_EQ(sine.rendered.size(), 3u * 480);
  out.stop();
  out.check();
  EXPECT_EQ(out.frames_written(), 3u * 480);
  EXPECT_EQ(read_wav(path).samples, sine.rendered);
}

}  // namespace
}  // namespace hell
