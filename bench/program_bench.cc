// The built programs on a terminal of their own: CPU time at the operating
// screen (idle, and sending with the queue kept full by macro keys) and the
// time from a key written into the terminal to its cell on the queue line.
//
//   bench_program SCENARIO BIN_DIR [SECONDS]
//
// SCENARIO: idle-hellser, idle-hellser-wav, idle-hellspk, send-hellser-capture,
// send-hellser-wav, send-hellspk-wav, latency-hellser, latency-hellser-fast,
// latency-hellspk, latency-hellspk-fast (speed 10, and 200 or 100 px/s).
// CPU is the program's own utime + stime (/proc/PID/stat) over SECONDS
// (default 20) of wall time, as a share of one core.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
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

// Option 1: speed 200 (the heaviest case), 2: 10, 3: 2 px/s.
std::string hellser_settings() {
  return crlf({kLongText, "CQ CQ DE TEST", "NAME PAT", "- .", "200,3", "10,3", "2,3", "100,1",
               "25,2", "40,3", "1"});
}

// Option 1: speed 100, 2: 10, 3: 2 px/s; centre 800 Hz, FSK offset 1000 Hz.
std::string hellspk_settings() {
  return crlf({kLongText, "CQ CQ DE TEST", "NAME PAT", "- .", "73 DE TEST", "100,50", "10,50",
               "2,50", "25,20", "40,30", "200,50", "800", "1000"});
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
  Scenario(const Edition& e, const std::string& bin_dir, const std::vector<std::string>& args)
      : edition_(e) {
    char pattern[] = "/tmp/hell-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    std::ofstream(dir_ + "/" + e.settings, std::ios::binary) << e.contents;
    std::vector<std::string> argv = {fs::absolute(bin_dir + "/" + e.program).string()};
    for (const std::string& a : args) argv.push_back(a);
    program_ = std::make_unique<PtyProgram>(argv, dir_);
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

long file_size(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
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

void idle(const Edition& e, const std::string& bin, const std::vector<std::string>& args,
          const std::string& id, const std::string& output, double seconds) {
  Scenario s(e, bin, args);
  s.choose('2');
  s.program().run_for(2);
  const CpuWindow w = measure_cpu(s.program(), seconds, 0);
  const int status = s.quit();
  report(id, "CPU idle at the operating screen, " + e.program + " " + output,
         fixed(w.cpu_percent, 2) + " %", "<= 1 %", w.cpu_percent <= 1.0,
         fixed(w.seconds, 0) + " s; " + fixed(w.wakeups_per_second, 0) + " wake-ups/s" +
             status_note(status));
}

// hellser at speed 200, non-print 10 %; the PTT log shows whether the queue
// ever ran empty (RTS dropped) while the CPU was measured.
void send_hellser(const std::string& bin, bool wav, double seconds) {
  std::vector<std::string> args = {"--ptt-log", "ptt.log"};
  if (wav) {
    args.insert(args.end(), {"--wav", "line.wav"});
  } else {
    args.insert(args.end(), {"--capture", "line.bin"});
  }
  Scenario s(kHellser, bin, args);
  s.choose('1', 2);
  for (int i = 0; i < 3; ++i) s.program().type(kF2);
  s.program().run_for(3);
  const long bytes0 = wav ? 0 : file_size(s.file("line.bin"));
  const CpuWindow w = measure_cpu(s.program(), seconds, 4);
  const long bytes1 = wav ? 0 : file_size(s.file("line.bin"));
  const long ptt_changes = lines_of(s.file("ptt.log"));
  const int status = s.quit();
  std::string note = "speed 200, non-print 10 %, F2 every 4 s, " + fixed(w.seconds, 0) + " s";
  if (!wav) {
    note += "; line busy " +
            fixed(100.0 * static_cast<double>(bytes1 - bytes0) / (w.seconds * kLineByteRate), 1) +
            " %";
  }
  note += ptt_changes == 1 ? "; keyed throughout"
                           : "; RTS changed " + std::to_string(ptt_changes) + " times";
  const double goal = wav ? 5.0 : 2.0;
  report(wav ? "cpu_send_hellser_wav" : "cpu_send_hellser_capture",
         std::string("CPU while sending, hellser ") + (wav ? "--wav" : "--capture"),
         fixed(w.cpu_percent, 2) + " %", "<= " + fixed(goal, 0) + " %",
         w.cpu_percent <= goal && ptt_changes == 1, note + status_note(status));
}

void send_hellspk(const std::string& bin, double seconds) {
  Scenario s(kHellspk, bin, {"--wav", "sound.wav", "--notes", "notes.txt"});
  s.choose('1', 2);
  for (int i = 0; i < 3; ++i) s.program().type(kF2);
  s.program().run_for(3);
  const long notes0 = lines_of(s.file("notes.txt"));
  const CpuWindow w = measure_cpu(s.program(), seconds, 4);
  const long notes1 = lines_of(s.file("notes.txt"));
  const int status = s.quit();
  const bool dry = s.program().tail().find("ran dry") != std::string::npos;
  report("cpu_send_hellspk_wav", "CPU while sending, hellspk --wav", fixed(w.cpu_percent, 2) + " %",
         "<= 3 %", w.cpu_percent <= 3.0 && !dry,
         "speed 100, non-print 10 %, F2 every 4 s, " + fixed(w.seconds, 0) + " s; " +
             std::to_string(notes1 - notes0) + " notes" + (dry ? "; the sound ran dry" : "") +
             status_note(status));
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

int run(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: bench_program SCENARIO BIN_DIR [SECONDS]\n";
    return 2;
  }
  const std::string scenario = argv[1];
  const std::string bin = argv[2];
  const double seconds = argc > 3 ? std::atof(argv[3]) : 20;
  if (scenario == "idle-hellser") {
    idle(kHellser, bin, {"--capture", "line.bin"}, "cpu_idle_hellser", "--capture", seconds);
  } else if (scenario == "idle-hellser-wav") {
    idle(kHellser, bin, {"--wav", "line.wav"}, "cpu_idle_hellser_wav", "--wav", seconds);
  } else if (scenario == "idle-hellspk") {
    idle(kHellspk, bin, {"--wav", "sound.wav"}, "cpu_idle_hellspk", "--wav", seconds);
  } else if (scenario == "send-hellser-capture") {
    send_hellser(bin, false, seconds);
  } else if (scenario == "send-hellser-wav") {
    send_hellser(bin, true, seconds);
  } else if (scenario == "send-hellspk-wav") {
    send_hellspk(bin, seconds);
  } else if (scenario == "latency-hellser") {
    latency(kHellser, bin, {"--capture", "line.bin"}, '2', "10");
  } else if (scenario == "latency-hellser-fast") {
    latency(kHellser, bin, {"--capture", "line.bin"}, '1', "200");
  } else if (scenario == "latency-hellspk") {
    latency(kHellspk, bin, {"--wav", "sound.wav"}, '2', "10");
  } else if (scenario == "latency-hellspk-fast") {
    latency(kHellspk, bin, {"--wav", "sound.wav"}, '1', "100");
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
