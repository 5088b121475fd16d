// The built programs on a terminal of their own: CPU time at the operating
// screen (idle, and sending with the queue kept full by macro keys) and the
// time from a key written into the terminal to its cell on the queue line.
//
//   bench_program SCENARIO BIN_DIR [SECONDS [FLOOR_LINE FLOOR_SOUND [no-grant]]]
//
// SCENARIO: idle-hellser, idle-hellser-wav, idle-hellspk (three runs each);
// send-hellser-capture, send-hellser-wav, send-hellspk-wav (40 px/s, three
// runs each, with the peak resident memory); send-hellser-capture-fast,
// send-hellser-wav-fast (200 px/s), send-hellspk-wav-fast (1000 px/s);
// startup-hellser, startup-hellspk; latency-hellser, latency-hellser-fast,
// latency-hellspk, latency-hellspk-fast (speed 10, and 200 or 100 px/s);
// wake-floor (what one sleep and wake-up costs on this machine by itself);
// floor (the least a program sending on the line, or making its sound, can
// cost: the figures FLOOR_LINE and FLOOR_SOUND, in %, that the sending rows
// of the same run are held to). `no-grant` runs the program refused the
// real-time grant, as an ordinary user is.
// CPU is the run time of the program's threads (/proc/PID/task/*/schedstat,
// in ns) over SECONDS (default 20) of wall time, as a share of one core; the
// wake-ups are its threads' voluntary context switches.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/pty_program.h"
#include "bench/report.h"
#include "platform/serial/uart8250.h"

namespace hell::bench {
namespace {

namespace fs = std::filesystem;

// Long enough that three presses of F2 keep either program busy for a while.
const std::string kLongText =
    "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 1234567890 "
    "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 1234567890 "
    "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 1234567890";

std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// Option 1: speed 200 (the fastest it accepts), 2: 10, 3: 2, 6: 40 px/s.
std::string hellser_settings() {
  return crlf({kLongText, "CQ CQ DE TEST", "NAME PAT", "- .", "200,3", "10,3", "2,3", "100,1",
               "25,2", "40,3", "1"});
}

// Option 1: speed 100, 2: 10, 3: 2, 5: 40, 6: 1000 px/s; centre 800 Hz, FSK offset 1000 Hz.
std::string hellspk_settings() {
  return crlf({kLongText, "CQ CQ DE TEST", "NAME PAT", "- .", "73 DE TEST", "100,50", "10,50",
               "2,50", "25,20", "40,30", "1000,50", "800", "1000"});
}

struct Edition {
  std::string program;   // hellser, hellspk
  std::string settings;  // file name
  std::string contents;
  int non_print_row;
  int non_print_column;
};

const Edition kHellser{"hellser", "ORRY1_5.CFG", hellser_settings(), 12, 32};
const Edition kHellspk{"hellspk", "ORRY1_2.CFG", hellspk_settings(), 12, 18};

const std::string kF2 = "\x1bOQ";
const std::string kF3 = "\x1bOR";
const std::string kEsc = "\x1b";
const std::string kFast = "\x06";  // ^F: non-print fraction down by 10 %

class Scenario {
 public:
  Scenario(const Edition& e, const std::string& bin_dir, const std::vector<std::string>& args,
           bool realtime_allowed = true)
      : edition_(e) {
    char pattern[] = "/tmp/hell-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    std::ofstream(dir_ + "/" + e.settings, std::ios::binary) << e.contents;
    std::vector<std::string> argv = {fs::absolute(bin_dir + "/" + e.program).string()};
    for (const std::string& a : args) argv.push_back(a);
    program_ = std::make_unique<PtyProgram>(argv, dir_, realtime_allowed);
  }
  ~Scenario() {
    program_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  PtyProgram& program() { return *program_; }
  std::string file(const std::string& name) const { return dir_ + "/" + name; }

  // From the menu to the operating screen of `option`, with the non-print
  // fraction lowered `fast_presses` times.
  void choose(char option, int fast_presses = 0) {
    expect(program_->wait_for([](const VtScreen& s) { return s.contains("Choose option"); }, 10),
           "no menu");
    program_->type(std::string(1, option));
    expect(program_->wait_for([](const VtScreen& s) { return s.contains("Current settings"); }, 10),
           "no operating screen");
    for (int i = 0; i < fast_presses; ++i) program_->type(kFast);
    if (fast_presses == 2) {
      const Edition& e = edition_;
      expect(program_->wait_for(
                 [&e](const VtScreen& s) {
                   return s.at(e.non_print_row, e.non_print_column, 2) == "10";
                 },
                 5),
             "the non-print fraction did not go to 10 %");
    }
  }

  // ESC, then Q in the menu; the exit status.
  int quit() {
    program_->type(kEsc);
    program_->wait_for([](const VtScreen& s) { return s.contains("Choose option"); }, 30);
    program_->type("Q");
    const std::optional<int> status = program_->wait_exit(30);
    return status.value_or(-1);
  }

  // Throws with the screen as it stands, so that a failed run tells why.
  void expect(bool ok, const std::string& what) const {
    if (ok) return;
    std::string screen;
    for (int r = 1; r <= VtScreen::kRows; ++r) screen += program_->screen().row(r) + "\n";
    throw std::runtime_error(
        what + "; the screen:\n" + screen + "last output: " +
        program_->tail().substr(program_->tail().size() -
                                std::min<std::size_t>(300, program_->tail().size())));
  }

 private:
  const Edition& edition_;
  std::string dir_;
  std::unique_ptr<PtyProgram> program_;
};

struct CpuWindow {
  double cpu_percent;
  double seconds;
  double wakeups_per_second;
};

// CPU over `seconds`, pressing F2 every `press_every` seconds (0: never).
CpuWindow measure_cpu(PtyProgram& p, double seconds, double press_every) {
  const double cpu0 = p.cpu_seconds();
  const long switches0 = p.context_switches();
  const Clock::time_point t0 = Clock::now();
  Clock::time_point next_press = t0;
  for (;;) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    if (elapsed >= seconds) break;
    if (press_every > 0 && Clock::now() >= next_press) {
      p.type(kF2);
      next_press +=
          std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(press_every));
    }
    p.pump(20);
  }
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  return {100.0 * (p.cpu_seconds() - cpu0) / wall, wall,
          static_cast<double>(p.context_switches() - switches0) / wall};
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

long lines_of(const std::string& path) {
  const std::string text = contents(path);
  return static_cast<long>(std::count(text.begin(), text.end(), '\n'));
}

std::string status_note(int status) {
  return status == 0 ? "" : "; exit status " + std::to_string(status);
}

// The resident set's peak (VmHWM) of the running program, in MB.
double peak_rss_mb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return -1;
}

// Three runs of a figure: min, median and max.
struct Spread {
  std::vector<double> runs;
  double min() const { return *std::min_element(runs.begin(), runs.end()); }
  double max() const { return *std::max_element(runs.begin(), runs.end()); }
  double median() const {
    std::vector<double> sorted = runs;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
  std::string text(int decimals, const std::string& unit) const {
    return fixed(median(), decimals) + unit + " (min " + fixed(min(), decimals) + ", max " +
           fixed(max(), decimals) + ")";
  }
};

constexpr int kRuns = 3;

struct Output {
  std::string name;               // as the figure names it, e.g. "--capture"
  std::vector<std::string> args;  // the program's options
};

const Output kCapture{"--capture", {"--capture", "line.bin", "--ptt-log", "ptt.log"}};
const Output kLineWav{"--wav", {"--wav", "line.wav", "--ptt-log", "ptt.log"}};
const Output kSoundWav{"--wav", {"--wav", "sound.wav", "--notes", "notes.txt"}};

// Idle at the operating screen, three runs: CPU and wake-ups per second.
void idle(const Edition& e, const std::string& bin, const Output& o, const std::string& id,
          double seconds) {
  Spread cpu, wakeups;
  std::string notes;
  for (int run = 0; run < kRuns; ++run) {
    Scenario s(e, bin, o.args);
    s.choose('2');
    s.program().run_for(2);
    const CpuWindow w = measure_cpu(s.program(), seconds, 0);
    cpu.runs.push_back(w.cpu_percent);
    wakeups.runs.push_back(w.wakeups_per_second);
    notes += status_note(s.quit());
  }
  const bool met = cpu.median() <= 0.1 && wakeups.median() <= 5;
  report(id, "CPU idle at the operating screen, " + e.program + " " + o.name,
         cpu.text(3, " %") + "; " + wakeups.text(1, " wake-ups/s"), "<= 0.1 %, <= 5 wake-ups/s",
         met,
         std::to_string(kRuns) + " runs of " + fixed(seconds, 0) + " s; median (min, max)" + notes);
}

// What a sending row is held to: the floor measured in the same run (0:
// none given, the row is shown) and whether the program may have the
// real-time grant.
struct SendGoal {
  double floor_percent = 0;
  std::string floor_name;  // which floor, for the row
  bool realtime_allowed = true;
};

// Sending at `speed` (option), non-print 10 %, the queue kept full by F2:
// three runs of CPU, and the peak resident memory.
void send(const Edition& e, const std::string& bin, const Output& o, char option, int speed,
          const SendGoal& goal, const std::string& id, double seconds) {
  Spread cpu, wakeups, rss;
  std::string notes;
  bool refused = false;
  for (int run = 0; run < kRuns; ++run) {
    Scenario s(e, bin, o.args, goal.realtime_allowed);
    // The title screen says once that the grant was refused.
    refused =
        s.program().wait_for(
            [](const VtScreen& screen) { return screen.contains("No real-time priority"); }, 2) ||
        refused;
    s.choose(option, 2);
    for (int i = 0; i < 3; ++i) s.program().type(kF2);
    s.program().run_for(3);
    const CpuWindow w = measure_cpu(s.program(), seconds, speed >= 200 ? 2 : 8);
    cpu.runs.push_back(w.cpu_percent);
    wakeups.runs.push_back(w.wakeups_per_second);
    rss.runs.push_back(peak_rss_mb(s.program().pid()));
    const int status = s.quit();
    notes += status_note(status);
    // The program's last words: "the serial line ran dry N times (underruns)".
    const std::string& tail = s.program().tail();
    if (const std::size_t at = tail.rfind("ran dry "); at != std::string::npos) {
      notes += "; " + tail.substr(at, tail.find(" (", at) - at);
    }
    if (e.program == "hellser") {
      const long changes = lines_of(s.file("ptt.log"));
      // One transmission keys RTS once and drops it once.
      if (changes != 2) notes += "; RTS changed " + std::to_string(changes) + " times";
    }
  }
  const std::string grant = goal.realtime_allowed ? "with the real-time grant (root)"
                            : refused ? "without the real-time grant (refused, as for a user)"
                                      : "real-time limits dropped, but no refusal shown";
  const std::string what = "CPU while sending at " + std::to_string(speed) + " px/s, " + e.program +
                           " " + o.name + ", " +
                           (goal.realtime_allowed ? "with the grant" : "without the grant");
  const std::string conditions =
      std::to_string(kRuns) + " runs of " + fixed(seconds, 0) +
      " s, non-print 10 %, queue kept full by F2; " + grant + "; median (min, max)" +
      (goal.floor_percent > 0
           ? "; " + goal.floor_name + " " + fixed(goal.floor_percent, 3) + " % in the same run"
           : "") +
      notes;
  const double ratio = goal.floor_percent > 0 ? cpu.median() / goal.floor_percent : 0;
  const std::string measured =
      cpu.text(3, " %") + "; " + wakeups.text(0, " wake-ups/s") +
      (goal.floor_percent > 0 ? "; " + fixed(ratio, 2) + " x the floor" : "");
  if (goal.floor_percent > 0 && speed == 40) {
    report(id, what, measured, "<= 60 wake-ups/s, <= 1.5 x the floor",
           wakeups.median() <= 60 && ratio <= 1.5, conditions);
  } else {
    report(id, what, measured, "shown", true, conditions);
  }
  if (!goal.realtime_allowed) return;
  report(id + "_rss",
         "Resident memory (peak), " + e.program + " " + o.name + " sending at " +
             std::to_string(speed) + " px/s",
         fixed(rss.max(), 1) + " MB", "<= 10 MB", rss.max() <= 10,
         "VmHWM, the largest of " + std::to_string(kRuns) + " runs");
}

// From the start of the program to the menu on its title screen, three runs.
void startup(const Edition& e, const std::string& bin, const Output& o, const std::string& id) {
  Spread ms;
  for (int run = 0; run < 5; ++run) {
    const Clock::time_point t0 = Clock::now();
    Scenario s(e, bin, o.args);
    const bool shown = s.program().wait_for(
        [](const VtScreen& screen) { return screen.contains("Choose option"); }, 10);
    ms.runs.push_back(shown ? std::chrono::duration<double, std::milli>(Clock::now() - t0).count()
                            : 10000);
    s.quit();
  }
  report(id, "Start-up to the title screen, " + e.program + " " + o.name, ms.text(1, " ms"),
         "<= 20 ms", ms.median() <= 20,
         "fork to the menu drawn on the terminal, 5 runs; median (min, max)");
}

// Keys typed one at a time behind the CQ macro while its first characters
// are on the air (hellspk blanks the queue line whenever a character starts,
// so a key typed into an empty queue is never seen there); each key is a
// character not yet on the queue line.
void latency(const Edition& e, const std::string& bin, const std::vector<std::string>& args,
             char option, const std::string& speed) {
  Scenario s(e, bin, args);
  s.choose(option);
  const int queue_row = 22;
  s.program().type(kF3);
  s.program().run_for(0.3);
  // None of these is in "TRANSMIT" or in the CQ macro.
  const std::string keys = "0123456789BFGHJKLOPUVWXYZ";
  std::vector<double> ms;
  for (const char k : keys) {
    const std::string key(1, k);
    const Clock::time_point t0 = Clock::now();
    s.program().type(key);
    const bool seen = s.program().wait_for(
        [&](const VtScreen& screen) {
          return screen.row(queue_row).find(key) != std::string::npos;
        },
        2);
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    ms.push_back(seen ? took : 2000);
    s.program().run_for(0.03 + 0.002 * static_cast<double>(ms.size() % 7));
  }
  const int status = s.quit();
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];
  const double p95 =
      sorted[static_cast<std::size_t>(0.95 * static_cast<double>(sorted.size() - 1))];
  const double worst = sorted.back();
  report("latency_" + e.program + "_speed_" + speed,
         "Key to queue line while a character is sent, " + e.program + " speed " + speed,
         fixed(worst, 1) + " ms max", "< 20 ms", worst < 20.0,
         std::to_string(ms.size()) + " keys at speed " + speed + "; median " + fixed(median, 1) +
             " ms, 95th percentile " + fixed(p95, 1) + " ms" + status_note(status));
}

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// One ppoll sleep of 1 / `per_second` s on an eventfd nobody writes.
void sleep_on(int fd, int per_second) {
  pollfd p{fd, POLLIN, 0};
  const timespec timeout{0, 1000000000L / per_second};
  ppoll(&p, 1, &timeout, nullptr);
}

// The floor under every CPU figure above: a thread that does nothing but
// sleep in ppoll on an eventfd for 20 ms at a time, as the programs' threads
// sleep, 50 times a second. On a virtual machine each wake-up goes through
// the hypervisor's timer and scheduler and costs far more than on bare metal.
void wake_floor(double seconds) {
  constexpr int kPerSecond = 50;
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) throw std::runtime_error("eventfd failed");
  Spread us;
  for (int run = 0; run < kRuns; ++run) {
    const double cpu0 = thread_cpu_seconds();
    const int wakes = static_cast<int>(seconds * kPerSecond);
    for (int i = 0; i < wakes; ++i) sleep_on(fd, kPerSecond);
    us.runs.push_back(1e6 * (thread_cpu_seconds() - cpu0) / wakes);
  }
  close(fd);
  report("wake_floor", "Cost of one sleep and wake-up on this machine, nothing else done",
         us.text(1, " us") + "; at 50 a second " + fixed(us.median() * kPerSecond / 1e4, 2) +
             " % of a core",
         "shown", true,
         std::to_string(kRuns) + " runs of " + fixed(seconds, 0) +
             " s of ppoll sleeps of 20 ms on an eventfd; the thread's own CPU time; median (min, "
             "max)");
}

// The floor of a program sending on a line of 16457 bytes/s behind a queue
// of 512 bytes: one wake-up and one write of 512 bytes, 32 times a second
// (a pipe, whose far end a thread of its own empties, stands for the line);
// with `synthesis`, also 48 kHz of sound made (a sine, rotated phasor) and
// written as 16-bit samples, as a WAV output must. The thread's own CPU time.
double floor_percent(double seconds, bool synthesis) {
  constexpr int kPerSecond = 32;
  constexpr std::size_t kFrames = 48000 / kPerSecond;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  std::thread drain([&] {
    char sink[8192];
    while (read(pipe_fds[0], sink, sizeof sink) > 0) {
    }
  });
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  const std::string line(512, '\x1f');
  std::vector<float> sound(kFrames);
  std::vector<int16_t> pcm(kFrames);
  float re = 1, im = 0;
  const float c = std::cos(2 * 3.14159265f * 1000 / 48000),
              sn = std::sin(2 * 3.14159265f * 1000 / 48000);
  const double cpu0 = thread_cpu_seconds();
  const int wakes = static_cast<int>(seconds * kPerSecond);
  for (int i = 0; i < wakes; ++i) {
    sleep_on(fd, kPerSecond);
    if (write(pipe_fds[1], line.data(), line.size()) < 0) throw std::runtime_error("write failed");
    if (!synthesis) continue;
    for (std::size_t k = 0; k < kFrames; ++k) {
      const float r = re * c - im * sn;
      im = re * sn + im * c;
      re = r;
      sound[k] = 0.5f * im;
    }
    for (std::size_t k = 0; k < kFrames; ++k) {
      pcm[k] = static_cast<int16_t>(std::lrintf(sound[k] * 32767));
    }
    if (write(pipe_fds[1], pcm.data(), pcm.size() * sizeof pcm[0]) < 0) {
      throw std::runtime_error("write failed");
    }
  }
  const double used = thread_cpu_seconds() - cpu0;
  close(pipe_fds[1]);
  drain.join();
  close(pipe_fds[0]);
  close(fd);
  return 100.0 * used / (static_cast<double>(wakes) / kPerSecond);
}

void floors(double seconds) {
  for (const bool synthesis : {false, true}) {
    Spread percent;
    for (int run = 0; run < kRuns; ++run) percent.runs.push_back(floor_percent(seconds, synthesis));
    const std::string id = synthesis ? "floor_sound" : "floor_line";
    report(id,
           synthesis ? "The floor of a sound output: the line's floor and 48 kHz of sound made and "
                       "written"
                     : "The floor of a line: one wake-up and a 512-byte write, 32 a second",
           percent.text(3, " %") + " of a core", "shown", true,
           std::to_string(kRuns) + " runs of " + fixed(seconds, 0) +
               " s; the thread's own CPU time; median (min, max)");
    // For bench/run, which hands the floor to the rows measured after it.
    std::cout << "FLOOR\t" << id << "\t" << fixed(percent.median(), 4) << "\n";
  }
}

int run(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: bench_program SCENARIO BIN_DIR [SECONDS [FLOOR_LINE FLOOR_SOUND "
                 "[no-grant]]]\n";
    return 2;
  }
  const std::string scenario = argv[1];
  const std::string bin = argv[2];
  const double seconds = argc > 3 ? std::atof(argv[3]) : 20;
  // The floors a sending row is held to, measured in the same run.
  SendGoal line{argc > 4 ? std::atof(argv[4]) : 0, "the floor of a line", true};
  SendGoal sound{argc > 5 ? std::atof(argv[5]) : 0, "the floor of a sound output", true};
  const bool no_grant = argc > 6 && std::string(argv[6]) == "no-grant";
  line.realtime_allowed = sound.realtime_allowed = !no_grant;
  const std::string id_grant = no_grant ? "_nogrant" : "";
  if (scenario == "idle-hellser") {
    idle(kHellser, bin, kCapture, "cpu_idle_hellser_capture", seconds);
  } else if (scenario == "idle-hellser-wav") {
    idle(kHellser, bin, kLineWav, "cpu_idle_hellser_wav", seconds);
  } else if (scenario == "idle-hellspk") {
    idle(kHellspk, bin, kSoundWav, "cpu_idle_hellspk_wav", seconds);
  } else if (scenario == "send-hellser-capture") {
    send(kHellser, bin, kCapture, '6', 40, line, "cpu_send_hellser_capture" + id_grant, seconds);
  } else if (scenario == "send-hellser-wav") {
    send(kHellser, bin, kLineWav, '6', 40, sound, "cpu_send_hellser_wav" + id_grant, seconds);
  } else if (scenario == "send-hellspk-wav") {
    send(kHellspk, bin, kSoundWav, '5', 40, sound, "cpu_send_hellspk_wav" + id_grant, seconds);
  } else if (scenario == "send-hellser-capture-fast") {
    send(kHellser, bin, kCapture, '1', 200, line, "cpu_send_hellser_capture_200" + id_grant,
         seconds);
  } else if (scenario == "send-hellser-wav-fast") {
    send(kHellser, bin, kLineWav, '1', 200, sound, "cpu_send_hellser_wav_200" + id_grant, seconds);
  } else if (scenario == "send-hellspk-wav-fast") {
    send(kHellspk, bin, kSoundWav, '6', 1000, sound, "cpu_send_hellspk_wav_1000" + id_grant,
         seconds);
  } else if (scenario == "floor") {
    floors(seconds);
  } else if (scenario == "startup-hellser") {
    startup(kHellser, bin, kCapture, "startup_hellser");
  } else if (scenario == "startup-hellspk") {
    startup(kHellspk, bin, kSoundWav, "startup_hellspk");
  } else if (scenario == "latency-hellser") {
    latency(kHellser, bin, {"--capture", "line.bin"}, '2', "10");
  } else if (scenario == "latency-hellser-fast") {
    latency(kHellser, bin, {"--capture", "line.bin"}, '1', "200");
  } else if (scenario == "latency-hellspk") {
    latency(kHellspk, bin, {"--wav", "sound.wav"}, '2', "10");
  } else if (scenario == "latency-hellspk-fast") {
    latency(kHellspk, bin, {"--wav", "sound.wav"}, '1', "100");
  } else if (scenario == "wake-floor") {
    wake_floor(seconds);
  } else {
    std::cerr << "bench_program: no scenario \"" << scenario << "\"\n";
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
    std::cerr << "bench_program " << (argc > 1 ? argv[1] : "") << ": " << e.what() << "\n";
    return 1;
  }
}
