// The cost of hellrx: a --png picture of a 10-minute recording, and the live
// view's analysis of 48 kHz input, for the view of every example option.
//
//   bench_rx SOURCE_DIR
//
// The recording is made here: random printed pixels of the option's row
// tones, one at a time, in white noise, 48 kHz 16-bit mono. CPU is the
// process's user + system time.
#include <sndfile.h>
#include <time.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "apps/hellrx/preset_file.h"
#include "bench/report.h"
#include "rx/live_waterfall.h"
#include "rx/preset.h"
#include "rx/recording_picture.h"
#include "rx/view_settings.h"

namespace hell::bench {
namespace {

constexpr int kRate = 48000;
constexpr double kRecordingSeconds = 600;
// Also the divisor of the live percentage: the 3 % goal allows 1.8 s of CPU for these 60 s of
// signal.
constexpr double kLiveSeconds = 60;
constexpr double kPngGoalSeconds = 2;
constexpr double kLiveGoalPercent = 3;

// Counts all threads of the process but no time spent asleep or waiting for the disk, so only
// differences between two readings around the work mean anything.
double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The same seed gives the same signal, so runs can be compared. The preset's pixel rate must be
// above 0 and no more than kRate, or `pixel` would not be a usable divisor below. Ten minutes make
// 28.8 million floats, about 115 MB.
std::vector<float> signal_for(const rx::Preset& p, double seconds, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> row(0, 6);
  std::normal_distribution<double> noise(0, 0.05);
  std::vector<float> s(static_cast<std::size_t>(seconds * kRate));
  const auto pixel = static_cast<std::size_t>(kRate / p.pixel_rate());
  double phase = 0;
  double hz = p.row_hz[0];
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A new row is drawn at each pixel's first sample: at 100 pixels a second, every 480 samples.
    if (i % pixel == 0) hz = p.row_hz[static_cast<std::size_t>(row(random))];
    // The phase is carried over when the tone changes, so the wave has no jump there that would
    // spread clicks over the spectrum.
    phase += 2 * std::numbers::pi * hz / kRate;
    // A peak of 0.4 with noise of deviation 0.05 leaves twelve deviations before full scale, so
    // clipping plays no part.
    s[i] = static_cast<float>(0.4 * std::sin(phase) + noise(random));
  }
  return s;
}

void write_wav(const std::string& path, const std::vector<float>& s) {
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  // The count is in frames, which equals samples only because the file is mono.
  sf_writef_float(file, s.data(), static_cast<sf_count_t>(s.size()));
  sf_close(file);
}

}  // namespace
}  // namespace hell::bench

// Runs both measurements for each of the 12 views (two files, six options), keeps the worst of
// each kind and reports at the end. A missed goal shows in the RESULT line, not in the exit
// status, which is 0 after a full run.
int main(int argc, char** argv) {
  using namespace hell;
  using namespace hell::bench;
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_rx SOURCE_DIR\n");
    return 2;
  }
  const std::filesystem::path examples = std::filesystem::path(argv[1]) / "examples";
  // The PID in the name keeps two runs at once apart; within a run each view overwrites the last
  // one's files.
  const std::filesystem::path work =
      std::filesystem::temp_directory_path() / ("bench_rx_" + std::to_string(getpid()));
  std::filesystem::create_directories(work);
  double worst_png = 0, worst_live = 0;
  std::string worst_png_at, worst_live_at, png_all, live_all;
  for (const char* file : {"ORRY1_5.CFG", "ORRY1_2.CFG"}) {
    for (int option = 1; option <= 6; ++option) {
      const rx::Preset preset = load_preset((examples / file).string(), option);
      const std::string name = std::string(file) + ":" + std::to_string(option);

      rx::RecordingPicture job;
      job.wav_path = (work / "recording.wav").string();
      job.png_path = (work / "recording.png").string();
      job.view = rx::view_for_preset(preset);
      job.view.columns_per_second *= 4;  // as hellrx --png makes it
      // Made and written before the first clock reading, so that only render_recording is charged.
      write_wav(job.wav_path, signal_for(preset, kRecordingSeconds, 1));
      const double before = cpu_seconds();
      rx::render_recording(job);
      const double png = cpu_seconds() - before;
      png_all += name + " " + fixed(png, 2) + " s; ";
      if (png > worst_png) {
        worst_png = png;
        worst_png_at = name;
      }

      const std::vector<float> input = signal_for(preset, kLiveSeconds, 2);
      // Takes a fresh view from the preset, without the factor of four used for the picture.
      rx::LiveWaterfall live(rx::view_for_preset(preset), kRate);
      live.set_size(80, 44);
      const std::size_t block = kRate / 100;  // 10 ms, as a sound card delivers
      const double live_before = cpu_seconds();
      // Blocks are fed back to back, not at the pace of sound: 6000 blocks of 480 samples, with
      // 1200 frames drawn.
      for (std::size_t i = 0; i + block <= input.size(); i += block) {
        live.take(std::span<const float>(input.data() + i, block));
        if ((i / block) % 5 == 0) live.frame();  // drawn every 50 ms
      }
      // CPU time over the signal's length, not over the time the loop took: 0.9 s of CPU would be
      // 1.5 %.
      const double percent = 100 * (cpu_seconds() - live_before) / kLiveSeconds;
      live_all += name + " " + fixed(percent, 2) + " %; ";
      if (percent > worst_live) {
        worst_live = percent;
        worst_live_at = name;
      }
    }
  }
  std::filesystem::remove_all(work);
  // The verdict uses the unrounded figure: 1.996 s prints as 2.00 and is still met. Exactly 2 s
  // misses this goal, while exactly 3 % meets the live one.
  report("rx-png", "hellrx --png of a 10-minute 48 kHz recording, worst view",
         fixed(worst_png, 2) + " s CPU", "< 2 s", worst_png < kPngGoalSeconds,
         "worst at " + worst_png_at + "; four columns per pixel; " + png_all);
  report("rx-live", "hellrx live analysis of 48 kHz input (80 x 24 view), worst view",
         fixed(worst_live, 2) + " %", "<= 3 % of a core", worst_live <= kLiveGoalPercent,
         "worst at " + worst_live_at +
             "; 10 ms blocks, a frame every 50 ms, curses drawing not "
             "included; " +
             live_all);
  return 0;
}
