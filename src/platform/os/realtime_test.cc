/*
 * Checks what Realtime decides from the user's limits: the priority it asks for, whether it locks
 * memory and when it gives its notice. A fake stands in for the system calls, applies the limits
 * set in its fields and records the requests, so the scheduling of the test program stays as it
 * was. One test walks a table with a fresh Realtime for each case; the other follows the notice
 * over two refused threads.
 */
#include "platform/os/realtime.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>
#include <vector>

namespace hell {
namespace {

// Limits and answers as a test sets them; records what was asked.
class FakeRealtimeCalls : public RealtimeCalls {
 public:
  long rtprio_limit() override { return rtprio; }
  int set_fifo(int priority) override {
    asked.push_back(priority);
    // Without privilege a priority passes up to the limit: at rtprio 5 a request for 10 would get
    // EPERM, so Realtime has to ask for 5.
    const bool allowed = privileged || rtprio == kUnlimited || (rtprio > 0 && priority <= rtprio);
    return allowed ? 0 : EPERM;
  }
  bool may_lock_all() override { return privileged || memlock_unlimited; }
  int lock_all() override {
    ++locks;
    return lock_error;
  }

  // The defaults are an ordinary user's: real time is refused and memory may not be locked. The
  // notice test relies on them.
  long rtprio = 0;
  bool privileged = false;
  bool memlock_unlimited = false;
  int lock_error = 0;  // EINVAL: a kernel without MCL_ONFAULT
  std::vector<int> asked;
  int locks = 0;
};

TEST(Realtime, GrantedOrRefusedByTheLimits) {
  struct Case {
    const char* name;
    long rtprio;
    bool privileged;
    bool memlock_unlimited;
    int lock_error;
    bool granted;
    int priority;
    bool locked;
  };
  const Case cases[] = {
      {"the audio group (rtprio 95, memlock unlimited)", 95, false, true, 0, true, 10, true},
      {"a limit below the priority asks for the limit", 5, false, false, 0, true, 5, false},
      {"unlimited", RealtimeCalls::kUnlimited, false, false, 0, true, 10, false},
      {"root", 0, true, false, 0, true, 10, true},
      {"root on a kernel that cannot lock as touched", 0, true, false, EINVAL, true, 10, false},
      {"an ordinary user", 0, false, false, 0, false, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRealtimeCalls calls;
    calls.rtprio = c.rtprio;
    calls.privileged = c.privileged;
    calls.memlock_unlimited = c.memlock_unlimited;
    calls.lock_error = c.lock_error;
    Realtime realtime(calls);
    EXPECT_EQ(realtime.request_for_this_thread(), c.granted);
    ASSERT_EQ(calls.asked.size(), 1u);
    EXPECT_EQ(calls.asked[0], c.priority);
    EXPECT_EQ(realtime.memory_locked(), c.locked);
    // Counts attempts, not successes: the EINVAL case tries once and still ends up unlocked.
    EXPECT_EQ(calls.locks, c.privileged || c.memlock_unlimited ? 1 : 0) << "asked where allowed";
    EXPECT_EQ(realtime.take_notice(), c.granted ? "" : Realtime::kNotice);
    const int locks = calls.locks;
    EXPECT_EQ(realtime.request_for_this_thread(), c.granted) << "a second thread";
    EXPECT_EQ(calls.locks, locks) << "the memory is locked by the first request only";
  }
}

TEST(Realtime, TheNoticeIsGivenOnceHoweverManyThreadsWereRefused) {
  FakeRealtimeCalls calls;
  Realtime realtime(calls);
  EXPECT_EQ(realtime.take_notice(), "") << "nothing asked yet";
  std::thread writer([&] { EXPECT_FALSE(realtime.request_for_this_thread()); });
  writer.join();
  EXPECT_FALSE(realtime.request_for_this_thread());
  EXPECT_EQ(calls.asked.size(), 2u) << "each thread asks for itself";
  const std::string notice = realtime.take_notice();

  EXPECT_NE(notice.find("audio group"), std::string::npos);
  // Two requests were refused, yet the one notice above answers for both.
  EXPECT_EQ(realtime.take_notice(), "");
  EXPECT_EQ(calls.locks, 0) << "memory is locked only where all of it may be";
}

}  // namespace
}  // namespace hell
