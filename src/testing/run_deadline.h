// A deadline for an in-process run that a fault could leave waiting for
// ever (an output error that the code under test ignores): the test fails
// and ends instead of hanging.
//
// Once `limit` passes before the deadline is destroyed, it records a test
// failure naming `what` and raises SIGALRM with the termination handlers
// installed: every wait of the program sees it as a termination signal, the
// run ends by it, and the test process with it.
#ifndef HELL_TESTING_RUN_DEADLINE_H_
#define HELL_TESTING_RUN_DEADLINE_H_

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "core/termination.h"

namespace hell {

class RunDeadline {
 public:
  RunDeadline(std::chrono::milliseconds limit, std::string what) {
    install_termination_handlers();
    thread_ = std::thread([this, limit, what = std::move(what)] {
      std::unique_lock lock(mutex_);
      if (ended_.wait_for(lock, limit, [this] { return done_; })) return;
      ADD_FAILURE() << what << " did not end within " << limit.count() << " ms";
      std::fprintf(stderr, "%s did not end within %lld ms: ended by SIGALRM\n", what.c_str(),
                   static_cast<long long>(limit.count()));
      std::raise(SIGALRM);
    });
  }
  ~RunDeadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    ended_.notify_one();
    thread_.join();
  }
  RunDeadline(const RunDeadline&) = delete;
  RunDeadline& operator=(const RunDeadline&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace hell

#endif  // HELL_TESTING_RUN_DEADLINE_H_
