/*
 * Forks a child onto a pseudo-terminal, execs the program in it and drives it from the master end.
 * What the program prints comes in through pump, which feeds the screen and the tail; the waits
 * for a screen, for time to pass and for the exit all loop on it, so the program is not left
 * blocked on a full terminal meanwhile. The exit status is reaped once and kept in status_, which
 * also tells the destructor whether there is still a process to end.
 */
#include "bench/pty_program.h"

#include <linux/capability.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace hell::bench {
namespace {

constexpr std::size_t kTailBytes = 4096;

}  // namespace

PtyProgram::PtyProgram(const std::vector<std::string>& argv, const std::string& directory,
                       bool realtime_allowed) {
  winsize size{};
  size.ws_row = VtScreen::kRows;
  size.ws_col = VtScreen::kColumns;
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    // From the fork on, a failure can't throw to the caller: it shows as exit status 125, 126 or
    // 127 from wait_exit. _exit leaves the stdio buffers and exit handlers copied from the parent
    // alone.
    if (chdir(directory.c_str()) != 0) _exit(126);
    setenv("TERM", "vt100", 1);
    setenv("LANG", "C.UTF-8", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    if (!realtime_allowed) {
      const rlimit none{0, 0};
      if (setrlimit(RLIMIT_RTPRIO, &none) != 0) _exit(125);
      // Root keeps CAP_SYS_NICE over the limit; after the exec it has only
      // the capabilities of the bounding set. EPERM: an ordinary user has none.
      if (prctl(PR_CAPBSET_DROP, CAP_SYS_NICE, 0, 0, 0) != 0 && errno != EPERM) _exit(125);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execv does not search PATH, and a relative argv[0] is resolved after the chdir, so from
    // `directory`.
    execv(args[0], args.data());
    _exit(127);
  }
}

PtyProgram::~PtyProgram() {
  // Once status_ is set the child has been reaped and its PID may belong to another process, so no
  // signal is sent.
  if (!status_ && pid_ > 0) {
    kill(pid_, SIGTERM);
    if (!wait_exit(3)) {
      kill(pid_, SIGKILL);
      wait_exit(3);
    }
  }
  if (master_ >= 0) close(master_);
}

void PtyProgram::type(std::string_view keys) {
  while (!keys.empty()) {
    const ssize_t n = write(master_, keys.data(), keys.size());
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 counts as failure too, since retrying it could loop forever.
    if (n <= 0) throw std::runtime_error("cannot write to the program's terminal");
    keys.remove_prefix(static_cast<std::size_t>(n));
  }
}

void PtyProgram::pump(int ms, bool until_output) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    pollfd p{master_, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(std::max<long>(left, 0)));
    if (ready > 0) {
      char buffer[8192];
      // A hang-up wakes poll as well, though only POLLIN was asked for; read then fails and the
      // rest of the time is slept out, so that callers looping on pump don't spin.
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) {
        const std::string_view bytes(buffer, static_cast<std::size_t>(n));
        screen_.feed(bytes);
        tail_.append(bytes);
        // Trimmed only past 8192 bytes, to save moving the text at each read: 8200 bytes lose the
        // first 4104 and keep 4096.
        if (tail_.size() > 2 * kTailBytes) tail_.erase(0, tail_.size() - kTailBytes);
        if (until_output) return;
      } else {
        // The program has closed its terminal: nothing more will come.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max<long>(left, 0)));
        return;
      }
    }
    if (Clock::now() >= end) return;
  }
}

bool PtyProgram::wait_for(const std::function<bool(const VtScreen&)>& done, double seconds) {
  const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                   std::chrono::duration<double>(seconds));
  // The condition is tested before the clock, so a screen that already fits succeeds even with 0
  // seconds, and output from the last pump still counts.
  while (!done(screen_)) {
    if (Clock::now() >= end) return false;
    pump(5, true);
  }
  return true;
}

void PtyProgram::run_for(double seconds) {
  const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                   std::chrono::duration<double>(seconds));
  while (Clock::now() < end) pump(20);
}

std::optional<int> PtyProgram::wait_exit(double seconds) {
  const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                   std::chrono::duration<double>(seconds));
  while (!status_) {
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // SIGTERM (15) gives 143, SIGKILL (9) gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (Clock::now() >= end) break;
    pump(10);
  }
  pump(0);
  return status_;
}

double PtyProgram::cpu_seconds() const {
  unsigned long long ns = 0;
  std::error_code ignored;
  const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
  // If the process is gone the directory can't be opened, the loop is empty and the result is 0,
  // so read it before the program is reaped.
  for (const auto& task : std::filesystem::directory_iterator(tasks, ignored)) {
    std::ifstream in(task.path() / "schedstat");
    unsigned long long run = 0;
    if (in >> run) ns += run;
  }
  return static_cast<double>(ns) * 1e-9;
}

long PtyProgram::context_switches() const {
  long total = 0;
  std::error_code ignored;
  const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, ignored)) {
    std::ifstream in(task.path() / "status");
    std::string line;
    while (std::getline(in, line)) {
      // The match must be at the start of the line, as "nonvoluntary_ctxt_switches:" contains the
      // same words; 24 is the length of the prefix.
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stol(line.substr(24));
    }
  }
  return total;
}

}  // namespace hell::bench
