#include "core/termination.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/program_end.h"

namespace hell {
namespace {

// A signal handler can only reach globals; these are the process's signal
// state, shared by every thread as the signals are.
// Read by every thread that waits (the guard thread among them), so an
// atomic rather than a plain sig_atomic_t; lock-free, hence safe in a handler.
std::atomic<int> g_signal{0};
std::atomic<uint32_t> g_continued{0};
std::atomic<unsigned> g_orderly_end_seconds{kOrderlyEndSeconds};
// The stderr of the last install, for the message of an overdue end: by then
// descriptor 2 may be a capture of the sound libraries' chatter.
std::atomic<int> g_stderr{-1};
std::atomic<int64_t> g_stopped_ns{0};
// Set by other threads, read by the handlers: lock-free atomics (asserted
// below), hence safe in a handler.
std::atomic<void (*)()> g_notify{nullptr};
std::atomic<void (*)()> g_stop_request{nullptr};
std::atomic<void (*)()> g_stop_await{nullptr};

struct Slot {
  std::atomic<bool> used{false};
  std::atomic<int> stage{0};
  std::atomic<const void*> context{nullptr};
  std::atomic<SignalSafeAction> action{nullptr};
};
std::array<Slot, kMaxSignalSafeActions> g_slots;

static_assert(std::atomic<SignalSafeAction>::is_always_lock_free &&
                  std::atomic<const void*>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");
static_assert(std::atomic<int64_t>::is_always_lock_free);
static_assert(std::atomic<void (*)()>::is_always_lock_free);

void set_action(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // The other caught signals wait while one handler drops the lines.
  for (int s : kTerminationSignals) sigaddset(&action.sa_mask, s);
  sigaddset(&action.sa_mask, SIGTSTP);
  sigaction(signal, &action, nullptr);
}

void run_stage(SignalStage stage) {
  for (Slot& slot : g_slots) {
    const SignalSafeAction action = slot.action.load();
    if (action != nullptr && slot.stage.load() == static_cast<int>(stage)) {
      action(slot.context.load());
    }
  }
}

// Only calls that a handler may make: strlen, write, sigaction, sigprocmask,
// raise, _exit.
// The handler has just run the actions again: the lines are down.
[[noreturn]] void end_overdue(int signal) {
  const char* name = program_invocation_short_name;
  const char text[] =
      ": the program did not end after the termination signal; ended without finishing "
      "its files\n";
  const int fd = g_stderr.load() >= 0 ? g_stderr.load() : 2;
  (void)!::write(fd, name, std::strlen(name));
  (void)!::write(fd, text, sizeof text - 1);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);
}

extern "C" void on_termination(int signal) {
  const int saved = errno;
  run_signal_safe_actions();
  int first = 0;
  if (g_signal.compare_exchange_strong(first, signal)) {
    alarm(g_orderly_end_seconds.load());
  } else if (signal == SIGALRM) {
    end_overdue(first);
  }
  if (void (*notify)() = g_notify.load()) notify();
  errno = saved;
}

// clock_gettime is async-signal-safe.
int64_t monotonic_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

extern "C" void on_stop(int) {
  const int saved = errno;
  // The stop counts from here: the drops before it are part of it, not time
  // the program lost to a busy machine.
  const int64_t stop = monotonic_ns();
  run_signal_safe_actions();
  void (*request)() = g_stop_request.load();
  void (*await)() = g_stop_await.load();
  if (request != nullptr) request();
  if (await != nullptr) await();
  run_stage(SignalStage::kAfterStopDrop);
  // SIGSTOP, not SIGTSTP again: the kernel discards a SIGTSTP to a process
  // group without a parent shell (a program started straight in a terminal
  // multiplexer's pane), and the sender asked for the stop. The call returns
  // once the process is continued.
  raise(SIGSTOP);
  g_stopped_ns.fetch_add(monotonic_ns() - stop);
  g_continued.fetch_add(1);
  errno = saved;
}

extern "C" void on_crash(int signal) {
  run_signal_safe_actions();
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
  // Pending until the handler returns; a fault also comes back by itself.
  raise(signal);
}

}  // namespace

void install_termination_handlers(unsigned orderly_end_seconds) {
  g_orderly_end_seconds.store(orderly_end_seconds < 1 ? 1 : orderly_end_seconds);
  const int old = g_stderr.exchange(::fcntl(2, F_DUPFD_CLOEXEC, 3));
  if (old >= 0) ::close(old);
  for (int s : kTerminationSignals) set_action(s, on_termination);
  set_action(SIGTSTP, on_stop);
  for (int s : kCrashSignals) set_action(s, on_crash);
  std::signal(SIGPIPE, SIG_IGN);
}

void set_termination_notifier(void (*notify)()) { g_notify.store(notify); }

int termination_signal() { return g_signal.load(); }

void throw_if_terminated() {
  if (const int signal = g_signal.load(); signal != 0) throw Terminated{signal};
}

void reraise(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal);
  std::_Exit(128 + signal);
}

uint32_t continued_count() { return g_continued.load(); }

void set_stop_drop(void (*request)(), void (*await)()) {
  g_stop_request.store(request);
  g_stop_await.store(await);
}

namespace {
// SIGXFSZ stays open: the kernel sends it to the thread whose write passed
// the file-size limit, where a blocked one would only wait, and the run must
// end by it; its handler is a termination's, safe on any thread.
sigset_t caught_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kTerminationSignals) sigaddset(&set, s);
  sigdelset(&set, SIGXFSZ);
  sigaddset(&set, SIGTSTP);
  return set;
}
}  // namespace

void block_caught_signals_on_this_thread() {
  const sigset_t set = caught_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

CaughtSignalsBlocked::CaughtSignalsBlocked() {
  const sigset_t set = caught_signals();
  pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

CaughtSignalsBlocked::~CaughtSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

int64_t stopped_ns() { return g_stopped_ns.load(); }

int add_signal_safe_action(SignalStage stage, SignalSafeAction action, const void* context) {
  for (int i = 0; i < kMaxSignalSafeActions; ++i) {
    Slot& slot = g_slots[static_cast<std::size_t>(i)];
    if (slot.used.exchange(true)) continue;
    slot.stage.store(static_cast<int>(stage));
    slot.context.store(context);
    slot.action.store(action);
    return i;
  }
  return -1;
}

void remove_signal_safe_action(int handle) {
  if (handle < 0 || handle >= kMaxSignalSafeActions) return;
  Slot& slot = g_slots[static_cast<std::size_t>(handle)];
  slot.action.store(nullptr);
  slot.context.store(nullptr);
  slot.used.store(false);
}

void run_signal_safe_actions() {
  run_stage(SignalStage::kUnkey);
  run_stage(SignalStage::kRestoreTerminal);
}

void clear_termination_for_test() {
  alarm(0);
  g_signal.store(0);
}

}  // namespace hell
