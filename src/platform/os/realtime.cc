#include "platform/os/realtime.h"

#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace hell {
namespace {

class SystemRealtimeCalls : public RealtimeCalls {
 public:
  long rtprio_limit() override {
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) != 0) return 0;
    if (limit.rlim_cur == RLIM_INFINITY) return kUnlimited;
    return static_cast<long>(limit.rlim_cur);
  }
  int set_fifo(int priority) override {
    sched_param param{};
    param.sched_priority = priority;
    // Thread 0 is the calling thread.
    return sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0 ? 0 : errno;
  }
  bool may_lock_all() override {
    rlimit limit{};
    if (geteuid() == 0) return true;
    return getrlimit(RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY;
  }
  int lock_all() override {
    return mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT) == 0 ? 0 : errno;
  }
};

// Writes every page of a frame of Realtime::kStackPrefault bytes, so that
// as much of the stack below the caller is resident; not inlined, so that
// the frame is really there.
[[gnu::noinline]] void touch_stack() {
  volatile unsigned char frame[Realtime::kStackPrefault];
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  for (std::size_t at = 0; at < sizeof frame; at += page) frame[at] = 0;
}

}  // namespace

RealtimeCalls& system_realtime_calls() {
  static SystemRealtimeCalls calls;
  return calls;
}

bool Realtime::request_for_this_thread() {
  std::lock_guard lock(mutex_);
  if (!asked_) {
    asked_ = true;
    if (calls_.may_lock_all() && calls_.lock_all() == 0) locked_.store(true);
  }
  const long limit = calls_.rtprio_limit();
  // Without a limit above 0 only privilege lets it through; asking costs nothing.
  const int priority = limit == RealtimeCalls::kUnlimited || limit <= 0
                           ? kPriority
                           : static_cast<int>(std::min<long>(kPriority, limit));
  if (calls_.set_fifo(priority) == 0) {
    touch_stack();
    return true;
  }
  refused_ = true;
  return false;
}

std::string Realtime::take_notice() {
  std::lock_guard lock(mutex_);
  if (!refused_ || told_) return "";
  told_ = true;
  return kNotice;
}

}  // namespace hell
