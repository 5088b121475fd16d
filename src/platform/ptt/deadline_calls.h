// The calls of a PTT line that can block (a CAT exchange through hamlib,
// rigctld, flrig) run on a thread of their own, and their caller waits for
// each at most a deadline: a hung link costs the sending path that long,
// never the library's own time-out, and the sound path nothing.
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
  // it threw; throws FatalError "`what` did not answer within D s" when it
  // has not returned by the deadline (it goes on running; the next call
  // waits behind it, and so fails at its own deadline while the link hangs).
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
