#include "platform/ptt/deadline_calls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/program_end.h"

namespace hell {
namespace {

using ::testing::HasSubstr;

// A link that takes calls and answers none of them until answer().
class Gate {
 public:
  void hang() {
    std::unique_lock lock(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void wait_entered(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_ >= n; });
  }
  void answer() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int entered_ = 0;
  bool open_ = false;
};

std::string failure_of(DeadlineCalls& calls, std::function<void()> call, const std::string& what) {
  try {
    calls.run(std::move(call), what);
  } catch (const FatalError& e) {
    return e.what();
  }
  return "";
}

TEST(DeadlineCalls, ACallThatAnswersReturnsItsResultOrItsError) {
  DeadlineCalls calls(5);
  int answer = 0;
  calls.run([&] { answer = 7; }, "the PTT (read-back)");
  EXPECT_EQ(answer, 7);
  EXPECT_EQ(failure_of(
                calls, [] { throw FatalError("refused"); }, "the PTT (drop)"),
            "refused");
  EXPECT_THROW(calls.run([] { throw std::logic_error("other"); }, "x"), std::logic_error);
}

// After a hang every further call fails at once, without being run (the
// drops and the end after a hang used to wait a deadline each behind it),
// and the calls run again once the hung one has answered.
TEST(DeadlineCalls, OnceACallHasPassedItsDeadlineTheOthersFailAtOnceUntilItAnswers) {
  auto gate = std::make_shared<Gate>();
  // Long enough that the second caller is waiting behind the hung call
  // when it goes over (on a slow machine it may come after: the same end).
  DeadlineCalls calls(1);
  std::atomic<bool> waiting_ran{false};
  std::promise<std::string> waiting;
  std::thread behind;
  std::thread first([&] {
    EXPECT_EQ(failure_of(
                  calls, [gate] { gate->hang(); }, "the PTT (read-back)"),
              "the PTT (read-back) did not answer within 1.0 s; the link hangs");
  });
  gate->wait_entered(1);
  behind = std::thread([&] {
    waiting.set_value(failure_of(
        calls, [&] { waiting_ran = true; }, "the PTT (keying)"));
  });
  first.join();
  behind.join();
  // Failed, never run ("was not tried" when it was queued as the first went
  // over; on a machine too busy to wake the first in time, its own deadline).
  const std::string behind_failure = waiting.get_future().get();
  EXPECT_THAT(behind_failure, HasSubstr("the PTT (keying) "));
  EXPECT_THAT(behind_failure, HasSubstr("; the link hangs"));

  bool later_ran = false;
  EXPECT_EQ(failure_of(
                calls, [&] { later_ran = true; }, "the PTT (drop)"),
            "the PTT (drop) was not tried: the PTT (read-back) has not answered for more than "
            "1.0 s; the link hangs");
  EXPECT_FALSE(later_ran);
  EXPECT_FALSE(waiting_ran);

  gate->answer();
  // The hung call returns on its own thread: the next one runs once it has.
  bool ran = false;
  for (int i = 0; i < 1000 && !ran; ++i) {
    if (failure_of(
            calls, [&] { ran = true; }, "the PTT (drop)")
            .empty())
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(ran) << "no call ran after the hung one answered";
}

// The process stopped (SIGSTOP) while a call waits for its answer, and the
// answer there when it continues: not a hung link. The calls run in a child
// that the test stops for longer than the deadline.
TEST(DeadlineCalls, AStopOfTheProcessIsNotTakenForAHungLink) {
  int answer[2], ready[2];
  ASSERT_EQ(pipe(answer), 0);
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DeadlineCalls calls(1);
    const std::string e = failure_of(
        calls,
        [&] {
          char c = 0;
          if (write(ready[1], "r", 1) != 1 || read(answer[0], &c, 1) != 1) std::abort();
        },
        "the PTT (read-back)");
    _exit(e.empty() ? 0 : 1);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(kill(child, SIGSTOP), 0);
  // Stopped past the deadline, the answer waiting when it continues.
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_EQ(write(answer[1], "a", 1), 1);
  ASSERT_EQ(kill(child, SIGCONT), 0);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the call failed after the stop (status " << status << ")";
  for (int fd : {answer[0], answer[1], ready[0], ready[1]}) close(fd);
}

// Destroyed while a call hangs: the destructor does not wait for it, and the
// call ends later on its own.
TEST(DeadlineCalls, TheDestructionLeavesAHungCallToEndOnItsOwn) {
  auto gate = std::make_shared<Gate>();
  {
    DeadlineCalls calls(0.05);
    EXPECT_THAT(failure_of(
                    calls, [gate] { gate->hang(); }, "x"),
                HasSubstr("the link hangs"));
  }
  gate->answer();
}

}  // namespace
}  // namespace hell
