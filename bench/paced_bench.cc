// The paced outputs in real time, in-process: the whole program (menu, main
// loop, emitters) on a screen model, with a keyboard that presses F2 whenever
// the text queue runs low, sending through the same outputs that the
// programs open. Gaps are found in what the outputs leave behind: in the
// WAV file, silences inside the keyed stretch that the byte stream (the
// capture) or the notes do not have; for the paced line, whose capture
// holds no time, the line's own count of empty-queue gaps. Also the WAV
// writer's slip, and the lead (how far the program runs ahead of what has
// gone out).
//
//   bench_paced OUTPUT SECONDS [WINDOWS] [realtime]
//
// WINDOWS runs of SECONDS each (default 3), min/median/max over them;
// `realtime` asks for the real-time grant as the programs do (it needs the
// limits or root), and the figures say whether it was granted.
// OUTPUT: hellser-capture (the line paced at 16457 bytes/s, every byte to a
// capture file), hellser-wav (the line's sound to a WAV file at 48 kHz) or
// hellspk-wav (the notes to a WAV file). hellser sends at speed 200 with the
// non-print fraction at 10 %, hellspk at speed 100, non-print 10 %.
#include <sndfile.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <thread>

#include "apps/hellser/hellser_outputs.h"
#include "apps/hellspk/hellspk_options.h"
#include "apps/hellspk/hellspk_outputs.h"
#include "bench/report.h"
#include "core/key.h"
#include "core/keyboard.h"
#include "core/program.h"
#include "core/program_flow.h"
#include "platform/audio/wav_output.h"
#include "platform/os/realtime.h"
#include "platform/ptt/keying_host.h"
#include "platform/serial/capture_log.h"
#include "platform/serial/paced_serial_line.h"
#include "platform/serial/serial_driver.h"
#include "serial/serial_edition.h"
#include "serial/sound_line_host.h"
#include "speaker/speaker.h"
#include "speaker/speaker_edition.h"
#include "speaker/speaker_output.h"
#include "testing/sim_key_input.h"

namespace hell::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char kText[] =
    "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 1234567890 "
    "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 1234567890 "
    "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 1234567890";

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The operator: option 1, ^F twice (non-print 10 %), then F2 whenever fewer
// than kLowWater characters wait. Ends the run after `seconds` of sending,
// calling `at_end` first, while the transmission is still under way.
class MacroKeys : public KeyInput {
 public:
  static constexpr std::size_t kLowWater = 40;

  MacroKeys(double seconds, std::function<void()> at_end)
      : seconds_(seconds), at_end_(std::move(at_end)) {}
  void attach(const Program& p) { program_ = &p; }

  void pump(const Deliver& deliver) override {
    const ProgramState& s = program_->state;
    if (step_ == 0) {
      deliver("1");
      ++step_;
      return;
    }
    if (s.speed == 0) return;  // still in the menu
    if (step_ < 3) {
      deliver(ordinary_key(6));
      if (++step_ == 3) start_ = Clock::now();
      return;
    }
    if (Clock::now() - start_ >= std::chrono::duration<double>(seconds_)) {
      at_end_();
      throw ScriptDone{};
    }
    if (awaiting_ && s.queue.size() > size_at_press_) awaiting_ = false;
    if (!awaiting_ && s.queue.size() < kLowWater) {
      size_at_press_ = s.queue.size();
      awaiting_ = true;
      deliver(extended_key(scan::kF2));
    }
  }
  void wait(const WaitFor&) override { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

 private:
  double seconds_;
  std::function<void()> at_end_;
  const Program* program_ = nullptr;
  int step_ = 0;
  Clock::time_point start_;
  bool awaiting_ = false;
  std::size_t size_at_press_ = 0;
};

// A directory of its own with the settings file, removed at the end.
class WorkDir {
 public:
  WorkDir() {
    char pattern[] = "/tmp/hell-paced-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~WorkDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string file(const std::string& name, const std::string& contents = "") const {
    const std::string p = path_ + "/" + name;
    if (!contents.empty()) std::ofstream(p, std::ios::binary) << contents;
    return p;
  }

 private:
  std::string path_;
};

std::string crlf(std::initializer_list<std::string> lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// Forwards to the line the program opened, noting the bytes still queued
// after each write and the longest the program took from the end of one
// write to the start of the next (its own work, and any time it waited for
// the processor): longer than the queue's 31 ms, and the line runs dry.
class LeadProbe : public SerialHost {
 public:
  LeadProbe(std::unique_ptr<SerialHost> inner, std::function<uint64_t()> queued)
      : inner_(std::move(inner)), queued_(std::move(queued)) {}
  void apply_format(const LineFormat& f) override { inner_->apply_format(f); }
  void apply_modem_lines(ModemLines l) override { inner_->apply_modem_lines(l); }
  void transmit(std::string_view bytes) override {
    const Clock::time_point now = Clock::now();
    if (last_return_) {
      max_gap_ms = std::max(max_gap_ms,
                            std::chrono::duration<double, std::milli>(now - *last_return_).count());
    }
    inner_->transmit(bytes);
    if (queued_) max_lead = std::max(max_lead, queued_());
    last_return_ = Clock::now();
  }
  void drop_rts() noexcept override { inner_->drop_rts(); }
  void drain() override { inner_->drain(); }
  std::string description() const override { return inner_->description(); }
  SerialHost& inner() { return *inner_; }

  uint64_t max_lead = 0;
  double max_gap_ms = 0;

 private:
  std::unique_ptr<SerialHost> inner_;
  std::function<uint64_t()> queued_;
  std::optional<Clock::time_point> last_return_;
};

// Watches a paced WAV output from a thread of its own: the longest the
// writer ever went without writing a block (10 ms when on time). A writer
// that wakes that late has let its source's queue wait as long.
class WavLagMonitor {
 public:
  // `frames` reads the frames written so far; any thread.
  explicit WavLagMonitor(std::function<std::size_t()> frames)
      : frames_(std::move(frames)), thread_([this] { watch(); }) {}
  ~WavLagMonitor() {
    stop_ = true;
    thread_.join();
  }
  double max_lag_ms() const { return max_pause_ms_.load(); }

 private:
  void watch() {
    std::size_t frames = frames_();
    Clock::time_point changed = Clock::now();
    while (!stop_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const std::size_t now_frames = frames_();
      const Clock::time_point now = Clock::now();
      if (now_frames == frames) continue;
      const double pause = std::chrono::duration<double, std::milli>(now - changed).count();
      if (frames > 0 && pause > max_pause_ms_.load()) max_pause_ms_ = pause;
      frames = now_frames;
      changed = now;
    }
  }

  std::function<std::size_t()> frames_;
  std::atomic<bool> stop_{false};
  std::atomic<double> max_pause_ms_{0};
  std::thread thread_;
};

// The silences of a recording (runs of 1 ms frames whose RMS is below
// kQuiet) between its first and last sounding frame, in ms; its sounding
// stretch, in seconds.
struct Silences {
  std::vector<double> runs_ms;
  double sounding_seconds = 0;
};
constexpr double kQuiet = 0.01;  // tones are at about 0.1 RMS

Silences silences_in(const std::string& wav_path) {
  Silences out;
  SF_INFO info{};
  SNDFILE* f = sf_open(wav_path.c_str(), SFM_READ, &info);
  if (f == nullptr) throw std::runtime_error("cannot read " + wav_path);
  const auto frame = static_cast<std::size_t>(info.samplerate / 1000);
  std::vector<float> block(frame * 1000);
  std::vector<bool> loud;
  for (;;) {
    const sf_count_t got = sf_readf_float(f, block.data(), static_cast<sf_count_t>(block.size()));
    if (got <= 0) break;
    for (std::size_t at = 0; at + frame <= static_cast<std::size_t>(got); at += frame) {
      double energy = 0;
      for (std::size_t i = at; i < at + frame; ++i) energy += block[i] * block[i];
      loud.push_back(std::sqrt(energy / static_cast<double>(frame)) >= kQuiet);
    }
  }
  sf_close(f);
  const auto first = std::find(loud.begin(), loud.end(), true);
  const auto last = std::find(loud.rbegin(), loud.rend(), true).base();
  if (first >= last) return out;
  out.sounding_seconds = static_cast<double>(last - first) / 1000.0;
  std::size_t run = 0;
  for (auto it = first; it != last; ++it) {
    if (!*it) {
      ++run;
    } else if (run > 0) {
      out.runs_ms.push_back(static_cast<double>(run));
      run = 0;
    }
  }
  return out;
}

// The silences the byte stream itself has (runs of the silence string's
// bytes), in ms at the line's 16457.14 bytes/s.
std::vector<double> silences_in_bytes(const std::string& capture_path, char silence_byte) {
  std::ifstream in(capture_path, std::ios::binary);
  std::vector<double> runs;
  std::size_t run = 0;
  char c = 0;
  while (in.get(c)) {
    if (c == silence_byte) {
      ++run;
    } else if (run > 0) {
      runs.push_back(1000.0 * static_cast<double>(run) / kLineByteRate);
      run = 0;
    }
  }
  return runs;
}

// Gaps: silences of the recording longer by kGapMs than the silence at the
// same place in what was sent (or with none there), and the longest of them.
struct Gaps {
  int count = 0;
  double longest_ms = 0;
  double sounding_seconds = 0;
};
constexpr double kGapMs = 2;  // a 1 ms frame on either side of a silence may blur

Gaps gaps_between(const Silences& recorded, const std::vector<double>& sent_runs_ms) {
  Gaps g;
  g.sounding_seconds = recorded.sounding_seconds;
  // Only the sent silences long enough to be seen in 1 ms frames take part.
  std::vector<double> sent;
  for (double ms : sent_runs_ms) {
    if (ms >= kGapMs) sent.push_back(ms);
  }
  std::size_t j = 0;
  for (double ms : recorded.runs_ms) {
    if (ms < kGapMs) continue;
    const double expected = j < sent.size() ? sent[j] : 0;
    if (j < sent.size() && std::abs(ms - expected) <= kGapMs) {
      ++j;
      continue;
    }
    ++g.count;
    g.longest_ms = std::max(g.longest_ms, ms - expected);
  }
  return g;
}

struct Figures {
  Gaps gaps;        // found in the WAV file
  double slip = 0;  // s the WAV writer's timeline fell behind
  bool realtime = false;
  uint64_t underruns = 0;
  double max_gap_ms = 0;   // the program's longest time between two writes
  double max_lag_ms = -1;  // the WAV writer's longest pause between two blocks
  double lead = 0;         // bytes (hellser) or seconds (hellspk)
  double cpu_percent = 0;
  double seconds = 0;
  uint64_t sent = 0;  // bytes or notes
};

Figures run_hellser(bool wav, double seconds, Realtime* realtime) {
  WorkDir dir;
  const std::string settings = dir.file(
      "ORRY1_5.CFG",
      crlf({kText, "CQ", "QRA", "- .", "200,3", "10,3", "2,3", "100,1", "25,2", "40,3", "1"}));
  HellserOptions options;
  if (wav) options.wav_file = dir.file("line.wav");
  options.capture_file = dir.file("line.bin");
  LeadProbe* probe = nullptr;
  std::unique_ptr<WavLagMonitor> lag;
  SerialDriver driver([&](const DeviceString& d) {
    // As the program opens them.
    SerialOutputs outputs = open_hellser_outputs(options, d, {}, nullptr, realtime);
    const SerialHost* line = outputs.host.get();
    std::function<uint64_t()> queued = [line] {
      const std::optional<LineStats> s = line->stats();
      return s ? s->queued : 0;
    };
    if (const std::optional<LineStats> s = line->stats(); s && s->frames_written) {
      lag = std::make_unique<WavLagMonitor>(
          [line] { return line->stats().value_or(LineStats{}).frames_written.value_or(0); });
    }
    auto wrapped = std::make_unique<LeadProbe>(std::move(outputs.host), queued);
    probe = wrapped.get();
    outputs.host = std::move(wrapped);
    return outputs;
  });
  SerialEdition edition(driver);
  Screen screen;
  Figures f;
  double cpu0 = 0;
  Clock::time_point t0;
  MacroKeys keys(seconds, [&] {
    f.cpu_percent =
        100.0 * (cpu_seconds() - cpu0) / std::chrono::duration<double>(Clock::now() - t0).count();
    f.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (const std::optional<LineStats> s = probe->inner().stats()) {
      // The sound of the line keeps no lead of its own: the probe watches its queue.
      f.underruns = s->idle_slots.value_or(s->underruns);
      f.lead = static_cast<double>(std::max(s->max_lead, probe->max_lead));
    }
    f.sent = driver.bytes_written();
    f.max_gap_ms = probe->max_gap_ms;
    if (lag) f.max_lag_ms = lag->max_lag_ms();
  });
  if (realtime) f.realtime = realtime->request_for_this_thread();
  Keyboard keyboard(keys);
  Program program(edition, screen, keyboard);
  program.settings_path = settings;
  keys.attach(program);
  cpu0 = cpu_seconds();
  t0 = Clock::now();
  try {
    run_program(program);
  } catch (const ScriptDone&) {
  }
  driver.emergency_rts_off();
  lag.reset();  // before the driver takes the WAV output with it
  // The transmission has ended: the writer's slip is final.
  if (const std::optional<LineStats> s = probe->inner().stats()) {
    f.slip = s->slip_seconds.value_or(0);
  }
  driver.close();  // the files complete
  if (wav) {
    f.gaps =
        gaps_between(silences_in(*options.wav_file), silences_in_bytes(*options.capture_file, '7'));
  }
  return f;
}

// Forwards the notes, noting how many seconds of them are queued ahead of
// what the WAV output has written in real time.
class NoteLeadProbe : public Speaker {
 public:
  NoteLeadProbe(SpeakerOutput& inner, const AudioOutput& sound) : inner_(inner), sound_(sound) {}
  void set_background_mode() override { inner_.set_background_mode(); }
  void play_tone(int frequency, float ticks) override {
    if (notes == 0) first_frame_ = frames();
    inner_.play_tone(frequency, ticks);
    ++notes;
    queued_ticks_ += ticks;
    const double played = static_cast<double>(frames() - first_frame_) / sound_.sample_rate();
    max_lead = std::max(max_lead, queued_ticks_ / kTicksPerSecond - played);
  }
  void set_transmitting(bool on) override { inner_.set_transmitting(on); }
  void finish() override { inner_.finish(); }
  void emergency_stop() noexcept override { inner_.emergency_stop(); }

  uint64_t notes = 0;
  double max_lead = 0;

 private:
  std::size_t frames() const { return sound_.stats().frames_written.value_or(0); }

  SpeakerOutput& inner_;
  const AudioOutput& sound_;
  std::size_t first_frame_ = 0;
  double queued_ticks_ = 0;
};

Figures run_hellspk(double seconds, Realtime* realtime) {
  WorkDir dir;
  const std::string settings =
      dir.file("ORRY1_2.CFG", crlf({kText, "CQ", "QRA", "- .", "73", "100,50", "10,50", "2,50",
                                    "25,20", "40,30", "200,50", "800", "1000"}));
  HellspkOptions options;
  options.wav_file = dir.file("sound.wav");
  const HellspkSound sound = open_hellspk_sound(options, realtime);
  SpeakerOutput speaker(*sound.output, Waveform::kSine, nullptr);
  Figures f;
  if (realtime) f.realtime = realtime->request_for_this_thread();
  NoteLeadProbe probe(speaker, *sound.output);
  SpeakerEdition edition(probe, "bench");
  Screen screen;
  double cpu0 = 0;
  Clock::time_point t0;
  MacroKeys keys(seconds, [&] {
    f.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    f.cpu_percent = 100.0 * (cpu_seconds() - cpu0) / f.seconds;
    f.underruns = speaker.underruns();
    f.lead = probe.max_lead;
    f.sent = probe.notes;
  });
  Keyboard keyboard(keys);
  Program program(edition, screen, keyboard);
  program.settings_path = settings;
  keys.attach(program);
  speaker.start();
  cpu0 = cpu_seconds();
  t0 = Clock::now();
  try {
    run_program(program);
  } catch (const ScriptDone&) {
  }
  speaker.emergency_stop();
  speaker.stop();
  sound.output->stop();
  f.slip = sound.output->stats().slip_seconds.value_or(0);
  // The notes are tones back to back: the recording has no silence of its own.
  f.gaps = gaps_between(silences_in(dir.file("sound.wav")), {});
  return f;
}

std::string load_note() {
  std::ifstream in("/proc/loadavg");
  double one = 0;
  in >> one;
  return "load average " + fixed(one, 1) + " on " +
         std::to_string(std::thread::hardware_concurrency()) + " cores at the end";
}

std::string per_window(const std::vector<double>& values, int decimals) {
  std::string out;
  for (double v : values) out += (out.empty() ? "" : " / ") + fixed(v, decimals);
  return out;
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int run(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: bench_paced hellser-capture|hellser-wav|hellspk-wav SECONDS [WINDOWS] "
                 "[realtime]\n";
    return 2;
  }
  const std::string output = argv[1];
  const double seconds = std::atof(argv[2]);
  const int windows = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  const bool ask_realtime = argc > 4 && std::string(argv[4]) == "realtime";
  Realtime realtime;
  std::vector<Figures> runs;
  for (int w = 0; w < windows; ++w) {
    if (output == "hellser-capture" || output == "hellser-wav") {
      runs.push_back(
          run_hellser(output == "hellser-wav", seconds, ask_realtime ? &realtime : nullptr));
    } else if (output == "hellspk-wav") {
      runs.push_back(run_hellspk(seconds, ask_realtime ? &realtime : nullptr));
    } else {
      std::cerr << "bench_paced: no output \"" << output << "\"\n";
      return 2;
    }
  }
  const bool granted =
      std::all_of(runs.begin(), runs.end(), [](const Figures& f) { return f.realtime; });
  const std::string grant =
      ask_realtime ? (granted ? "with the real-time grant" : "real-time asked for and refused")
                   : "without the real-time grant";
  const std::string id_suffix = ask_realtime ? "_rt" : "";
  const std::string span = std::to_string(windows) + " windows of " + fixed(seconds / 60, 1) +
                           " min under stress-ng, " + grant + "; " + load_note();
  std::vector<double> gaps, longest, slip, underruns, lead, cpu;
  double sounding = 0;
  uint64_t sent = 0;
  for (const Figures& f : runs) {
    gaps.push_back(f.gaps.count);
    longest.push_back(f.gaps.longest_ms);
    slip.push_back(f.slip);
    underruns.push_back(static_cast<double>(f.underruns));
    lead.push_back(f.lead);
    cpu.push_back(f.cpu_percent);
    sounding += f.gaps.sounding_seconds;
    sent += f.sent;
  }
  const double total_gaps = std::accumulate(gaps.begin(), gaps.end(), 0.0);
  const double total_underruns = std::accumulate(underruns.begin(), underruns.end(), 0.0);
  const std::string name = output.substr(0, 7) + " --" + output.substr(8);
  const std::string what_grant = ask_realtime ? " (real-time asked)" : "";
  if (output == "hellser-capture") {
    report(
        "gaps_hellser_capture" + id_suffix, "Empty-queue gaps, hellser --capture" + what_grant,
        fixed(total_gaps + total_underruns, 0) + " (per window " + per_window(underruns, 0) + ")",
        "0", total_underruns == 0,
        "the paced line's own count (a capture holds no time); speed 200, non-print 10 %, " +
            std::to_string(sent) + " bytes; " + span);
  } else {
    report("gaps_" + output.substr(0, 7) + "_wav" + id_suffix,
           "Gaps in the WAV file, " + name + what_grant,
           fixed(total_gaps, 0) + " (per window " + per_window(gaps, 0) + "; longest " +
               fixed(*std::max_element(longest.begin(), longest.end()), 0) + " ms)",
           "0", total_gaps == 0,
           "silences of 2 ms or more inside " + fixed(sounding, 0) + " s of keyed sound that the " +
               (output == "hellser-wav" ? "byte stream (the capture)" : "notes") +
               " do not have; " + span);
    report("slip_" + output.substr(0, 7) + "_wav" + id_suffix,
           "Slip of the WAV timeline, " + name + what_grant,
           fixed(median_of(slip), 3) + " s (per window " + per_window(slip, 3) + ")", "shown", true,
           "time the writer waited for late bytes or woke late, counted by WavOutput; " + span);
    report("underruns_" + output.substr(0, 7) + "_wav" + id_suffix,
           "Empty slots while keyed, " + name + what_grant, per_window(underruns, 0), "shown", true,
           "the source's own count: the writer waits them out, so they leave no gap; " + span);
  }
  const bool bytes = output != "hellspk-wav";
  const double bound = bytes ? 512 : 32 * 0.01 + 0.01;
  report("lead_" + output.substr(0, 7) + "_" + output.substr(8) + id_suffix,
         "Lead, " + name + what_grant,
         bytes ? fixed(*std::max_element(lead.begin(), lead.end()), 0) + " bytes"
               : fixed(*std::max_element(lead.begin(), lead.end()), 3) + " s of notes",
         bytes ? "<= 512 bytes" : "<= 32 notes (0.33 s)",
         *std::max_element(lead.begin(), lead.end()) <= bound, "the largest; " + span);
  report("cpu_inprocess_" + output.substr(0, 7) + "_" + output.substr(8) + id_suffix,
         "CPU in-process under load, " + name + what_grant,
         fixed(median_of(cpu), 2) + " % (per window " + per_window(cpu, 2) + ")", "shown", true,
         "no terminal; " + span);
  return 0;
}

}  // namespace
}  // namespace hell::bench

int main(int argc, char** argv) {
  try {
    return hell::bench::run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "bench_paced: " << e.what() << "\n";
    return 1;
  }
}
