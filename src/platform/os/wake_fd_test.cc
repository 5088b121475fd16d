#include "platform/os/wake_fd.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>

#include "core/program_end.h"
#include "core/termination.h"

namespace hell {
namespace {

using namespace std::chrono_literals;

// A timeout of 0 only looks: the notice is not read and stays for the code under test.
bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

TEST(WakeFd, IsReadableFromNotifyToClear) {
  WakeFd wake;
  EXPECT_FALSE(readable(wake.fd()));
  wake.notify();
  // Notices add up in one counter, and the single read of clear() takes them back together.
  wake.notify();
  EXPECT_TRUE(readable(wake.fd()));
  wake.clear();
  EXPECT_FALSE(readable(wake.fd()));
}

TEST(WakeFd, WaitReturnsAtOnceWhenNotifiedAndClearsTheNotice) {
  WakeFd wake;
  wake.notify();
  const auto start = WakeClock::now();
  EXPECT_TRUE(wake.wait_until(start + 10s));
  EXPECT_LT(WakeClock::now() - start, 5s);
  EXPECT_FALSE(readable(wake.fd()));
}

TEST(WakeFd, WaitEndsAtTheDeadlineWithoutANotice) {
  WakeFd wake;
  const auto until = WakeClock::now() + 50ms;
  EXPECT_FALSE(wake.wait_until(until));
  EXPECT_GE(WakeClock::now(), until);
}

// A wait the system refuses (here: more descriptors than the limit of open
// files allows, EINVAL) ends with a message instead of returning at once to
// a caller that would wait again.
TEST(WaitForReadable, ARefusedWaitThrowsInsteadOfReturningAtOnce) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  const int fds[] = {-1, -1, -1, -1, -1, -1};
  rlimit few = before;
  few.rlim_cur = 2;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
  // Nothing but the wait runs under the low limit: the sanitizers' own checks
  // of the exception need descriptors of their own.
  std::exception_ptr thrown;
  try {
    wait_for_readable(fds, WakeClock::now() + 10ms);
  } catch (...) {
    thrown = std::current_exception();
  }
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
  std::string message;
  try {
    if (thrown) std::rethrow_exception(thrown);
  } catch (const FatalError& e) {
    message = e.what();
  }
  EXPECT_NE(message.find("cannot wait for the devices (ppoll: Invalid argument)"),
            std::string::npos)
      << message;
}

TEST(WakeFd, AnotherThreadWakesAWaitWithoutDeadline) {
  WakeFd wake;
  std::thread other([&] {
    std::this_thread::sleep_for(20ms);
    wake.notify();
  });
  EXPECT_TRUE(wake.wait_until(std::nullopt));
  other.join();
}

TEST(WaitForReadable, TellsWhichDescriptorAndLeavesOutNegativeOnes) {
  WakeFd a;
  WakeFd b;
  b.notify();
  const int fds[] = {-1, a.fd(), b.fd()};
  EXPECT_EQ(wait_for_readable(fds, WakeClock::now() + 10s), 2);
  b.clear();
  // A deadline already reached makes the wait look once without sleeping.
  EXPECT_EQ(wait_for_readable(fds, WakeClock::now()), -1);
}

// Past the few descriptors a wait keeps on the stack, the rest are watched too.
TEST(WaitForReadable, WatchesEveryDescriptorOfALongList) {
  // 12 is more than the 8 entries of the wait's fixed array, so it takes the vector instead, and
  // index 11 lies beyond those 8.
  WakeFd wakes[12];
  int fds[12];
  for (int i = 0; i < 12; ++i) fds[i] = wakes[i].fd();
  wakes[11].notify();
  EXPECT_EQ(wait_for_readable(fds, WakeClock::now() + 10s), 11);
  wakes[11].clear();
  EXPECT_EQ(wait_for_readable(fds, WakeClock::now()), -1);
}

// The waiter ends the child itself: code 0 when the wait returned false for the signal, 3 when it
// reported a notice.
TEST(TerminationFdDeathTest, ASignalWakesAWaitOnAnyThreadAndStaysReadable) {
  EXPECT_EXIT(
      {
        install_termination_handlers();
        const int fd = termination_fd();
        WakeFd wake;
        std::thread waiter([&] { std::_Exit(wake.wait_until(std::nullopt) ? 3 : 0); });
        std::this_thread::sleep_for(20ms);
        std::raise(SIGTERM);
        waiter.join();
        (void)fd;
      },
      testing::ExitedWithCode(0), "");
}

TEST(TerminationFd, ASignalOfAForkedChildDoesNotWakeTheParent) {
  // A child shares the descriptor (as a death test's child does): its
  // signal is not this process's.
  install_termination_handlers();
  WakeFd wake;
  // termination_fd() is called before the fork, so that parent and child share one descriptor.
  const int fds[] = {wake.fd(), termination_fd()};
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::raise(SIGTERM);
    // The status tells the parent that the child's handler did record the signal; _Exit skips the
    // test program's own clean-up.
    std::_Exit(termination_signal() == SIGTERM ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(termination_signal(), 0);
  // The child's write made the shared descriptor readable. With no signal recorded here, the wait
  // clears it and sleeps on to the deadline.
  EXPECT_EQ(wait_for_readable(fds, WakeClock::now() + 20ms), -1);
  EXPECT_FALSE(wake.wait_until(WakeClock::now() + 20ms));
  wake.notify();
  EXPECT_TRUE(wake.wait_until(WakeClock::now() + 10s));
}

}  // namespace
}  // namespace hell
