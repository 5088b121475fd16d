// From a fault of a keyed transmitter to its PTT read back down, per wiring
// and fault, over many runs: the largest time seen and the runs left keyed
// (not down 3 s after the fault).
//
//   bench_guardian BUILD_DIR [RUNS]     (RUNS per row, default 20)
//
// The programs run on a pseudo-terminal of their own (PtyProgram), keying a
// real rigctld (-m 1 -P RIG) or an flrig server of the bench's own; the PTT
// is read back through the server, polled every 2 ms or so while the
// program's screen is read. A CM108 row times the guardian alone: a small
// process starts it as the programs do, with one end of a socket pair as the
// hidraw device, and the fault goes to that process; the drop is the report
// arriving at the other end. The RTS and GPIO wirings need devices that a
// separate process cannot be given here (a pseudo-terminal has no modem
// lines): their drops are timed in-process by the guardian's tests only.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include "platform/ptt/guardian_process.h"
#include "testing/fake_flrig.h"
#include "testing/rigctld_server.h"

namespace fs = std::filesystem;

namespace hell::bench {
namespace {

struct Fault {
  const char* name;
  int signal;
  bool to_group;  // as the terminal sends Ctrl+Z
};

const Fault kFaults[] = {{"SIGTSTP", SIGTSTP, true},
                         {"SIGSTOP", SIGSTOP, false},
                         {"SIGKILL", SIGKILL, false},
                         {"SIGSEGV", SIGSEGV, false},
                         {"SIGABRT", SIGABRT, false},
                         {"SIGXCPU", SIGXCPU, false}};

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
  int keyed = 0;       // runs not down 3 s after the fault
  int runs = 0;
};

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void send_fault(pid_t pid, const Fault& f) { ::kill(f.to_group ? -pid : pid, f.signal); }

// One run of `p` keying `wiring`; seconds from the fault to the PTT down, or
// nullopt when it was not down 3 s after.
std::optional<double> program_run(const Program& p, const std::string& bin_dir,
                                  const std::string& wiring, const Fault& f,
                                  const std::function<std::optional<bool>()>& ptt) {
  char pattern[] = "/tmp/hell-guardian-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::string dir = pattern;
  {
    std::ofstream settings(dir + "/" + p.settings_file, std::ios::binary);
    for (const std::string& line : p.settings) settings << line << "\r\n";
  }
  std::vector<std::string> argv = {fs::absolute(bin_dir + "/" + p.name).string(), "--ptt", wiring};
  argv.insert(argv.end(), p.output.begin(), p.output.end());
  std::optional<double> result;
  {
    PtyProgram program(argv, dir);
    auto shown = [&](const char* text) {
      return program.wait_for([text](const VtScreen& s) { return s.contains(text); }, 10);
    };
    if (!shown("Choose option")) throw std::runtime_error(std::string(p.name) + ": no menu");
    program.type("1");
    if (!shown("ESC = Menu")) throw std::runtime_error(std::string(p.name) + ": no screen");
    program.type(kText);
    const Clock::time_point typed = Clock::now();
    while (ptt() != true) {
      if (since(typed) > 10) throw std::runtime_error(std::string(p.name) + ": never keyed");
      program.pump(2);
    }
    program.run_for(0.3);
    if (ptt() != true) throw std::runtime_error(std::string(p.name) + ": unkeyed before the fault");
    const Clock::time_point fault_at = Clock::now();
    send_fault(program.pid(), f);
    while (since(fault_at) < 3) {
      if (ptt() == false) {
        result = since(fault_at);
        break;
      }
      program.pump(2);
    }
    if (f.signal == SIGSTOP || f.signal == SIGTSTP) ::kill(-program.pid(), SIGCONT);
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return result;
}

// The guardian alone on a CM108 wiring whose hidraw device is a socket: a
// child process starts it, keys and sends progress every 50 ms until the
// fault comes to it.
std::optional<double> cm108_run(const std::string& bin_dir, const Fault& f) {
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
  std::optional<double> result;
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

void report_row(const std::string& who, const Fault& f, const Row& row) {
  report("guardian-" + who + "-" + f.name, who + ", " + f.name + ": fault to PTT read back down",
         fixed(row.largest, 3) + " s max; " + std::to_string(row.keyed) + " of " +
             std::to_string(row.runs) + " left keyed",
         "<= 1 s, 0 keyed", row.largest <= 1.0 && row.keyed == 0,
         std::to_string(row.runs) + " runs");
}

void add(Row& row, std::optional<double> seconds) {
  ++row.runs;
  if (!seconds) {
    ++row.keyed;
  } else {
    row.largest = std::max(row.largest, *seconds);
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
  try {
    for (const Fault& f : kFaults) {
      Row row;
      for (int i = 0; i < runs; ++i) add(row, cm108_run(bin_dir, f));
      report_row("cm108 guardian alone", f, row);
    }
    for (const Program& p : kPrograms) {
      for (const bool rigctld : {true, false}) {
        if (rigctld && !RigctldServer::available()) continue;
        for (const Fault& f : kFaults) {
          Row row;
          std::optional<RigctldServer> server;
          std::optional<FakeFlrig> flrig;
          std::function<std::optional<bool>()> ptt;
          std::string wiring;
          if (rigctld) {
            server.emplace();
            wiring = server->wiring();
            ptt = [&] { return server->ptt(); };
          } else {
            flrig.emplace();
            wiring = flrig->wiring();
            ptt = [&]() -> std::optional<bool> { return flrig->ptt(); };
          }
          for (int i = 0; i < runs; ++i) add(row, program_run(p, bin_dir, wiring, f, ptt));
          report_row(std::string(p.name) + (rigctld ? " rigctld" : " flrig"), f, row);
        }
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_guardian: %s\n", e.what());
    return 1;
  }
  return 0;
}
