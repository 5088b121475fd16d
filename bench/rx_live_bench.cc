// The live view's cost in a real terminal: hellrx plays a recording at its
// pace (--wav) in tmux, drawing as it would on a desktop's terminal, and its
// own CPU time (user + system, /proc/PID/stat) and wake-ups (voluntary
// context switches) are taken over a window once the page has filled.
//
//   bench_rx_live SOURCE_DIR HELLRX [WINDOW_SECONDS]
//
// The recording: random printed pixels of the view's preset in white noise,
// 48 kHz 16-bit mono, long enough for the window. The tmux server's own work
// (the terminal's side) is not counted.
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/hellrx/preset_file.h"
#include "bench/report.h"
#include "testing/e2e/temp_dir.h"
#include "testing/e2e/tmux_session.h"

namespace hell::bench {
namespace {

constexpr int kRate = 48000;
constexpr double kSettleSeconds = 25;  // past the first page's filling and moves

void write_recording(const std::string& path, const rx::Preset& p, double seconds) {
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  std::mt19937 random(2);
  std::uniform_int_distribution<int> row(0, 6);
  std::normal_distribution<float> noise(0, 0.05f);
  const auto pixel = static_cast<long long>(kRate / p.pixel_rate());
  std::vector<float> s(static_cast<std::size_t>(seconds * kRate));
  double phase = 0, hz = p.row_hz[0];
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (static_cast<long long>(i) % pixel == 0) {
      hz = p.row_hz[static_cast<std::size_t>(row(random))];
    }
    phase = std::fmod(phase + 2 * std::numbers::pi * hz / kRate, 2 * std::numbers::pi);
    s[i] = static_cast<float>(0.4 * std::sin(phase)) + noise(random);
  }
  sf_writef_float(file, s.data(), static_cast<sf_count_t>(s.size()));
  sf_close(file);
}

// User + system seconds of `pid`, and its voluntary context switches.
std::pair<double, long> usage(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  long switches = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) switches = std::stol(line.substr(24));
  }
  return {ticks / static_cast<double>(sysconf(_SC_CLK_TCK)), switches};
}

}  // namespace
}  // namespace hell::bench

int main(int argc, char** argv) {
  using namespace hell;
  using namespace hell::bench;
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_rx_live SOURCE_DIR HELLRX [WINDOW_SECONDS]\n");
    return 2;
  }
  const double window = argc > 3 ? std::stod(argv[3]) : 30;
  const std::filesystem::path examples = std::filesystem::path(argv[1]) / "examples";
  struct View {
    const char* file;
    int option;
    int columns, rows;
    double goal;  // % of a core
  };
  for (const View v : {View{"ORRY1_2.CFG", 6, 80, 24, 0.3}, View{"ORRY1_2.CFG", 6, 200, 60, 1.0},
                       View{"ORRY1_5.CFG", 6, 80, 24, 0.3}, View{"ORRY1_5.CFG", 6, 200, 60, 1.0}}) {
    e2e::TempDir dir;
    const rx::Preset preset = load_preset((examples / v.file).string(), v.option);
    write_recording((dir / "signal.wav").string(), preset, kSettleSeconds + window + 10);
    std::filesystem::copy_file(examples / v.file, dir / v.file);
    const std::string name = std::string(v.file) + ":" + std::to_string(v.option);
    e2e::TmuxSession session(dir.path(), {std::filesystem::absolute(argv[2]).string(), "--wav",
                                          "signal.wav", "--preset", name});
    session.resize(v.columns, v.rows);
    const std::optional<pid_t> pid = session.program_pid();
    if (!pid) {
      std::fprintf(stderr, "bench_rx_live: hellrx did not start\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds));
    if (session.exited()) {
      std::fprintf(stderr, "bench_rx_live: hellrx ended early: %s\n",
                   session.stderr_text().c_str());
      return 1;
    }
    const auto [cpu0, woken0] = usage(*pid);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(window));
    const auto [cpu1, woken1] = usage(*pid);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double percent = 100 * (cpu1 - cpu0) / wall;
    const std::string size = std::to_string(v.columns) + " x " + std::to_string(v.rows);
    report(
        "rx-live-" + std::string(v.file) + "-" + std::to_string(v.option) + "-" +
            std::to_string(v.columns),
        "hellrx live view in tmux at " + size + ", " + name + ", drawing included",
        fixed(percent, 2) + " % of a core, " + fixed((woken1 - woken0) / wall, 0) + " wake-ups/s",
        "<= " + fixed(v.goal, 1) + " %", percent <= v.goal,
        "a window of " + fixed(wall, 0) + " s after " + fixed(kSettleSeconds, 0) +
            " s; one column per pixel (" + fixed(preset.pixel_rate(), 0) +
            "/s), letters upright; hellrx's own CPU (/proc/PID/stat), tmux's not");
    session.type("q");
    session.wait_exit();
  }
  return 0;
}
