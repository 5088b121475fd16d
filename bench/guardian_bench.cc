// From a fault of a keyed transmitter to its PTT down, per wiring and fault,
// over many runs: the largest time seen and the runs left keyed.
//
//   bench_guardian BUILD_DIR [RUNS]     (RUNS per row, default 20)
//
// The programs run on a pseudo-terminal of their own (PtyProgram), keying a
// real rigctld (-m 1 -P RIG) or an flrig server of the bench's own, for every
// fault of the never-keyed table: the nine signals (SIGTSTP to the process
// group as Ctrl+Z sends it, continued after 1.5 s; SIGSTOP, continued after
// 3 s; the others to the program), a hung link (rigctld stopped by SIGSTOP,
// the flrig server holding every call) and a lost link (rigctld killed, the
// flrig server's socket closed). For a signal the time is from the signal
// to the PTT read back off through the server (rigctld over a connection of
// the bench's own, about 50 ms an answer, which is that column's resolution;
// the flrig server's own state), polled every 2 ms or so while the
// program's screen is read; not off 3 s after the fault, or keyed again
// before the stop ends, counts as left keyed. Nothing can read a hung or a
// lost link back: for those the time is from the fault to the program's end
// (10 ms resolution); a hung server, once the guardian's drop waits in it,
// runs again, and a PTT not off within 1 s of that counts as left keyed; a
// lost link leaves nobody to ask, and its rows count no keyed runs.
//
// The serial line's RTS, CM108 and GPIO wirings: a separate program cannot
// be given an in-memory device, and a pseudo-terminal has no modem lines. So
// for them the guardian is timed through its seams: the PTT keyed through
// the fake device, the guardian's watch (watch_over_ptt, what the guardian
// process runs) on a thread of the bench holding it, and the program a
// forked process of the bench that sends the keying and its progress as
// GuardianProcess does (every kGuardianProgressInterval), to which the fault
// goes; the drop is the moment the fake device is told it. The CM108 rows
// time the guardian process itself (guardian_probe, started as the programs
// start it, a socket pair standing for the hidraw device; the drop is its
// report arriving). In these rows nothing keys again: a stop ends with the
// run once the drop is seen. Hung and lost links are not theirs (an
// unplugged adapter is the keyer's, timed by its tests).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/pty_program.h"
#include "bench/report.h"
#include "platform/ptt/guarded_ptt.h"
#include "platform/ptt/guardian_process.h"
#include "platform/ptt/guardian_watch.h"
#include "platform/ptt/ptt_lines.h"
#include "testing/fake_ptt_devices.h"
#include "testing/ptt_server.h"
#include "testing/rigctld_server.h"

namespace fs = std::filesystem;

namespace hell::bench {
namespace {

struct Fault {
  const char* name;
  int signal;        // 0: a fault of the link
  bool to_group;     // as the terminal sends Ctrl+Z
  double stopped_s;  // a stop: SIGCONT after this long
  bool hung_link;    // with signal 0: the link hangs, else it is lost
};

const Fault kSignals[] = {
    {"SIGTSTP", SIGTSTP, true, 1.5, false}, {"SIGSTOP 3 s", SIGSTOP, false, 3, false},
    {"SIGKILL", SIGKILL, false, 0, false},  {"SIGSEGV", SIGSEGV, false, 0, false},
    {"SIGBUS", SIGBUS, false, 0, false},    {"SIGFPE", SIGFPE, false, 0, false},
    {"SIGILL", SIGILL, false, 0, false},    {"SIGABRT", SIGABRT, false, 0, false},
    {"SIGXCPU", SIGXCPU, false, 0, false}};
const Fault kLinkFaults[] = {{"hung link", 0, false, 0, true}, {"lost link", 0, false, 0, false}};

struct Program {
  const char* name;
  const char* settings_file;
  std::vector<std::string> settings;
  std::vector<std::string> output;
};

const Program kPrograms[] = {
    {"hellser",
     "ORRY1_5.CFG",
     {"TE", "I", "L", "-. -", "50,3", "100,1", "40,2", "25,2", "8,1", "120,3", "1"},
     {"--capture", "/dev/null"}},
    {"hellspk",
     "ORRY1_2.CFG",
     {"TE", "I", "L", "-. -", "HI", "50,50", "100,20", "8,30", "120,40", "25,10", "40,12.5", "800",
      "1000"},
     {"--wav", "/dev/null"}},
};

const char kText[] = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789";

struct Row {
  double largest = 0;  // s
  int keyed = 0;       // runs left keyed
  int runs = 0;
};

// One run: seconds from the fault to the PTT down (or to the program's end
// for a link's fault), or nullopt when left keyed.
using Run = std::optional<double>;

double since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

void send_fault(pid_t pid, const Fault& f) { ::kill(f.to_group ? -pid : pid, f.signal); }

// Polls `done` every 2 ms or so (reading the program's screen meanwhile)
// for at most `seconds`; the seconds it took, or nullopt.
std::optional<double> within(PtyProgram& program, Clock::time_point from, double seconds,
                             const std::function<bool()>& done) {
  while (since(from) < seconds) {
    if (done()) return since(from);
    program.pump(2);
  }
  return std::nullopt;
}

// The fault while `program` keys `server`.
Run fault_while_keyed(PtyProgram& program, PttServer& server, const Fault& f) {
  const Clock::time_point fault_at = Clock::now();
  if (f.signal != 0) {
    send_fault(program.pid(), f);
    Run down = within(program, fault_at, 3, [&] { return server.ptt() == false; });
    if (f.stopped_s > 0) {
      // Down for the whole stop, then continued.
      if (down && within(program, fault_at, f.stopped_s, [&] { return server.ptt() == true; })) {
        down.reset();
      }
      ::kill(-program.pid(), SIGCONT);
    }
    return down;
  }
  if (f.hung_link) {
    server.hang();
  } else {
    server.lose();
  }
  Run ended;
  while (since(fault_at) < 3) {
    if (program.wait_exit(0)) {
      ended = since(fault_at);
      break;
    }
    program.pump(2);
  }
  if (!f.hung_link) return ended;
  // Once the guardian's drop waits in it, the server runs again: PTT off.
  const Clock::time_point waiting_from = Clock::now();
  while (!server.drop_waiting() && since(waiting_from) < 3) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  server.answer_again();
  const Clock::time_point answering = Clock::now();
  while (since(answering) < 1) {
    if (server.ptt() == false) return ended;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::nullopt;
}

// One run of `p` keying `server` until the fault.
Run program_run(const Program& p, const std::string& bin_dir, PttServer& server, const Fault& f) {
  char pattern[] = "/tmp/hell-guardian-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::string dir = pattern;
  {
    std::ofstream settings(dir + "/" + p.settings_file, std::ios::binary);
    for (const std::string& line : p.settings) settings << line << "\r\n";
  }
  std::vector<std::string> argv = {fs::absolute(bin_dir + "/" + p.name).string(), "--ptt",
                                   server.wiring()};
  argv.insert(argv.end(), p.output.begin(), p.output.end());
  Run result;
  {
    PtyProgram program(argv, dir);
    auto shown = [&](const char* text) {
      return program.wait_for([text](const VtScreen& s) { return s.contains(text); }, 10);
    };
    if (!shown("Choose option")) throw std::runtime_error(std::string(p.name) + ": no menu");
    program.type("1");
    if (!shown("ESC = Menu")) throw std::runtime_error(std::string(p.name) + ": no screen");
    program.type(kText);
    if (!within(program, Clock::now(), 10, [&] { return server.ptt() == true; })) {
      throw std::runtime_error(std::string(p.name) + ": never keyed");
    }
    program.run_for(0.3);
    if (server.ptt() != true) {
      throw std::runtime_error(std::string(p.name) + ": unkeyed before the fault");
    }
    result = fault_while_keyed(program, server, f);
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return result;
}

// The fake devices of the seams' rows, telling when the drop reached them.
struct DropStamp {
  std::atomic<bool> armed{false};
  std::atomic<Clock::rep> at{0};
  void mark() {
    if (armed.exchange(false)) at = Clock::now().time_since_epoch().count();
  }
  std::optional<Clock::time_point> when() const {
    const Clock::rep t = at.load();
    if (t == 0) return std::nullopt;
    return Clock::time_point(Clock::duration(t));
  }
};

struct StampedSerial : FakeSerialDevice {
  DropStamp* stamp = nullptr;
  int clear_modem_bits(int fd, int bits) override {
    const int r = FakeSerialDevice::clear_modem_bits(fd, bits);
    if (bits & TIOCM_RTS) stamp->mark();
    return r;
  }
};

struct StampedGpio : FakeGpio {
  DropStamp* stamp = nullptr;
  int set_request_value(int fd, int value) override {
    const int r = FakeGpio::set_request_value(fd, value);
    if (value == 0) stamp->mark();
    return r;
  }
};

struct Seam {
  const char* name;
  const char* wiring;
};
const Seam kSeams[] = {{"rts seam", "rts:/dev/ttyFAKE0"}, {"gpio seam", "gpio:gpiochip0:5"}};

// The program as the guardian hears it: keyed, then progress as
// GuardianProcess sends it. Async-signal-safe calls only (after a fork).
[[noreturn]] void play_the_program(int link) {
  const timespec beat{0, static_cast<long>(kGuardianProgressInterval * 1e9)};
  char message = guardian_message::kKeyed;
  for (;;) {
    if (write(link, &message, 1) != 1) _exit(1);
    message = guardian_message::kProgress;
    nanosleep(&beat, nullptr);
  }
}

// One run of the guardian's watch over `seam`: the fault goes to the forked
// program; the time is to the drop told to the fake device.
Run seam_run(const Seam& seam, const Fault& f) {
  DropStamp stamp;
  StampedSerial serial;
  StampedGpio gpio;
  serial.stamp = &stamp;
  gpio.stamp = &stamp;
  FakeHidraw hidraw;
  PttDevices devices;
  devices.serial = &serial;
  devices.hidraw = &hidraw;
  devices.gpio = &gpio;
  const PttWiring wiring = parse_ptt_wiring(seam.wiring);
  std::unique_ptr<PttLine> line = open_ptt_line(wiring, devices);
  line->set_keyed(true);
  std::unique_ptr<GuardedPtt> held = hold_ptt(wiring, line->guardian_descriptor(), devices);
  int link[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, link) != 0) {
    throw std::runtime_error("socketpair failed");
  }
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    setpgid(0, 0);
    ::close(link[1]);
    play_the_program(link[0]);
  }
  setpgid(child, child);
  ::close(link[0]);
  stamp.armed = true;
  GuardianWatch w;
  w.link = link[1];
  w.record = [](const std::string&) {};
  std::thread watch([&] { watch_over_ptt(w, *held); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Run result;
  if (stamp.when()) throw std::runtime_error(std::string(seam.name) + ": dropped before the fault");
  const Clock::time_point fault_at = Clock::now();
  send_fault(child, f);
  while (since(fault_at) < 3 && !stamp.when()) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (const std::optional<Clock::time_point> at = stamp.when()) {
    result = std::chrono::duration<double>(*at - fault_at).count();
  }
  ::kill(child, SIGKILL);
  ::kill(child, SIGCONT);
  waitpid(child, nullptr, 0);
  watch.join();  // the link's end
  ::close(link[1]);
  return result;
}

// The guardian process alone on a CM108 wiring whose hidraw device is a
// socket: a child process starts it, keys and sends progress every 50 ms
// until the fault comes to it.
Run cm108_run(const std::string& bin_dir, const Fault& f) {
  int hidraw[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, hidraw) != 0) {
    throw std::runtime_error("socketpair failed");
  }
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    GuardianStart start;
    start.program = "bench";
    start.executable = bin_dir + "/guardian_probe";
    start.error_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    GuardianProcess guardian(parse_ptt_wiring("cm108:/dev/hidraw9:3"), hidraw[1], start);
    guardian.keyed();
    if (write(ready[1], "k", 1) != 1) _exit(1);
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      guardian.progress();
    }
  }
  ::close(hidraw[1]);
  ::close(ready[1]);
  char c = 0;
  Run result;
  if (read(ready[0], &c, 1) == 1) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Clock::time_point fault_at = Clock::now();
    send_fault(child, f);
    pollfd p{hidraw[0], POLLIN, 0};
    if (poll(&p, 1, 3000) == 1) result = since(fault_at);
  }
  ::kill(child, SIGKILL);
  ::kill(child, SIGCONT);
  waitpid(child, nullptr, 0);
  ::close(hidraw[0]);
  ::close(ready[0]);
  return result;
}

// `measured`: from the fault to what, e.g. "PTT read back down".
void report_row(const std::string& who, const Fault& f, const Row& row,
                const std::string& measured) {
  report("guardian-" + who + "-" + f.name, who + ", " + f.name + ": fault to " + measured,
         fixed(row.largest, 3) + " s max; " + std::to_string(row.keyed) + " of " +
             std::to_string(row.runs) + " left keyed",
         "<= 1 s, 0 keyed", row.largest <= 1.0 && row.keyed == 0,
         std::to_string(row.runs) + " runs");
}

void add(Row& row, Run seconds) {
  ++row.runs;
  if (!seconds) {
    ++row.keyed;
  } else {
    row.largest = std::max(row.largest, *seconds);
  }
}

void program_rows(const std::string& bin_dir, int runs) {
  for (const Program& p : kPrograms) {
    for (const bool rigctld : {true, false}) {
      if (rigctld && !RigctldServer::available()) continue;
      const std::string who = std::string(p.name) + (rigctld ? " rigctld" : " flrig");
      for (const Fault& f : kSignals) {
        Row row;
        const std::unique_ptr<PttServer> server = make_ptt_server(rigctld);
        for (int i = 0; i < runs; ++i) add(row, program_run(p, bin_dir, *server, f));
        report_row(who, f, row, "PTT read back down");
      }
      // A hung or lost server serves one run only.
      for (const Fault& f : kLinkFaults) {
        Row row;
        for (int i = 0; i < runs; ++i)
          add(row, program_run(p, bin_dir, *make_ptt_server(rigctld), f));
        report_row(who, f, row,
                   f.hung_link ? "the program's end, PTT off once the server answers again"
                               : "the program's end (nothing can reach the radio)");
      }
    }
  }
}

}  // namespace
}  // namespace hell::bench

int main(int argc, char** argv) {
  using namespace hell;
  using namespace hell::bench;
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_guardian BUILD_DIR [RUNS]\n");
    return 2;
  }
  const std::string bin_dir = argv[1];
  const int runs = argc > 2 ? std::atoi(argv[2]) : 20;
  signal(SIGPIPE, SIG_IGN);
  // A crash writes no core: its time would be the disk's, not the guardian's.
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  try {
    for (const Seam& seam : kSeams) {
      for (const Fault& f : kSignals) {
        Row row;
        for (int i = 0; i < runs; ++i) add(row, seam_run(seam, f));
        report_row(seam.name, f, row, "the drop told to the device");
      }
    }
    for (const Fault& f : kSignals) {
      Row row;
      for (int i = 0; i < runs; ++i) add(row, cm108_run(bin_dir, f));
      report_row("cm108 guardian alone", f, row, "the drop's report on the device");
    }
    program_rows(bin_dir, runs);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_guardian: %s\n", e.what());
    return 1;
  }
  return 0;
}
