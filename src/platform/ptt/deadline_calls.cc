#include "platform/ptt/deadline_calls.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>

#include "core/program_end.h"
#include "core/termination.h"

namespace hell {
namespace {

// Later than a wake-up of a busy machine (over 100 ms seen with every core
// loaded twice over), shorter than a stop that matters.
constexpr std::chrono::milliseconds kLateWake{250};

}  // namespace

struct DeadlineCalls::State {
  struct Call {
    std::function<void()> body;
    bool done = false;
    std::exception_ptr error;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::shared_ptr<Call>> calls;
  bool busy = false;
  // The running call has passed its deadline: the link hangs.
  bool overdue = false;
  std::string overdue_what;
  bool stop = false;

  void loop() {
    block_caught_signals_on_this_thread();
    std::unique_lock lock(mutex);
    while (true) {
      changed.wait(lock, [this] { return stop || !calls.empty(); });
      if (calls.empty()) return;
      std::shared_ptr<Call> call = calls.front();
      calls.pop_front();
      busy = true;
      lock.unlock();
      std::exception_ptr error;
      try {
        call->body();
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      busy = false;
      overdue = false;
      call->error = error;
      call->done = true;
      call->body = nullptr;
      changed.notify_all();
    }
  }
};

DeadlineCalls::DeadlineCalls(double deadline_seconds)
    : deadline_(deadline_seconds), state_(std::make_shared<State>()) {
  thread_ = std::thread([state = state_] { state->loop(); });
}

DeadlineCalls::~DeadlineCalls() {
  bool hung = false;
  {
    std::lock_guard lock(state_->mutex);
    state_->stop = true;
    hung = state_->busy;
    state_->calls.clear();
  }
  state_->changed.notify_all();
  if (hung) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void DeadlineCalls::run(std::function<void()> call, const std::string& what) {
  State& s = *state_;
  char seconds[16];
  std::snprintf(seconds, sizeof seconds, "%.1f", deadline_);
  const auto not_tried = [&] {
    return FatalError(what + " was not tried: " + s.overdue_what +
                      " has not answered for more than " + seconds + " s; the link hangs");
  };
  auto entry = std::make_shared<State::Call>();
  entry->body = std::move(call);
  std::unique_lock lock(s.mutex);
  if (s.overdue) throw not_tried();
  s.calls.push_back(entry);
  s.changed.notify_all();
  using Clock = std::chrono::steady_clock;
  const auto deadline =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(deadline_));
  Clock::time_point until = Clock::now() + deadline;
  bool woke = false;
  while (!(woke = s.changed.wait_until(lock, until, [&] { return entry->done || s.overdue; }))) {
    // Woken long past the deadline: the process was stopped (SIGSTOP) or not
    // run meanwhile, and the call had no time of its own; it gets a deadline
    // again from now. A hung link's waiter wakes on time.
    const Clock::time_point now = Clock::now();
    if (now - until < kLateWake) break;
    until = now + deadline;
  }
  if (entry->done) {
    if (entry->error) std::rethrow_exception(entry->error);
    return;
  }
  const bool queued = std::erase(s.calls, entry) > 0;
  if (woke) throw not_tried();  // behind a call that passed its deadline meanwhile
  if (!queued) {
    // This call is the one running: the others waiting behind it give up now.
    s.overdue = true;
    s.overdue_what = what;
    s.changed.notify_all();
  }
  throw FatalError(what + " did not answer within " + seconds + " s; the link hangs");
}

}  // namespace hell
