// The paced outputs in real time, in-process: the whole program (menu, main
// loop, emitters) on a screen model, with a keyboard that presses F2 whenever
// the text queue runs low, sending through the same outputs that the
// programs open. Gaps are found in what the outputs leave behind: in the
// WAV file, silences inside the keyed stretch that the byte stream (the
// capture) or the notes do not have; on the port path (a pseudo-terminal
// read at the line rate, bench/pty_uart.h), the moments the far end found
// no byte while RTS was up; for the paced line, whose capture holds no time,
// the line's own count of empty-queue gaps. Also the WAV writer's slip, and
// the lead (how far the program runs ahead of what has gone out).
//
//   bench_paced OUTPUT MODE SECONDS [WINDOWS] [realtime|-] [FLOOR_PERCENT]
//
// OUTPUT: hellser-capture (the line paced at 16457 bytes/s, every byte to a
// capture file), hellser-wav (the line's sound to a WAV file at 48 kHz, and
// the capture beside it), hellser-port (the port path on a pseudo-terminal)
// or hellspk-wav (the notes to a WAV file). MODE: load (the figures under
// the load bench/run puts around it: hellser at speed 200, hellspk at 100,
// non-print 10 %), quiet (the same runs, no load added: the dry moments of
// an unloaded machine), idle (at the operating screen, nothing sent) or a speed
// (40, 200) to send at, both for the CPU and wake-ups of the program's own
// threads. WINDOWS runs of SECONDS each (default 3), min/median/max over them;
// `realtime` asks for the real-time grant as the programs do (it needs the
// limits or root), and the figures say whether it was granted. FLOOR_PERCENT:
// the floor measured in the same run (bench_program floor), for the ratio.
// tradeoff: at 40 px/s with the mark fixed at LEAD_MS, the dry moments
// against the wake-ups and the CPU.
// hellser's low-water mark is measured as the program measures it
// (hellser_wake_latency), with or without the grant.
#include <dirent.h>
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
#include <tuple>
#include <vector>

#include "apps/hellser/hellser_outputs.h"
#include "apps/hellspk/hellspk_options.h"
#include "apps/hellspk/hellspk_outputs.h"
#include "bench/pty_uart.h"
#include "bench/report.h"
#include "core/key.h"
#include "core/keyboard.h"
#include "core/program.h"
#include "core/program_flow.h"
#include "platform/audio/wav_output.h"
#include "platform/os/realtime.h"
#include "platform/os/wake_fd.h"
#include "platform/ptt/keying_serial_line.h"
#include "platform/serial/capture_log.h"
#include "platform/serial/com_driver.h"
#include "platform/serial/paced_serial_line.h"
#include "platform/serial/tty_serial_line.h"
#include "serial/serial_edition.h"
#include "serial/sound_serial_line.h"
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

// The operator: the option, ^F twice (non-print 10 %), then F2 whenever
// fewer than kLowWater characters wait; idle, nothing after the option.
// Ends the run after `seconds` from then, calling `at_end` first (while the
// transmission is still under way). An idle read sleeps as the terminal
// would, until a watched descriptor, a signal or the deadline.
class MacroKeys : public KeyInput {
 public:
  static constexpr std::size_t kLowWater = 40;

  MacroKeys(char option, bool idle, double seconds, std::function<void()> at_end)
      : option_(option), idle_(idle), seconds_(seconds), at_end_(std::move(at_end)) {}
  void attach(const Program& p) { program_ = &p; }

  void pump(const Deliver& deliver) override {
    const ProgramState& s = program_->state;
    if (step_ == 0) {
      deliver(std::string(1, option_));
      ++step_;
      return;
    }
    if (s.speed == 0) return;  // still in the menu
    if (step_ < 3) {
      if (idle_) {
        step_ = 3;
      } else {
        deliver(ordinary_key(6));
        ++step_;
      }
      if (step_ == 3) {
        start_ = Clock::now();
        if (on_start_) on_start_();
      }
      return;
    }
    if (Clock::now() - start_ >= std::chrono::duration<double>(seconds_)) {
      at_end_();
      throw ScriptDone{};
    }
    if (idle_) return;
    if (awaiting_ && s.queue.size() > size_at_press_) awaiting_ = false;
    if (!awaiting_ && s.queue.size() < kLowWater) {
      size_at_press_ = s.queue.size();
      awaiting_ = true;
      deliver(extended_key(scan::kF2));
    }
  }
  void wait(const WaitFor& what) override {
    std::optional<Clock::time_point> until = what.until;
    if (step_ >= 3) {
      const auto end = start_ + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(seconds_));
      if (!until || end < *until) until = end;
    } else {
      until = Clock::now() + std::chrono::milliseconds(2);
    }
    std::vector<int> fds = what.fds;
    fds.push_back(termination_fd());
    wait_for_readable(fds, until);
  }
  // Runs once the window starts (the option chosen, the fraction set).
  void on_start(std::function<void()> f) { on_start_ = std::move(f); }

 private:
  char option_;
  bool idle_;
  double seconds_;
  std::function<void()> at_end_;
  std::function<void()> on_start_;
  const Program* program_ = nullptr;
  int step_ = 0;
  Clock::time_point start_;
  bool awaiting_ = false;
  std::size_t size_at_press_ = 0;
};

// The processor time and wake-ups of the program's own threads: the
// process's, less those of the benchmark's threads (the far end of the
// port).
class ThreadCost {
 public:
  void leave_out(pid_t tid, std::function<double()> cpu_seconds) {
    left_out_.push_back({tid, std::move(cpu_seconds)});
  }
  void start() {
    cpu0_ = cpu();
    switches0_ = switches();
    t0_ = Clock::now();
  }
  // Share of one core, and wake-ups per second, since start().
  std::pair<double, double> since_start() const {
    const double wall = std::chrono::duration<double>(Clock::now() - t0_).count();
    return {100.0 * (cpu() - cpu0_) / wall, static_cast<double>(switches() - switches0_) / wall};
  }

 private:
  struct LeftOut {
    pid_t tid;
    std::function<double()> cpu_seconds;
  };
  double cpu() const {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    double total = static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    for (const LeftOut& l : left_out_) total -= l.cpu_seconds();
    return total;
  }
  // Voluntary context switches of every thread not left out.
  long switches() const {
    long total = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return 0;
    while (const dirent* e = readdir(tasks)) {
      if (e->d_name[0] == '.') continue;
      const pid_t tid = std::atoi(e->d_name);
      if (std::any_of(left_out_.begin(), left_out_.end(),
                      [tid](const LeftOut& l) { return l.tid == tid; })) {
        continue;
      }
      std::ifstream status(std::string("/proc/self/task/") + e->d_name + "/status");
      std::string line;
      while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::atol(line.c_str() + 24);
      }
    }
    closedir(tasks);
    return total;
  }

  std::vector<LeftOut> left_out_;
  double cpu0_ = 0;
  long switches0_ = 0;
  Clock::time_point t0_;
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
class LeadProbe : public SerialLine {
 public:
  LeadProbe(std::unique_ptr<SerialLine> inner, std::function<uint64_t()> queued)
      : inner_(std::move(inner)), queued_(std::move(queued)) {}
  void apply_format(const FrameFormat& f) override { inner_->apply_format(f); }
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
  SerialLine& inner() { return *inner_; }

  uint64_t max_lead = 0;
  double max_gap_ms = 0;

 private:
  std::unique_ptr<SerialLine> inner_;
  std::function<uint64_t()> queued_;
  std::optional<Clock::time_point> last_return_;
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
  Gaps gaps;        // found in the WAV file or at the port's far end
  double slip = 0;  // s the WAV writer's timeline fell behind
  bool realtime = false;
  uint64_t underruns = 0;
  double max_gap_ms = 0;   // the program's longest time between two writes
  double lead = 0;         // bytes (hellser) or seconds (hellspk)
  double cpu_percent = 0;  // the program's own threads
  double wakeups = 0;      // per second, the program's own threads
  double seconds = 0;
  uint64_t sent = 0;     // bytes or notes
  double mark_ms = -1;   // hellser: the measured lead at the end (ms of the line)
  double worst_ms = -1;  // hellser: the worst wake-up lateness it held
};

// What one window runs: the output, the option chosen (its speed) and
// whether anything is sent.
struct Window {
  std::string output;
  char option = '1';
  bool idle = false;
  double seconds = 0;
  Realtime* realtime = nullptr;
  double fixed_lead_ms = 0;  // hellser: a low-water mark fixed at this lead; 0: measured
};

// Option 1: speed 200, 2: 10, 3: 2, 4: 100, 5: 25, 6: 40 px/s.
const std::string kHellserSettings =
    crlf({kText, "CQ", "QRA", "- .", "200,3", "10,3", "2,3", "100,1", "25,2", "40,3", "1"});
// Option 1: speed 100, 2: 10, 3: 2, 4: 25, 5: 40, 6: 200 px/s.
const std::string kHellspkSettings = crlf({kText, "CQ", "QRA", "- .", "73", "100,50", "10,50",
                                           "2,50", "25,20", "40,30", "200,50", "800", "1000"});

Figures run_hellser(const Window& w) {
  WorkDir dir;
  const std::string settings = dir.file("ORRY1_5.CFG", kHellserSettings);
  const bool wav = w.output == "hellser-wav";
  const bool port = w.output == "hellser-port";
  HellserOptions options;
  if (wav) options.wav_file = dir.file("line.wav");
  if (!port) options.capture_file = dir.file("line.bin");
  std::optional<PtyUart> uart;
  if (port) uart.emplace(kLineByteRate);
  LeadProbe* probe = nullptr;
  Figures f;
  if (w.realtime) f.realtime = w.realtime->request_for_this_thread();
  // The low-water mark as hellser chooses it: measured from the writer's wake-ups.
  WakeLatency latency = hellser_wake_latency(f.realtime);
  RoomWaitHooks hooks = with_measured_lead({}, latency);
  if (w.fixed_lead_ms > 0) {
    // The trade-off: the same runs at a mark chosen by hand.
    // Its wake-ups are still measured (with_measured_lead's woke_late).
    hooks.low_water_seconds = [&w] { return w.fixed_lead_ms / 1e3; };
  }
  UartComDriver driver([&](const DeviceString& d) {
    SerialOutputs outputs;
    if (port) {
      // As open_hellser_outputs opens a port, on the pseudo-terminal's calls.
      KeyingTiming timing;
      timing.held = static_cast<double>(kTransmitQueueBytes) / kLineByteRate;  // s
      outputs.host = std::make_unique<KeyingSerialLine>(
          std::make_unique<TtySerialLine>(
              TtySerialOptions{uart->path(), "", false, true, nullptr, hooks}, uart->calls()),
          nullptr, timing, steady_keying_clock());
    } else {
      outputs = open_hellser_outputs(options, d, {}, nullptr, w.realtime, hooks);
    }
    const SerialLine* line = outputs.host.get();
    std::function<uint64_t()> queued = [line] {
      const std::optional<SerialLineStats> s = line->stats();
      return s ? s->queued : 0;
    };
    if (port) queued = [&uart] { return uart->queued(); };
    auto wrapped = std::make_unique<LeadProbe>(std::move(outputs.host), queued);
    probe = wrapped.get();
    outputs.host = std::move(wrapped);
    return outputs;
  });
  SerialEdition edition(driver);
  Screen screen;
  ThreadCost cost;
  if (uart) cost.leave_out(uart->reader_tid(), [&uart] { return uart->reader_cpu_seconds(); });
  MacroKeys keys(w.option, w.idle, w.seconds, [&] {
    f.seconds = w.seconds;
    std::tie(f.cpu_percent, f.wakeups) = cost.since_start();
    // The sound of the line and a port keep no lead of their own: the probe
    // watches their queue.
    f.lead = static_cast<double>(probe->max_lead);
    if (const std::optional<SerialLineStats> s = probe->inner().stats()) {
      f.underruns = s->idle_slots.value_or(s->underruns);
      f.lead = std::max(f.lead, static_cast<double>(s->max_lead));
    }
    f.sent = driver.bytes_written();
    f.max_gap_ms = probe->max_gap_ms;
    f.mark_ms = w.fixed_lead_ms > 0 ? w.fixed_lead_ms : 1e3 * latency.lead_seconds();
    f.worst_ms = 1e3 * latency.worst_seconds();
  });
  keys.on_start([&] { cost.start(); });
  Keyboard keyboard(keys);
  Program program(edition, screen, keyboard);
  program.settings_path = settings;
  keys.attach(program);
  try {
    run_program(program);
  } catch (const ScriptDone&) {
  }
  driver.emergency_rts_off();
  // The transmission has ended: the writer's slip is final.
  if (const std::optional<SerialLineStats> s = probe->inner().stats()) {
    f.slip = s->slip_seconds.value_or(0);
  }
  driver.close();  // the files complete
  if (wav) {
    f.gaps =
        gaps_between(silences_in(*options.wav_file), silences_in_bytes(*options.capture_file, '7'));
  }
  if (uart) {
    const PtyUart::Gaps g = uart->gaps();
    f.gaps.count = static_cast<int>(g.count);
    f.gaps.longest_ms = g.longest_ms;
    f.gaps.sounding_seconds = static_cast<double>(g.bytes) / kLineByteRate;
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

Figures run_hellspk(const Window& w) {
  WorkDir dir;
  const std::string settings = dir.file("ORRY1_2.CFG", kHellspkSettings);
  HellspkOptions options;
  options.wav_file = dir.file("sound.wav");
  const HellspkSound sound = open_hellspk_sound(options, w.realtime);
  SpeakerOutput speaker(*sound.output, Waveform::kSine, nullptr);
  Figures f;
  if (w.realtime) f.realtime = w.realtime->request_for_this_thread();
  NoteLeadProbe probe(speaker, *sound.output);
  SpeakerEdition edition(probe, "bench");
  Screen screen;
  ThreadCost cost;
  MacroKeys keys(w.option, w.idle, w.seconds, [&] {
    f.seconds = w.seconds;
    std::tie(f.cpu_percent, f.wakeups) = cost.since_start();
    f.underruns = speaker.underruns();
    f.lead = probe.max_lead;
    f.sent = probe.notes;
  });
  keys.on_start([&] { cost.start(); });
  Keyboard keyboard(keys);
  keyboard.watch(speaker);
  Program program(edition, screen, keyboard);
  program.settings_path = settings;
  keys.attach(program);
  speaker.start();
  try {
    run_program(program);
  } catch (const ScriptDone&) {
  }
  speaker.emergency_stop();
  speaker.stop();
  sound.output->stop();
  f.slip = sound.output->stats().slip_seconds.value_or(0);
  // The notes are tones back to back: the recording has no silence of its own.
  if (!w.idle) f.gaps = gaps_between(silences_in(dir.file("sound.wav")), {});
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

// min / median / max of the windows.
std::string spread(std::vector<double> v, int decimals, const std::string& unit) {
  std::sort(v.begin(), v.end());
  return fixed(v[v.size() / 2], decimals) + unit + " (min " + fixed(v.front(), decimals) +
         ", max " + fixed(v.back(), decimals) + ")";
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The name the figures give the output, e.g. "hellser --wav", "hellser on a pty port".
std::string output_name(const std::string& output) {
  if (output == "hellser-port") return "hellser on a pty port";
  return output.substr(0, 7) + " --" + output.substr(8);
}

// The option of `speed` in the settings above; 0 where there is none.
char option_of(const std::string& output, int speed) {
  const bool serial = output.rfind("hellser", 0) == 0;
  if (speed == 40) return serial ? '6' : '5';
  if (speed == 200) return serial ? '1' : '6';
  if (speed == 100 && !serial) return '1';
  return 0;
}

void report_cost(const std::string& output, const std::string& mode, const std::string& grant,
                 const std::vector<Figures>& runs, double seconds, double floor_percent) {
  std::vector<double> cpu, wakeups;
  for (const Figures& f : runs) {
    cpu.push_back(f.cpu_percent);
    wakeups.push_back(f.wakeups);
  }
  const std::string name = output_name(output);
  const std::string id = output.substr(0, 7) + "_" + output.substr(8);
  const std::string conditions = std::to_string(runs.size()) + " runs of " + fixed(seconds, 0) +
                                 " s in-process (no terminal), the program's own threads; " +
                                 grant + "; median (min, max); " + load_note();
  if (mode == "idle") {
    const bool met = median_of(cpu) <= 0.1 && median_of(wakeups) <= 5;
    report("cpu_idle_" + id, "CPU idle at the operating screen, " + name,
           spread(cpu, 3, " %") + "; " + spread(wakeups, 1, " wake-ups/s"),
           "<= 0.1 %, <= 5 wake-ups/s", met, conditions);
    return;
  }
  const bool goal = mode == "40" && floor_percent > 0;
  const double ratio = floor_percent > 0 ? median_of(cpu) / floor_percent : 0;
  std::vector<double> marks;
  for (const Figures& f : runs) marks.push_back(f.mark_ms);
  const std::string mark = "; the low-water mark at the end " + spread(marks, 1, " ms");
  const std::string grant_id = grant == "with the real-time grant" ? "_rt" : "";
  report("cpu_send_" + id + "_" + mode + grant_id,
         "CPU while sending at " + mode + " px/s, " + name + ", " + grant,
         spread(cpu, 3, " %") + "; " + spread(wakeups, 0, " wake-ups/s") +
             (floor_percent > 0 ? "; " + fixed(ratio, 2) + " x the floor" : ""),
         goal ? "<= 60 wake-ups/s, <= 1.5 x the floor" : "shown",
         !goal || (median_of(wakeups) <= 60 && ratio <= 1.5),
         "non-print 10 %, queue kept full by F2; the floor (one wake-up and a 512-byte write, 32 "
         "a second) " +
             fixed(floor_percent, 3) + " % in the same run" + mark + "; " + conditions);
}

void report_load(const std::string& output, bool ask_realtime, const std::string& grant,
                 const std::vector<Figures>& runs, double seconds, bool loaded) {
  const std::string id_suffix = std::string(loaded ? "" : "_quiet") + (ask_realtime ? "_rt" : "");
  const std::string span = std::to_string(runs.size()) + " windows of " + fixed(seconds, 0) +
                           (loaded ? " s under stress-ng, " : " s, no load added, ") + grant +
                           "; " + load_note();
  // Dry moments are to be 0 unloaded, and under load with the grant;
  // without it under load they are shown.
  const bool must_be_dry_free = !loaded || ask_realtime;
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
  const double worst = *std::max_element(longest.begin(), longest.end());
  const std::string name = output_name(output);
  const std::string id = output.substr(0, 7) + "_" + output.substr(8) + id_suffix;
  const std::string what_grant = std::string(loaded ? ", under load" : ", unloaded") +
                                 (ask_realtime ? ", real-time asked" : ", without the grant");
  std::vector<double> marks, latest;
  for (const Figures& f : runs) {
    marks.push_back(f.mark_ms);
    latest.push_back(f.worst_ms);
  }
  const std::string mark = output == "hellspk-wav"
                               ? ""
                               : "; the low-water mark at each end " + per_window(marks, 1) +
                                     " ms (worst wake-up lateness held " + per_window(latest, 1) +
                                     " ms)";
  const std::string dry_goal = must_be_dry_free ? "0" : "shown";
  if (output == "hellser-capture") {
    report("gaps_" + id, "Dry moments, " + name + what_grant,
           fixed(total_underruns, 0) + " (per window " + per_window(underruns, 0) + ")", dry_goal,
           !must_be_dry_free || total_underruns == 0,
           "the paced line's own count (a capture holds no time); speed 200, non-print 10 %, " +
               std::to_string(sent) + " bytes" + mark + "; " + span);
  } else if (output == "hellser-port") {
    report("gaps_" + id, "Dry moments on the port path, " + name + what_grant,
           fixed(total_gaps, 0) + " (per window " + per_window(gaps, 0) + "; longest " +
               fixed(worst, 1) + " ms)",
           dry_goal, !must_be_dry_free || total_gaps == 0,
           "moments of more than 2 ms at which the far end, read at 16457 bytes/s, found no "
           "byte while RTS was up; " +
               fixed(sounding, 0) + " s of bytes; speed 200, non-print 10 %" + mark + "; " + span);
  } else {
    report("gaps_" + id, "Gaps in the WAV file, " + name + what_grant,
           fixed(total_gaps, 0) + " (per window " + per_window(gaps, 0) + "; longest " +
               fixed(worst, 0) + " ms)",
           "0", total_gaps == 0,
           "silences of 2 ms or more inside " + fixed(sounding, 0) + " s of keyed sound that the " +
               (output == "hellser-wav" ? "byte stream (the capture)" : "notes") +
               " do not have; " + span);
    report(
        "slip_" + id, "Slip of the WAV timeline, " + name + what_grant,
        spread(slip, 3, " s") + " per window", "shown", true,
        "time the writer waited for late bytes or woke late, counted by the WAV output; " + span);
    report("underruns_" + id, "Empty slots while keyed, " + name + what_grant,
           per_window(underruns, 0) + " per window", "shown", true,
           "the source's own count: the writer waits them out, so they leave no gap; " + span);
  }
  const bool bytes = output != "hellspk-wav";
  const double bound = bytes ? 512 : 32 * 0.01 + 0.01;
  const double most = *std::max_element(lead.begin(), lead.end());
  report("lead_" + id, "Lead, " + name + what_grant,
         bytes ? fixed(most, 0) + " bytes" : fixed(most, 3) + " s of notes",
         bytes ? "<= 512 bytes" : "<= 32 notes (0.33 s)", most <= bound, "the largest; " + span);
  report("cpu_load_" + id, "CPU in-process under load, " + name + what_grant, spread(cpu, 2, " %"),
         "shown", true, "the program's own threads, no terminal; median (min, max); " + span);
}

// One row of the trade-off between the lead and the wake-ups: the runs at
// 40 px/s with the mark fixed at `lead_ms`.
void report_tradeoff(const std::string& output, bool granted, const std::vector<Figures>& runs,
                     double seconds, double lead_ms, double floor_percent) {
  std::vector<double> cpu, wakeups, dry, latest;
  for (const Figures& f : runs) {
    cpu.push_back(f.cpu_percent);
    wakeups.push_back(f.wakeups);
    dry.push_back(static_cast<double>(output == "hellser-port" ? f.gaps.count : f.underruns));
    latest.push_back(f.worst_ms);
  }
  const double ratio = floor_percent > 0 ? median_of(cpu) / floor_percent : 0;
  const std::string id = output.substr(0, 7) + "_" + output.substr(8);
  report("tradeoff_" + id + "_" + fixed(lead_ms, 0) + (granted ? "_rt" : ""),
         "Lead against wake-ups, " + output_name(output) + ", mark at " + fixed(lead_ms, 1) +
             " ms (" + fixed(lead_ms * kLineByteRate / 1e3, 0) + " bytes), " +
             (granted ? "with the grant" : "without the grant"),
         fixed(std::accumulate(dry.begin(), dry.end(), 0.0), 0) + " dry (per window " +
             per_window(dry, 0) + "); " + spread(wakeups, 0, " wake-ups/s") + "; " +
             spread(cpu, 3, " %") +
             (floor_percent > 0 ? " (" + fixed(ratio, 2) + " x the floor)" : ""),
         "shown", true,
         "40 px/s, non-print 10 %, queue kept full by F2, no load added; worst wake-up lateness "
         "per window " +
             per_window(latest, 1) + " ms; " + std::to_string(runs.size()) + " windows of " +
             fixed(seconds, 0) + " s; " + load_note());
}

int run(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: bench_paced hellser-capture|hellser-wav|hellser-port|hellspk-wav "
                 "load|quiet|tradeoff|idle|40|200 SECONDS [WINDOWS] [realtime|-] [FLOOR_PERCENT] "
                 "[LEAD_MS]\n";
    return 2;
  }
  Window w;
  w.output = argv[1];
  const std::string mode = argv[2];
  w.seconds = std::atof(argv[3]);
  const int windows = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
  const bool ask_realtime = argc > 5 && std::string(argv[5]) == "realtime";
  const double floor_percent = argc > 6 ? std::atof(argv[6]) : 0;
  w.fixed_lead_ms = argc > 7 ? std::atof(argv[7]) : 0;
  Realtime realtime;
  if (ask_realtime) w.realtime = &realtime;
  const bool serial = w.output.rfind("hellser-", 0) == 0;
  if (!serial && w.output != "hellspk-wav") {
    std::cerr << "bench_paced: no output \"" << w.output << "\"\n";
    return 2;
  }
  w.idle = mode == "idle";
  const bool dry_runs = mode == "load" || mode == "quiet";
  const bool tradeoff = mode == "tradeoff";
  w.option = dry_runs ? '1'
             : w.idle ? '2'
                      : option_of(w.output, tradeoff ? 40 : std::atoi(mode.c_str()));
  if (w.option == 0) {
    std::cerr << "bench_paced: no mode \"" << mode << "\"\n";
    return 2;
  }
  std::vector<Figures> runs;
  for (int i = 0; i < windows; ++i) runs.push_back(serial ? run_hellser(w) : run_hellspk(w));
  const bool granted =
      std::all_of(runs.begin(), runs.end(), [](const Figures& f) { return f.realtime; });
  const std::string grant =
      ask_realtime ? (granted ? "with the real-time grant" : "real-time asked for and refused")
                   : "without the real-time grant";
  if (tradeoff) {
    report_tradeoff(w.output, granted && ask_realtime, runs, w.seconds, w.fixed_lead_ms,
                    floor_percent);
  } else if (dry_runs) {
    report_load(w.output, ask_realtime, grant, runs, w.seconds, mode == "load");
  } else {
    report_cost(w.output, mode, grant, runs, w.seconds, floor_percent);
  }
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
