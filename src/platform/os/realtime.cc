#include "platform/os/realtime.h"

#include <pthread.h>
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
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
  }
  bool may_lock_all() override {
    rlimit limit{};
    if (geteuid() == 0) return true;
    return getrlimit(RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY;
  }
  int lock_all() override { return mlockall(MCL_CURRENT | MCL_FUTURE) == 0 ? 0 : errno; }
};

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
  if (calls_.set_fifo(priority) == 0) return true;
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
