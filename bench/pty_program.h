// A built program run on a pseudo-terminal of its own (80 x 25, TERM=vt100,
// a UTF-8 locale), for the benchmarks: keys written in, the screen followed
// through VtScreen, and its CPU time read from /proc.
#ifndef HELL_BENCH_PTY_PROGRAM_H_
#define HELL_BENCH_PTY_PROGRAM_H_

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/vt_screen.h"

namespace hell::bench {

using Clock = std::chrono::steady_clock;

class PtyProgram {
 public:
  // Starts argv[0] with its arguments in `directory`; throws std::runtime_error.
  // Without `realtime_allowed` it runs as an ordinary user does: RLIMIT_RTPRIO
  // 0 and, for root, CAP_SYS_NICE gone from the bounding set before the exec,
  // so that it is refused the real-time grant.
  PtyProgram(const std::vector<std::string>& argv, const std::string& directory,
             bool realtime_allowed = true);
  // Ends the program if it still runs (SIGTERM, then SIGKILL), by its PID.
  ~PtyProgram();
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  pid_t pid() const { return pid_; }
  void type(std::string_view keys);

  // Reads what the program writes for up to `ms` milliseconds (returning
  // once something arrived when `until_output`), feeding the screen.
  void pump(int ms, bool until_output = false);
  // Pumps until `done` holds or `seconds` pass; whether it held.
  bool wait_for(const std::function<bool(const VtScreen&)>& done, double seconds);
  // Pumps for `seconds`, whatever comes.
  void run_for(double seconds);

  // The exit status once the program has ended (128 + signal when killed).
  std::optional<int> wait_exit(double seconds);

  // User plus system CPU time of the program so far, all its threads, seconds:
  // the run time each thread has had (/proc/PID/task/TID/schedstat, in ns;
  // a thread that has ended is no longer in it).
  double cpu_seconds() const;
  // Voluntary context switches of all its threads so far: how often it slept.
  long context_switches() const;

  const VtScreen& screen() const { return screen_; }
  // The last bytes it wrote (messages after the screen is given back).
  const std::string& tail() const { return tail_; }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  std::optional<int> status_;
  VtScreen screen_;
  std::string tail_;
};

}  // namespace hell::bench

#endif  // HELL_BENCH_PTY_PROGRAM_H_
