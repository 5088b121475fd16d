// The guardian process: a small process that each transmitter starts before
// it first keys the radio, holding its own way to drop the PTT of the wiring
// in use (guarded_ptt.h) and nothing else, so that the PTT drops within 1 s
// whatever becomes of the program: stopped (SIGSTOP, a hang, a deadlock),
// killed (SIGKILL) or crashed (SIGSEGV, SIGABRT, ...).
//
// It is the program itself run again (fork, then exec of /proc/self/exe with
// kGuardianArgument first: after a fork a threaded program may make only
// async-signal-safe calls). Its descriptors are the link (3), the line's own
// descriptor where the wiring has one (4), /dev/null as input and output and
// the program's standard error (2); every other one is closed. It runs in a
// session of its own (setsid), without a controlling terminal, so that no
// signal to the program's process group (Ctrl+C, Ctrl+Z, a hang-up) reaches
// it. It writes no file but one line appended (O_APPEND) to the PTT log at
// each drop, when the program keeps one; on standard error otherwise.
//
// The link and what the guardian does: guardian_watch.h.
//
// Threads: any, one at a time (a mutex serialises the calls).
#ifndef HELL_PLATFORM_PTT_GUARDIAN_PROCESS_H_
#define HELL_PLATFORM_PTT_GUARDIAN_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/guardian_link.h"
#include "core/ptt_wiring.h"
#include "platform/ptt/guardian_watch.h"

namespace hell {

inline constexpr char kGuardianArgument[] = "--hell-guardian";

struct GuardianStart {
  std::string program;                 // e.g. "hellser", at the head of its lines
  std::optional<std::string> ptt_log;  // the program's PTT log, if it keeps one
  std::string executable = "/proc/self/exe";
  double stall_seconds = kGuardianStallSeconds;
  int error_fd = 2;  // the guardian's standard error
};

class GuardianProcess final : public GuardianLink {
 public:
  // check() reads the link at most this often (s): a writer checks before
  // every write, about 250 times a second at 40 px/s, and a guardian that has
  // ended is still seen before a queue's worth (31 ms) more has been sent.
  static constexpr double kLookInterval = 0.02;

  // Starts the guardian of `wiring`, giving it `descriptor`
  // (PttLine::guardian_descriptor(), -1 for none), and waits until it holds
  // its PTT (at most 5 s). Throws FatalError that begins "--ptt WIRING: ".
  GuardianProcess(const PttWiring& wiring, int descriptor, const GuardianStart& start);
  // Closes the link without finish(): a guardian still told keyed drops the
  // PTT, one told unkeyed exits quietly.
  ~GuardianProcess() override;
  GuardianProcess(const GuardianProcess&) = delete;
  GuardianProcess& operator=(const GuardianProcess&) = delete;

  void keyed() override;
  // Sends at most one message every kGuardianProgressInterval.
  void progress() override;
  void unkeyed() override;
  // Tells the guardian to exit, waits for it (at most 0.5 s) and reaps it.
  void finish() noexcept override;
  // Throws once the guardian has ended; reads the link at most every
  // kLookInterval.
  void check() override;
  bool take_guardian_drop() override;

  pid_t pid() const { return pid_; }

 private:
  void send(char message);  // mutex held
  void read_back();         // mutex held

  std::string head_;  // "--ptt WIRING: "
  int link_ = -1;
  pid_t pid_ = -1;
  std::mutex mutex_;
  bool keyed_ = false;
  bool dead_ = false;
  bool dropped_ = false;
  std::chrono::steady_clock::time_point sent_at_{};
  std::chrono::steady_clock::time_point looked_at_{};  // check()'s last read of the link
};

// A starter for a line whose descriptor is known once it has opened: each
// call starts a guardian of `program` into `slot` (the one before ends) and
// returns it.
std::function<GuardianLink*(const PttWiring&, int descriptor)> guardian_into(
    std::unique_ptr<GuardianProcess>& slot, const std::string& program);

// Whether argv calls for the guardian (argv[1] is kGuardianArgument).
bool is_guardian_call(int argc, char** argv);
// The guardian's main: holds the PTT, tells the program it is ready, watches.
int guardian_main(int argc, char** argv);

}  // namespace hell

#endif  // HELL_PLATFORM_PTT_GUARDIAN_PROCESS_H_
