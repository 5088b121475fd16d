#include "platform/ptt/guardian_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <string_view>
#include <thread>
#include <vector>

#include "core/program_end.h"
#include "platform/ptt/guarded_ptt.h"

namespace hell {
namespace {

constexpr int kLinkFd = 3;
constexpr int kLineFd = 4;
constexpr char kReady = 'R';    // the guardian holds its PTT
constexpr char kRefused = 'E';  // followed by the reason, then the link closes

// A descriptor moved above the ones the child sets up, closed on exec.
int high(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 10); }

// Reads from `fd` until `stop` is seen in what came, its end, or `ms` pass.
std::string read_for(int fd, int ms, char stop) {
  std::string got;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        limit - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) == 0) return got;
    char buffer[512];
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return got;
    got.append(buffer, static_cast<std::size_t>(n));
    if (got.find(stop) != std::string::npos) return got;
  }
}

// Appends `line` to the PTT log `log` (O_APPEND: the program's own lines
// follow it in the same file), on disk before it returns; to standard error
// when there is no log or it cannot be written.
void write_record(const std::string& line, const std::string& log) {
  const int fd = log.empty() ? -1 : open(log.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
    fsync(fd);
    close(fd);
    return;
  }
  if (fd >= 0) close(fd);
  if (write(2, line.data(), line.size()) < 0) return;
}

// The guardian's command line; argv[0] is the program's name, as ps shows
// it beside the program.
std::vector<std::string> guardian_args(const GuardianStart& start, const PttWiring& wiring,
                                       int line) {
  return {start.program,
          kGuardianArgument,
          start.program,
          wiring.text,
          std::to_string(line >= 0 ? kLineFd : -1),
          std::to_string(start.stall_seconds),
          std::to_string(getpid()),
          start.ptt_log.value_or("")};
}

struct Spawned {
  pid_t pid;  // -1 when fork failed
  int error;  // fork's errno
};

// Forks the guardian onto its descriptors (/dev/null, `error` as stderr,
// the link, the PTT line's descriptor when there is one) and runs it.
Spawned spawn_guardian(const GuardianStart& start, const PttWiring& wiring, int null, int error,
                       int child_link, int line) {
  const std::vector<std::string> args = guardian_args(start, wiring, line);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const char* executable = start.executable.c_str();
  // Every signal stays blocked in the child until the guardian's main has
  // set its own dispositions: no handler of the program runs there.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to the exec.
    dup2(null, 0);
    dup2(null, 1);
    dup2(error, 2);
    dup2(child_link, kLinkFd);
    if (line >= 0) dup2(line, kLineFd);
    close_range(line >= 0 ? kLineFd + 1 : kLinkFd + 1, ~0U, 0);
    setsid();
    execv(executable, argv.data());
    _exit(127);
  }
  const int fork_error = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return {pid, fork_error};
}

}  // namespace

GuardianProcess::GuardianProcess(const PttWiring& wiring, int descriptor,
                                 const GuardianStart& start)
    : head_("--ptt " + wiring.text + ": ") {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    throw FatalError(head_ + "cannot start the PTT guardian: " + std::strerror(errno));
  }
  link_ = pair[0];
  const int child_link = high(pair[1]);
  ::close(pair[1]);
  const int line = descriptor >= 0 ? high(descriptor) : -1;
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  const int error = high(start.error_fd);
  const bool can_fork = child_link >= 0 && null >= 0 && error >= 0 && (descriptor < 0 || line >= 0);
  const Spawned spawned =
      can_fork ? spawn_guardian(start, wiring, null, error, child_link, line) : Spawned{-1, errno};
  pid_ = spawned.pid;
  const int fork_error = spawned.error;
  for (int fd : {child_link, line, null, error}) {
    if (fd >= 0) ::close(fd);
  }
  if (pid_ < 0) {
    ::close(link_);
    throw FatalError(head_ + "cannot start the PTT guardian: " + std::strerror(fork_error));
  }
  const std::string answer = read_for(link_, 5000, kReady);
  if (answer.find(kReady) == std::string::npos) {
    const std::string why = answer.starts_with(kRefused) ? answer.substr(1)
                            : answer.empty()             ? "it ended, or gave no answer within 5 s"
                                                         : "it answered \"" + answer + "\"";
    finish();
    throw FatalError(head_ + "the PTT guardian could not take its hold: " + why);
  }
}

GuardianProcess::~GuardianProcess() {
  // Not finish(): after an error the PTT may still be keyed (a drop that
  // did not go through), and the guardian, told nothing, then drops it at
  // the link's end.
  std::lock_guard lock(mutex_);
  if (link_ < 0) return;
  ::close(link_);
  if (pid_ > 0) waitpid(pid_, nullptr, WNOHANG);
}

void GuardianProcess::send(char message) {
  if (dead_ || link_ < 0) return;
  if (::send(link_, &message, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) {
    sent_at_ = std::chrono::steady_clock::now();
  } else if (errno == EPIPE || errno == ECONNRESET) {
    dead_ = true;
  }
}

void GuardianProcess::keyed() {
  std::lock_guard lock(mutex_);
  // A drop told before this keying is over: the guardian had it before it
  // hears of the new one (after Ctrl+Z the program keys again at once).
  if (link_ >= 0) read_back();
  keyed_ = true;
  dropped_ = false;
  send(guardian_message::kKeyed);
}

void GuardianProcess::progress() {
  std::lock_guard lock(mutex_);
  if (!keyed_) return;
  const auto interval = std::chrono::duration<double>(kGuardianProgressInterval);
  if (std::chrono::steady_clock::now() - sent_at_ >= interval) send(guardian_message::kProgress);
}

void GuardianProcess::unkeyed() {
  std::lock_guard lock(mutex_);
  keyed_ = false;
  send(guardian_message::kUnkeyed);
}

void GuardianProcess::finish() noexcept {
  std::lock_guard lock(mutex_);
  if (link_ < 0) return;
  send(guardian_message::kFinish);
  shutdown(link_, SHUT_WR);
  read_for(link_, 500, '\0');
  ::close(link_);
  link_ = -1;
  // Its end of the link closes a moment before it can be reaped. Still there
  // after 0.5 s, it stays a child until the program ends.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > limit) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  pid_ = -1;
}

void GuardianProcess::read_back() {
  for (;;) {
    char buffer[64];
    const ssize_t n = recv(link_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    if (n <= 0) {
      dead_ = true;
      return;
    }
    if (std::string_view(buffer, static_cast<std::size_t>(n)).find(guardian_message::kDropped) !=
        std::string_view::npos) {
      dropped_ = true;
      keyed_ = false;
    }
  }
}

void GuardianProcess::check() {
  std::lock_guard lock(mutex_);
  if (link_ < 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (!dead_ && now - looked_at_ < std::chrono::duration<double>(kLookInterval)) return;
  looked_at_ = now;
  read_back();
  if (!dead_) return;
  if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
  throw FatalError(head_ +
                   "the process that guards the PTT has ended, so nothing more is sent; "
                   "the PTT was dropped. Start the program again");
}

bool GuardianProcess::take_guardian_drop() {
  std::lock_guard lock(mutex_);
  if (link_ >= 0) read_back();
  const bool dropped = dropped_;
  dropped_ = false;
  return dropped;
}

std::function<GuardianLink*(const PttWiring&, int descriptor)> guardian_into(
    std::unique_ptr<GuardianProcess>& slot, const std::string& program) {
  return [&slot, program](const PttWiring& wiring, int descriptor) {
    GuardianStart start;
    start.program = program;
    slot.reset();
    slot = std::make_unique<GuardianProcess>(wiring, descriptor, start);
    return slot.get();
  };
}

bool is_guardian_call(int argc, char** argv) {
  return argc > 1 && std::strcmp(argv[1], kGuardianArgument) == 0;
}

int guardian_main(int argc, char** argv) {
  if (argc != 8) return 2;
  // Dispositions of its own: a broken link is a return, not a signal; the
  // rest as a fresh process has them, unblocked.
  signal(SIGPIPE, SIG_IGN);
  for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU}) signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const std::string program = argv[2];
  const std::string line_head = program + ": guardian: --ptt " + argv[3] + ": ";
  const std::string log = argv[7];
  const pid_t parent = static_cast<pid_t>(std::atol(argv[6]));
  GuardianWatch watch;
  watch.link = kLinkFd;
  watch.stall_seconds = std::atof(argv[5]);
  watch.end_program = [parent] { kill(parent, SIGKILL); };
  // Each line is written on a thread of its own: a terminal or a FIFO that
  // stops taking what is written must not hold the watch. The end waits for
  // the lines at most 1 s.
  std::vector<std::future<void>> records;
  watch.record = [&](const std::string& what) {
    const std::string line = (log.empty() ? line_head : "# " + line_head) + what + "\n";
    std::promise<void> written;
    records.push_back(written.get_future());
    std::thread([line, log, done = std::move(written)]() mutable {
      write_record(line, log);
      done.set_value();
    }).detach();
  };
  std::unique_ptr<GuardedPtt> ptt;
  try {
    PttDevices devices;
    devices.program = program;
    ptt = hold_ptt(parse_ptt_wiring(argv[3]), std::atoi(argv[4]), devices);
  } catch (const std::exception& e) {
    const std::string refusal = kRefused + std::string(e.what());
    send(kLinkFd, refusal.data(), refusal.size(), MSG_NOSIGNAL);
    return 1;
  }
  send(kLinkFd, &kReady, 1, MSG_NOSIGNAL);
  const int status = watch_over_ptt(watch, *ptt);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (std::future<void>& record : records) record.wait_until(limit);
  return status;
}

}  // namespace hell
