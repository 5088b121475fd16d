/*
 * Runs a program on a pseudo-terminal whose master end the test holds. The constructor opens both
 * ends, forks the program onto the slave and starts a thread that appends what it shows to shown_,
 * answers status requests and wakes read_until(). That thread and the test share shown_,
 * master_ended_ and status_requests_ under mutex_. The stop_reading methods join the thread first
 * and then fill the buffer through slave_, so after them read_until() gets no new text. The exit
 * status is reaped once and kept in status_, which the destructor checks before it kills.
 */
#include "testing/e2e/pty_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>

#include "testing/e2e/temp_dir.h"

namespace hell::e2e {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void no_pty(const char* what) {
  throw std::runtime_error(std::string("no pseudo-terminal: ") + what + ": " +
                           std::strerror(errno));
}

constexpr std::string_view kStatusRequest = "\x1b[5n";
constexpr std::string_view kStatusAnswer = "\x1b[0n";

// Writes `bytes` more into the buffer behind `fd` (nonblocking), as far as
// it takes them: the kernel moves what it holds on to the other end's line
// discipline a moment later, making room again, so it is filled until a
// pause makes none.
std::size_t fill(int fd, std::size_t bytes) {
  const std::string block(4096, '.');
  std::size_t held = 0;
  for (int round = 0; round < 100 && held < bytes; ++round) {
    int taken = 0;
    // A full buffer makes the nonblocking write fail, which ends this loop. For 10000 bytes it
    // writes 4096, 4096 and 1808 if there is room.
    for (ssize_t n;
         held < bytes && (n = write(fd, block.data(), std::min(block.size(), bytes - held))) > 0;
         ++taken) {
      held += static_cast<std::size_t>(n);
    }
    // A first round that takes nothing still gets its pause, since the kernel may yet make room; a
    // later one means the buffer is full.
    if (taken == 0 && round > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return held;
}

}  // namespace

PtyRun::PtyRun(const std::filesystem::path& dir, const std::vector<std::string>& argv,
               StandardError standard_error, Answers answers)
    : dir_(dir), answers_(answers) {
  refuse_the_machines_port(argv);
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) no_pty("posix_openpt");
  if (grantpt(master_) != 0 || unlockpt(master_) != 0) no_pty("grantpt");
  const std::string slave_path = ptsname(master_);
  const winsize size{25, 80, 0, 0};
  ioctl(master_, TIOCSWINSZ, &size);
  // O_NONBLOCK belongs to this open description alone: fill() gets an error on a full buffer,
  // while the program, whose side opens the path anew, blocks there.
  slave_ = open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave_ < 0) no_pty("open");
  tcgetattr(slave_, &start_modes_);
  const std::string err_path = (dir_ / ".pty-stderr").string();
  // Both pointer arrays are built before the fork, because allocating memory is not
  // async-signal-safe. They point into argv and env, which must stay unchanged until exec.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // This process's environment, with the terminal's type and a UTF-8 locale,
  // outside any multiplexer.
  std::vector<std::string> env = {"TERM=xterm", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (name != "TERM" && name != "LANG" && name != "LC_ALL" && name != "TMUX" && name != "STY") {
      env.push_back(entry);
    }
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const bool err_on_tty = standard_error == StandardError::kTerminal;
  pid_ = fork();
  if (pid_ < 0) no_pty("fork");
  if (pid_ == 0) {
    // The child: only async-signal-safe calls until exec.
    setsid();
    const int tty = open(slave_path.c_str(), O_RDWR);  // becomes the controlling terminal
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Status 126 means the setup failed and 127 below that the program could not be executed;
    // wait_exit() reports both like the program's own.
    if (tty < 0 || err < 0 || chdir(dir_.c_str()) != 0) _exit(126);
    dup2(tty, 0);
    dup2(tty, 1);
    dup2(err_on_tty ? tty : err, 2);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  reader_ = std::thread([this] { read_all(); });
}

void PtyRun::read_all() {
  std::string tail;  // the end of what came, for a request split over reads
  while (reading_.load()) {
    pollfd ready{master_, POLLIN, 0};
    if (poll(&ready, 1, 20) <= 0) continue;
    char bytes[4096];
    const ssize_t n = read(master_, bytes, sizeof bytes);
    std::lock_guard<std::mutex> lock(mutex_);
    if (n <= 0) {
      master_ended_ = true;  // the program has gone
      shown_more_.notify_all();
      return;
    }
    shown_.append(bytes, static_cast<std::size_t>(n));
    tail += std::string_view(bytes, static_cast<std::size_t>(n));
    for (std::size_t at; (at = tail.find(kStatusRequest)) != std::string::npos;) {
      tail.erase(0, at + kStatusRequest.size());
      ++status_requests_;
      if (answers_ == Answers::kStatus) {
        ssize_t written = write(master_, kStatusAnswer.data(), kStatusAnswer.size());
        (void)written;  // a program gone reads no answer
      }
    }
    // Four bytes are enough to complete a split request: ESC [ 5 from one read and n from the
    // next. Counted requests were cut off above, so none counts twice.
    if (tail.size() > kStatusRequest.size()) tail.erase(0, tail.size() - kStatusRequest.size());
    shown_more_.notify_all();
  }
}

void PtyRun::end_reading() {
  // Once joined, the thread no longer competes for the master, so stop_reading() can read from it
  // alone. A second call finds nothing to join.
  reading_.store(false);
  if (reader_.joinable()) reader_.join();
}

int PtyRun::status_requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return status_requests_;
}

PtyRun::~PtyRun() {
  end_reading();
  // A program already reaped is left alone, as its PID may belong to another process by now.
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

bool PtyRun::read_until(std::string_view text, Timeout timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The wait also ends when reading does, so the text is looked up once more to tell the cases
  // apart. shown_ is never cut, so text that came before the call counts.
  return shown_more_.wait_for(lock, timeout, [&] {
    return shown_.find(text) != std::string::npos || master_ended_ || !reading_.load();
  }) && shown_.find(text) != std::string::npos;
}

void PtyRun::type(std::string_view text) {
  for (char c : text) {
    if (write(master_, &c, 1) != 1) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::size_t PtyRun::stop_reading_with(std::size_t bytes) {
  end_reading();
  // What the test writes on its own description of the program's terminal
  // goes where the program's output goes.
  return fill(slave_, bytes);
}

std::size_t PtyRun::capacity() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) no_pty("posix_openpt");
  if (grantpt(master) != 0 || unlockpt(master) != 0) no_pty("grantpt");
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) no_pty("open");
  termios modes{};
  tcgetattr(slave, &modes);
  cfmakeraw(&modes);
  tcsetattr(slave, TCSANOW, &modes);
  const std::size_t held = fill(slave, std::numeric_limits<std::size_t>::max());
  close(slave);
  close(master);
  return held;
}

std::size_t PtyRun::stop_reading(std::size_t room) {
  const std::size_t held = stop_reading_with(std::numeric_limits<std::size_t>::max());
  // The oldest bytes taken off the full buffer leave the room asked for.
  char bytes[4096];
  // Each read lowers room by what it got, so no more than asked for is removed; a room of 5000
  // asks for 4096 first, then for the rest.
  while (room > 0) {
    pollfd ready{master_, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) break;
    const ssize_t n = read(master_, bytes, std::min(room, sizeof bytes));
    if (n <= 0) break;
    room -= static_cast<std::size_t>(n);
  }
  return held;
}

bool PtyRun::blocked_in_write(Timeout timeout) const {
  const std::string path = "/proc/" + std::to_string(pid_) + "/syscall";
  return wait_until(
      [&] {
        // The number of the system call the thread is in, then its arguments.
        const std::string now = read_file(path).value_or("");
        // The trailing space keeps a longer number with the same first digits from matching: if
        // write is 1, "16 ..." is another call. A missing file reads as "" and does not match.
        return now.rfind(std::to_string(SYS_write) + " ", 0) == 0;
      },
      timeout);
}

std::string PtyRun::where() const {
  const std::string proc = "/proc/" + std::to_string(pid_) + "/";
  return "syscall " + read_file(proc + "syscall").value_or("?") + " wchan " +
         read_file(proc + "wchan").value_or("?");
}

termios PtyRun::modes() const {
  termios now{};
  tcgetattr(slave_, &now);
  return now;
}

bool PtyRun::send_signal(int signal) const { return pid_ > 0 && kill(pid_, signal) == 0; }

std::optional<int> PtyRun::wait_exit(Timeout timeout) {
  const Clock::time_point give_up = Clock::now() + timeout;
  // waitpid() can reap the program once, so the kept status answers later calls. A timeout of 0
  // still looks once.
  while (!status_) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // A program that calls exit(3) gives 3, one ended by SIGKILL (9) gives 137.
      status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
      break;
    }
    if (Clock::now() >= give_up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status_;
}

std::string PtyRun::stderr_text() const { return read_file(dir_ / ".pty-stderr").value_or(""); }

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace hell::e2e
