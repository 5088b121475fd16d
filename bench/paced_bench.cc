// The paced outputs in real time, in-process: the whole program (menu, main
// loop, emitters) on a screen model, with a keyboard that presses F2 whenever
// the text queue runs low, sending through the same outputs that the
// programs open. Counts what the outputs count: underruns (the queue empty
// while a transmission waits for more; of the line's sound, the idle slots),
// and the lead (how far the program runs ahead of what has gone out).
//
//   bench_paced OUTPUT SECONDS
//
// Run under `nice -n N`, its figures say so (bench/run adds runs at nice -10
// where it may, to show what a higher priority does under load).
// OUTPUT: hellser-capture (the line paced at 16457 bytes/s, every byte to a
// capture file), hellser-wav (the line's sound to a WAV file at 48 kHz) or
// hellspk-wav (the notes to a WAV file). hellser sends at speed 200 with the
// non-print fraction at 10 %, hellspk at speed 100, non-print 10 %.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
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

struct Figures {
  uint64_t underruns = 0;
  double max_gap_ms = 0;         // the program's longest time between two writes
  double max_lag_ms = -1;        // the WAV writer's longest pause between two blocks
  double max_oversleep_ms = -1;  // the program's longest wait for the processor after a sleep
  double lead = 0;               // bytes (hellser) or seconds (hellspk)
  double cpu_percent = 0;
  double seconds = 0;
  uint64_t sent = 0;  // bytes or notes
};

Figures run_hellser(bool wav, double seconds) {
  WorkDir dir;
  const std::string settings = dir.file(
      "ORRY1_5.CFG",
      crlf({kText, "CQ", "QRA", "- .", "200,3", "10,3", "2,3", "100,1", "25,2", "40,3", "1"}));
  HellserOptions options;
  if (wav) {
    options.wav_file = dir.file("line.wav");
  } else {
    options.capture_file = dir.file("line.bin");
  }
  LeadProbe* probe = nullptr;
  std::unique_ptr<WavLagMonitor> lag;
  // The sleeps of a write waiting for room, and how much longer than asked
  // each took: the time the program's thread waited for the processor.
  double max_oversleep_ms = 0;
  auto measuring_sleep = [&max_oversleep_ms](double seconds) {
    const Clock::time_point t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double over =
        std::chrono::duration<double, std::milli>(Clock::now() - t0).count() - seconds * 1000;
    max_oversleep_ms = std::max(max_oversleep_ms, over);
  };
  SerialDriver driver([&](const DeviceString& d) {
    // As the program opens them, with the sleeps of a full queue measured.
    SerialOutputs outputs = open_hellser_outputs(options, d, {}, measuring_sleep);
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
    f.max_oversleep_ms = max_oversleep_ms;
    if (lag) f.max_lag_ms = lag->max_lag_ms();
  });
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

Figures run_hellspk(double seconds) {
  WorkDir dir;
  const std::string settings =
      dir.file("ORRY1_2.CFG", crlf({kText, "CQ", "QRA", "- .", "73", "100,50", "10,50", "2,50",
                                    "25,20", "40,30", "200,50", "800", "1000"}));
  HellspkOptions options;
  options.wav_file = dir.file("sound.wav");
  const HellspkSound sound = open_hellspk_sound(options);
  SpeakerOutput speaker(*sound.output, Waveform::kSine, nullptr);
  NoteLeadProbe probe(speaker, *sound.output);
  SpeakerEdition edition(probe, "bench");
  Screen screen;
  Figures f;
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
  return f;
}

std::string load_note() {
  std::ifstream in("/proc/loadavg");
  double one = 0;
  in >> one;
  return "load average " + fixed(one, 1) + " on " +
         std::to_string(std::thread::hardware_concurrency()) + " cores at the end";
}

// A run at another scheduling priority (nice) says so in its figures.
void report_run(const std::string& id, const std::string& what, const std::string& measured,
                const std::string& goal, bool met, const std::string& conditions) {
  errno = 0;
  const int nice_value = getpriority(PRIO_PROCESS, 0);
  if (nice_value == 0) return report(id, what, measured, goal, met, conditions);
  const std::string n = std::to_string(nice_value);
  report(id + "_nice" + n, what + " at nice " + n, measured, goal, met, conditions);
}

int run(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: bench_paced hellser-capture|hellser-wav|hellspk-wav SECONDS\n";
    return 2;
  }
  const std::string output = argv[1];
  const double seconds = std::atof(argv[2]);
  const std::string span = fixed(seconds / 60, 1) + " min";
  if (output == "hellser-capture" || output == "hellser-wav") {
    const bool wav = output == "hellser-wav";
    const Figures f = run_hellser(wav, seconds);
    const std::string flag = wav ? "--wav" : "--capture";
    const std::string conditions = "speed 200, non-print 10 %, " + span + ", " +
                                   std::to_string(f.sent) + " bytes; " + load_note();
    report_run("underruns_hellser_" + output.substr(8), "Underruns, hellser " + flag,
               std::to_string(f.underruns) + (wav ? " idle slots" : " empty-queue gaps"), "0",
               f.underruns == 0, conditions);
    report_run("lead_hellser_" + output.substr(8), "Lead over the line, hellser " + flag,
               fixed(f.lead, 0) + " bytes (" + fixed(f.lead / kLineByteRate * 1000, 1) + " ms)",
               "<= 512 bytes", f.lead <= 512, conditions);
    std::string between =
        "the program's longest time between two writes " + fixed(f.max_gap_ms, 1) + " ms";
    if (f.max_lag_ms >= 0) {
      between += ", its longest oversleep in a write " + fixed(f.max_oversleep_ms, 1) +
                 " ms, the WAV writer's longest pause between two blocks " +
                 fixed(f.max_lag_ms, 1) + " ms";
    }
    report_run("gap_hellser_" + output.substr(8),
               "Longest work between two writes, hellser " + flag, fixed(f.max_gap_ms, 1) + " ms",
               "< 31 ms (the queue)", f.max_gap_ms < 31.1, between + "; " + conditions);
    report_run("cpu_inprocess_hellser_" + output.substr(8),
               "CPU in-process (no terminal), hellser " + flag, fixed(f.cpu_percent, 2) + " %",
               wav ? "<= 5 %" : "<= 2 %", f.cpu_percent <= (wav ? 5.0 : 2.0), conditions);
  } else if (output == "hellspk-wav") {
    const Figures f = run_hellspk(seconds);
    const std::string conditions = "speed 100, non-print 10 %, " + span + ", " +
                                   std::to_string(f.sent) + " notes; " + load_note();
    report_run("underruns_hellspk_wav", "Underruns, hellspk --wav",
               std::to_string(f.underruns) + " silent buffers", "0", f.underruns == 0, conditions);
    // At most a full note queue of the longest notes (1 / speed s), and the
    // WAV output's block that was pulled ahead of its time.
    const double bound = 32 * 0.01 + 0.01;
    report_run("lead_hellspk_wav", "Lead over the sound, hellspk --wav",
               fixed(f.lead, 3) + " s of notes", "<= 32 notes (" + fixed(bound, 2) + " s)",
               f.lead <= bound, conditions);
    report_run("cpu_inprocess_hellspk_wav", "CPU in-process (no terminal), hellspk --wav",
               fixed(f.cpu_percent, 2) + " %", "<= 3 %", f.cpu_percent <= 3.0, conditions);
  } else {
    std::cerr << "bench_paced: no output \"" << output << "\"\n";
    return 2;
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
