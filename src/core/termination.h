// The signals of the process: caught so that the transmitter is unkeyed and
// the terminal restored however the program ends or stops.
//
// Every caught signal first runs the signal-safe actions (below): the PTT
// lines drop with one system call each, then the terminal's modes go back,
// whatever the program's threads are doing at that moment. Then:
// - a termination signal (SIGTERM, SIGHUP, SIGINT, SIGQUIT, and alike them
//   SIGXFSZ, SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPWR) is
//   recorded; every wait of the program sees it within a few milliseconds
//   and the run ends in order (the PTT log, the files), raising it again;
// - SIGTSTP drops every PTT line (also those a thread drops: set_stop_drop),
//   then stops the process (by SIGSTOP); after SIGCONT continued_count() grows, and
//   the program takes the terminal again, redraws it whole and keys the
//   transmitter again if it was sending;
// - a crash signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) is raised
//   again with its default action, so that the core dump and the status
//   stay true.
// SIGPIPE is ignored: a reader that goes away shows as EPIPE at the write.
#ifndef HELL_CORE_TERMINATION_H_
#define HELL_CORE_TERMINATION_H_

#include <array>
#include <csignal>
#include <cstdint>

namespace hell {

// SIGXCPU comes with a CPU-time limit (ulimit -t), as SIGXFSZ with a file-size limit.
inline constexpr std::array<int, 12> kTerminationSignals = {SIGTERM, SIGHUP,    SIGINT,  SIGQUIT,
                                                            SIGXFSZ, SIGXCPU,   SIGUSR1, SIGUSR2,
                                                            SIGALRM, SIGVTALRM, SIGPROF, SIGPWR};
inline constexpr std::array<int, 5> kCrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Seconds from the first termination signal to the end from the handler:
// far beyond any orderly end (milliseconds), short beside a supervisor's own
// wait before SIGKILL (systemd's is 90 s). Counted by alarm(), so SIGALRM is
// the process's own and the program sets no other alarm.
inline constexpr unsigned kOrderlyEndSeconds = 10;

// Installs the handlers above (without SA_RESTART, so that a blocking call
// returns EINTR) and ignores SIGPIPE; keeps a copy of descriptor 2 as it is
// now for the message of an overdue end, so call it before stderr is
// captured. May be called again; `orderly_end_seconds` (at least 1) replaces
// kOrderlyEndSeconds for a test.
void install_termination_handlers(unsigned orderly_end_seconds = kOrderlyEndSeconds);
// Called by the handler after it has recorded a termination signal, on
// whatever thread took the signal: must be async-signal-safe (it makes a
// descriptor that every wait watches readable). nullptr: none.
void set_termination_notifier(void (*notify)());
// The termination signal that arrived, or 0.
int termination_signal();
// Throws Terminated when a termination signal has arrived.
void throw_if_terminated();
// Restores the default action and raises `signal` again, so that the parent
// sees how the program ended.
[[noreturn]] void reraise(int signal);
// How many times the process was continued after a stop by SIGTSTP.
uint32_t continued_count();
// A stop waits for the drops that no handler can make (a CAT, rigctld or
// flrig line, dropped by a thread): in the SIGTSTP handler, after the
// signal-safe actions and before the process stops, `request` asks for them
// and `await` waits until they are done (with a deadline of its own). Both
// must be async-signal-safe. nullptr: none.
void set_stop_drop(void (*request)(), void (*await)());
// Blocks the caught signals but SIGXFSZ (which the kernel sends to the
// thread that wrote) on the calling thread. Every thread but the main one
// does so first: the handlers then always run on the thread that sends,
// between two of its writes, so that no byte or note goes out between a
// stop's drop and the keying after the continue, and a thread that drops the
// PTT or waits for a link is never the one that runs a handler.
void block_caught_signals_on_this_thread();
// The same for a scope of the calling thread, the mask before it restored at
// its end: threads that a library starts meanwhile (the sound server's,
// hamlib's) inherit the blocked mask. A signal that comes meanwhile waits
// until the scope ends.
class CaughtSignalsBlocked {
 public:
  CaughtSignalsBlocked();
  ~CaughtSignalsBlocked();
  CaughtSignalsBlocked(const CaughtSignalsBlocked&) = delete;
  CaughtSignalsBlocked& operator=(const CaughtSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};
// The time the process has spent in those stops so far, in ns of
// CLOCK_MONOTONIC: a thread that finds itself late can tell a suspension from
// a busy machine.
int64_t stopped_ns();

// An action run inside the signal handlers: it may call only
// async-signal-safe functions (ioctl, tcsetattr, write), must not throw, and
// must keep errno. `context` is what it was registered with.
using SignalSafeAction = void (*)(const void* context);

// The order the handlers run the actions in: every PTT line first. The
// stop's handler alone runs kAfterStopDrop, once every line has dropped
// (set_stop_drop's wait included), before the process stops: a PTT log
// says the drop then, and it is on disk while the process is stopped.
enum class SignalStage { kUnkey = 0, kRestoreTerminal = 1, kAfterStopDrop = 2 };

// Registers an action for every caught signal; returns its handle, or -1
// when all kMaxSignalSafeActions are in use. `context` must stay valid until
// the action is removed. Thread-safe.
inline constexpr int kMaxSignalSafeActions = 16;
int add_signal_safe_action(SignalStage stage, SignalSafeAction action, const void* context);
// Removes it; -1 is ignored. After the return no handler starts it again.
void remove_signal_safe_action(int handle);
// Runs the registered actions, stage by stage, as a handler does.
void run_signal_safe_actions();

// For tests in one process: forgets the termination signal that arrived, and
// the end that it had set in kOrderlyEndSeconds.
void clear_termination_for_test();

}  // namespace hell

#endif  // HELL_CORE_TERMINATION_H_
