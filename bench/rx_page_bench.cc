// hellrx --png of long recordings: time and peak memory for 1, 60 and 720
// minutes, and the size of the pages it writes.
//
//   bench_rx_pages SOURCE_DIR HELLRX [MINUTES...]
//
// Each recording is made here, 48 kHz 16-bit mono as the transmitters write
// theirs: random printed pixels of the view's preset (hellspk option 6, the
// costliest view of the example files: 40 pixels per second, four columns
// a pixel) in white noise. hellrx runs as a child: the time to wait for it
// (wall), its CPU (user + system) and its peak resident set (getrusage of the
// child).
#include <sndfile.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "apps/hellrx/preset_file.h"
#include "bench/report.h"

extern char** environ;

namespace hell::bench {
namespace {

constexpr int kRate = 48000;
constexpr double kGoalSeconds60 = 2;
constexpr double kGoalMegabytes = 50;

// Writes `minutes` of pixels block by block, so that the bench itself holds
// no more than a second of it.
void write_recording(const std::string& path, const rx::Preset& p, double minutes) {
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  if (minutes > 300) info.format = SF_FORMAT_RF64 | SF_FORMAT_PCM_16;  // past 4 GB
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  std::mt19937 random(1);
  std::uniform_int_distribution<int> row(0, 6);
  std::normal_distribution<float> noise(0, 0.05f);
  const auto pixel = static_cast<long long>(kRate / p.pixel_rate());
  const auto total = static_cast<long long>(minutes * 60 * kRate);
  std::vector<float> block(kRate);
  double phase = 0, hz = p.row_hz[0];
  for (long long done = 0; done < total;) {
    const auto n = static_cast<std::size_t>(std::min<long long>(kRate, total - done));
    for (std::size_t i = 0; i < n; ++i, ++done) {
      if (done % pixel == 0) hz = p.row_hz[static_cast<std::size_t>(row(random))];
      phase = std::fmod(phase + 2 * std::numbers::pi * hz / kRate, 2 * std::numbers::pi);
      block[i] = static_cast<float>(0.4 * std::sin(phase)) + noise(random);
    }
    sf_writef_float(file, block.data(), static_cast<sf_count_t>(n));
  }
  sf_close(file);
}

struct Run {
  int status = -1;
  double wall = 0, cpu = 0, megabytes = 0;
};

Run run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  Run r;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return r;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  r.megabytes = static_cast<double>(usage.ru_maxrss) / 1024;  // kB
  return r;
}

// Width and height from a PNG's header.
std::pair<long, long> png_size(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char header[24] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  auto be = [&](int at) {
    return (long(header[at]) << 24) | (long(header[at + 1]) << 16) | (long(header[at + 2]) << 8) |
           long(header[at + 3]);
  };
  return {be(16), be(20)};
}

}  // namespace
}  // namespace hell::bench

int main(int argc, char** argv) {
  using namespace hell;
  using namespace hell::bench;
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_rx_pages SOURCE_DIR HELLRX [MINUTES...]\n");
    return 2;
  }
  const std::filesystem::path settings =
      std::filesystem::path(argv[1]) / "examples" / "ORRY1_2.CFG";
  const rx::Preset preset = load_preset(settings.string(), 6);
  std::vector<double> minutes = {1, 60, 720};
  if (argc > 3) {
    minutes.clear();
    for (int i = 3; i < argc; ++i) minutes.push_back(std::stod(argv[i]));
  }
  const std::filesystem::path work =
      std::filesystem::temp_directory_path() / ("bench_rx_pages_" + std::to_string(getpid()));
  std::filesystem::create_directories(work);
  for (double m : minutes) {
    const std::string wav = (work / "recording.wav").string();
    write_recording(wav, preset, m);
    const Run r = run({argv[2], "--wav", wav, "--png", (work / "page.png").string(), "--preset",
                       settings.string() + ":6"});
    long pages = 0, widest = 0, tallest = 0;
    for (const auto& entry : std::filesystem::directory_iterator(work)) {
      if (entry.path().extension() != ".png") continue;
      const auto [w, h] = png_size(entry.path());
      ++pages;
      widest = std::max(widest, w);
      tallest = std::max(tallest, h);
      std::filesystem::remove(entry.path());
    }
    const std::string name = fixed(m, 0) + " min";
    // The goal is the wait: PNG compression runs on a thread of its own.
    const bool time_met = m > 60 || r.wall < kGoalSeconds60;
    report("rx-pages-" + fixed(m, 0), "hellrx --png of a " + name + " 48 kHz recording",
           fixed(r.wall, 2) + " s wall (" + fixed(r.cpu, 2) + " s CPU), " + fixed(r.megabytes, 1) +
               " MB peak",
           m == 60 ? "< 2 s, < 50 MB" : "< 50 MB",
           r.status == 0 && time_met && r.megabytes < kGoalMegabytes,
           "hellspk option 6 (40 px/s, 160 columns/s); exit " + std::to_string(r.status) + "; " +
               std::to_string(pages) + " page(s), the largest " + std::to_string(widest) + " x " +
               std::to_string(tallest) + " px; peak resident set of the child (getrusage)");
  }
  std::filesystem::remove_all(work);
  return 0;
}
