// The calls of a PTT line that can block (a CAT exchange through hamlib,
// rigctld, flrig) run on a thread of their own, and their caller waits for
// each at most a deadline: a hung link costs the sending path that long,
// never the library's own time-out, and the sound path nothing.
//
// The deadline is of time the process ran: a waiter that wakes long after
// it (the process was stopped by SIGSTOP meanwhile) gives the call a
// deadline again, so that a stop is never taken for a hung link.
//
// Once a call has passed its deadline the link is taken as hung: every call
// made or waiting while that one still runs fails at once, so that the drops
// and the end that follow a hang cost nothing more (each used to wait out a
// deadline of its own behind the hung call: 0.4 s apiece). The calls run
// again once the hung one has returned.
//
// Threads: run() from any thread, one call at a time (a second caller waits
// for the first). A call still running at the destruction is left to end on
// its own: the thread is detached and keeps what the call uses alive.
#ifndef HELL_PLATFORM_PTT_DEADLINE_CALLS_H_
#define HELL_PLATFORM_PTT_DEADLINE_CALLS_H_

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace hell {

class DeadlineCalls {
 public:
  explicit DeadlineCalls(double deadline_seconds);
  ~DeadlineCalls();
  DeadlineCalls(const DeadlineCalls&) = delete;
  DeadlineCalls& operator=(const DeadlineCalls&) = delete;

  // Runs `call` on the thread. Returns once it has returned, rethrowing what
  // it threw; throws FatalError "`what` did not answer within D s; the link
  // hangs" when it has not returned by the deadline (it goes on running).
  // While such a call runs, throws FatalError "`what` was not tried: ...;
  // the link hangs" at once, never running `call`.
  void run(std::function<void()> call, const std::string& what);
  double deadline() const { return deadline_; }

 private:
  struct State;
  const double deadline_;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace hell

#endif  // HELL_PLATFORM_PTT_DEADLINE_CALLS_H_
