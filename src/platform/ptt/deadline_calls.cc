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
  auto entry = std::make_shared<State::Call>();
  entry->body = std::move(call);
  std::unique_lock lock(state_->mutex);
  state_->calls.push_back(entry);
  state_->changed.notify_all();
  const bool done = state_->changed.wait_for(lock, std::chrono::duration<double>(deadline_),
                                             [&entry] { return entry->done; });
  if (!done) {
    std::erase(state_->calls, entry);
    char seconds[16];
    std::snprintf(seconds, sizeof seconds, "%.1f", deadline_);
    throw FatalError(what + " did not answer within " + seconds + " s; the link hangs");
  }
  if (entry->error) std::rethrow_exception(entry->error);
}

}  // namespace hell
