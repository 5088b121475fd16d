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
    const bool allowed = privileged || rtprio == kUnlimited || (rtprio > 0 && priority <= rtprio);
    return allowed ? 0 : EPERM;
  }
  bool may_lock_all() override { return privileged || memlock_unlimited; }
  int lock_all() override {
    ++locks;
    return 0;
  }

  long rtprio = 0;
  bool privileged = false;
  bool memlock_unlimited = false;
  std::vector<int> asked;
  int locks = 0;
};

TEST(Realtime, GrantedOrRefusedByTheLimits) {
  struct Case {
    const char* name;
    long rtprio;
    bool privileged;
    bool memlock_unlimited;
    bool granted;
    int priority;
    bool locked;
  };
  const Case cases[] = {
      {"the audio group (rtprio 95, memlock unlimited)", 95, false, true, true, 10, true},
      {"a limit below the priority asks for the limit", 5, false, false, true, 5, false},
      {"unlimited", RealtimeCalls::kUnlimited, false, false, true, 10, false},
      {"root", 0, true, false, true, 10, true},
      {"an ordinary user", 0, false, false, false, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRealtimeCalls calls;
    calls.rtprio = c.rtprio;
    calls.privileged = c.privileged;
    calls.memlock_unlimited = c.memlock_unlimited;
    Realtime realtime(calls);
    EXPECT_EQ(realtime.request_for_this_thread(), c.granted);
    ASSERT_EQ(calls.asked.size(), 1u);
    EXPECT_EQ(calls.asked[0], c.priority);
    EXPECT_EQ(realtime.memory_locked(), c.locked);
    EXPECT_EQ(calls.locks, c.locked ? 1 : 0);
    EXPECT_EQ(realtime.take_notice(), c.granted ? "" : Realtime::kNotice);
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
  EXPECT_EQ(realtime.take_notice(), "");
  EXPECT_EQ(calls.locks, 0) << "memory is locked only where all of it may be";
}

}  // namespace
}  // namespace hell
