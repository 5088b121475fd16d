// How weak a signal hellrx still shows readably: each example option of both
// programs sends a text into a WAV (in tmux, as in the closed-loop test);
// white noise is added at SNRs from +3 dB down in 1 dB steps (key-down power
// against the noise in 2.5 kHz), each with three noise seeds; hellrx --png
// renders it and the test reader reads it back. The figure is the lowest SNR
// down to which every step still gave at least 90 % of the characters, for
// each way of showing the letters: leaning as sent (--no-deslant), upright
// by the mean delay (the default) and, for hellspk, upright with each row
// followed where blank pixels sound (--deslant=rows).
//
//   bench_rx_snr        (the built programs are found beside it)
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/report.h"
#include "testing/closed_loop.h"

namespace hell::bench {
namespace {

const std::string kText = "CQ CQ DE TEST 73 gjpqy";
constexpr double kHighestSnr = 3;
constexpr double kLowestSnr = -16;
constexpr int kSeeds = 3;
constexpr double kWanted = 0.90;

struct Outcome {
  double lowest = 99;          // dB; 99: not even at the highest SNR
  std::map<int, double> read;  // SNR -> mean fraction recovered
  std::string error;
};

struct Mode {
  std::string name;
  std::vector<std::string> options;
};

std::vector<Mode> modes_for(const testing::Station& station) {
  std::vector<Mode> modes = {{"leaning", {"--no-deslant"}}, {"upright", {}}};
  if (station.transmitter == rx::Transmitter::kSpeaker) {
    modes.push_back({"upright, each row followed", {"--deslant=rows"}});
  }
  return modes;
}

Outcome sweep(const std::filesystem::path& at, const testing::Station& station,
              const std::filesystem::path& wav, const Mode& mode) {
  Outcome out;
  try {
    for (double snr = kHighestSnr; snr >= kLowestSnr; snr -= 1) {
      double sum = 0;
      for (int seed = 1; seed <= kSeeds; ++seed) {
        const auto noisy = at / "noisy.wav";
        testing::add_noise(wav, noisy, snr, static_cast<uint32_t>(seed * 1000 + snr + 100));
        const testing::Reading r =
            testing::render_and_read(at, station, noisy, at / "noisy.png", mode.options);
        sum += testing::recovered(station, kText, r.text);
      }
      const double mean = sum / kSeeds;
      out.read[static_cast<int>(snr)] = mean;
      if (mean < kWanted) break;
      out.lowest = snr;
    }
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  return out;
}

}  // namespace
}  // namespace hell::bench

int main() {
  using namespace hell;
  using namespace hell::bench;
  const std::filesystem::path work =
      std::filesystem::temp_directory_path() / ("bench_rx_snr_" + std::to_string(getpid()));
  const std::vector<testing::Station> stations = testing::all_stations();
  std::vector<std::vector<Outcome>> outcomes(stations.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < stations.size(); ++i) {
    threads.emplace_back([&, i] {
      const auto dir = work / stations[i].name();
      std::filesystem::create_directories(dir);
      std::vector<Outcome>& mine = outcomes[i];
      try {
        const testing::Recording rec = testing::record_text_whole(dir, stations[i], kText);
        for (const Mode& mode : modes_for(stations[i])) {
          const auto at = rec.wav.parent_path() / ("mode" + std::to_string(mine.size()));
          std::filesystem::create_directories(at);
          std::filesystem::copy_file(rec.wav.parent_path() / stations[i].settings_file(),
                                     at / stations[i].settings_file());
          mine.push_back(sweep(at, stations[i], rec.wav, mode));
        }
      } catch (const std::exception& e) {
        mine.assign(modes_for(stations[i]).size(), Outcome{});
        for (Outcome& o : mine) o.error = e.what();
      }
    });
  }
  for (auto& t : threads) t.join();
  std::filesystem::remove_all(work);
  for (std::size_t i = 0; i < stations.size(); ++i) {
    const std::vector<Mode> modes = modes_for(stations[i]);
    for (std::size_t m = 0; m < modes.size(); ++m) {
      const testing::Station& s = stations[i];
      const Outcome& o = outcomes[i][m];
      std::string steps;
      for (auto it = o.read.rbegin(); it != o.read.rend(); ++it) {
        steps += (steps.empty() ? "" : ", ") + std::to_string(it->first) + " dB " +
                 fixed(100 * it->second, 0) + " %";
      }
      const double at_zero = o.read.count(0) ? o.read.at(0) : 0;
      const std::string measured = !o.error.empty() ? "failed"
                                   : o.lowest > 90  ? "above +3 dB"
                                                    : fixed(o.lowest, 0) + " dB";
      report("rx-snr-" + s.name() + "-" + std::to_string(m),
             "Lowest SNR in 2.5 kHz with 90 % read back, " + s.program() + " option " +
                 std::to_string(s.option) + ", " + modes[m].name,
             measured, ">= 95 % at 0 dB", o.error.empty() && at_zero >= 0.95,
             o.error.empty() ? "\"" + kText + "\", " + std::to_string(kSeeds) +
                                   " noise seeds a step; read back: " + steps
                             : o.error.substr(0, 200));
    }
  }
  return 0;
}
