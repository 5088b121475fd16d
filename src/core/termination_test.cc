/*
 * Raises real signals and checks what the handlers leave behind: the recorded signal, the order of
 * the actions, the count of continues, the thread masks and the way a process dies. The recorded
 * signal, its alarm and the table of actions belong to the whole process, so the fixture resets
 * them around its tests. Whatever would stop or kill the test program runs in a forked child or a
 * death test instead, and the parent judges it by a pipe, its stderr or its exit status.
 */
#include "core/termination.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/program_end.h"

namespace hell {
namespace {

// What the actions saw, in order; written only by the actions.
std::string g_seen;

// The context points to one character that stands for the action, so g_seen spells out the order
// of the calls. The characters are static in the tests because the table keeps only the pointer.
void record(const void* context) { g_seen += *static_cast<const char*>(context); }

// Says so on stderr, with the one call a handler may make.
void say_dropped(const void*) {
  const char text[] = "PTT dropped\n";
  (void)!write(2, text, sizeof text - 1);
}

class Termination : public ::testing::Test {
 protected:
  void SetUp() override {
    install_termination_handlers();
    clear_termination_for_test();
    g_seen.clear();
  }
  void TearDown() override {
    for (int h : handles_) remove_signal_safe_action(h);
    // Also cancels the alarm that the first termination signal started; left running, it would
    // send SIGALRM into a later test.
    clear_termination_for_test();
  }
  int add(SignalStage stage, SignalSafeAction action, const void* context) {
    const int h = add_signal_safe_action(stage, action, context);
    // A handle that a test removes itself stays listed, and its slot may be given out again and
    // listed twice. Removing it a second time in TearDown merely stores the same empty values.
    if (h >= 0) handles_.push_back(h);
    return h;
  }
  std::vector<int> handles_;
};

TEST_F(Termination, EachTerminationSignalIsCaughtWithoutRestartAndRecorded) {
  for (int signal : kTerminationSignals) {
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    EXPECT_NE(now.sa_handler, SIG_DFL) << strsignal(signal);
    EXPECT_NE(now.sa_handler, SIG_IGN) << strsignal(signal);
    EXPECT_EQ(now.sa_flags & SA_RESTART, 0) << strsignal(signal);
    // Needed in each round: the handler records a signal only while none is recorded, and SIGALRM
    // arriving after another one would end the test program as overdue.
    clear_termination_for_test();
    EXPECT_NO_THROW(throw_if_terminated());
    raise(signal);
    EXPECT_EQ(termination_signal(), signal) << strsignal(signal);
    try {
      throw_if_terminated();
      ADD_FAILURE() << "no Terminated for " << strsignal(signal);
    } catch (const Terminated& t) {
      EXPECT_EQ(t.signal, signal);
    }
  }
}

TEST_F(Termination, SigpipeStaysIgnoredOnceTheHandlersAreInstalled) {
  // Undoes what SetUp installed, so that the check below proves the work of the call that follows.
  signal(SIGPIPE, SIG_DFL);
  install_termination_handlers();
  struct sigaction now {};
  sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  // With no reader left the write raises SIGPIPE, whose default action would kill the test
  // program; ignored, it shows as EPIPE.
  close(pipe_fds[0]);
  errno = 0;
  EXPECT_EQ(write(pipe_fds[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  close(pipe_fds[1]);
}

TEST_F(Termination, TheHandlerDropsEveryLineBeforeItRestoresTheTerminal) {
  static const char restore = 'R', unkey = 'U', second = 'u';
  // The terminal's action is registered first on purpose: by slots alone the order would be "RUu".
  // The stages put it last, and within one stage the slots keep their order.
  add(SignalStage::kRestoreTerminal, record, &restore);
  add(SignalStage::kUnkey, record, &unkey);
  add(SignalStage::kUnkey, record, &second);
  raise(SIGTERM);
  EXPECT_EQ(g_seen, "UuR");
}

TEST_F(Termination, ARemovedActionIsNotRunAndAFullTableRefuses) {
  static const char mark = 'x';
  const int h = add(SignalStage::kUnkey, record, &mark);
  ASSERT_GE(h, 0);
  remove_signal_safe_action(h);
  raise(SIGHUP);
  EXPECT_EQ(g_seen, "");
  int added = 0;
  while (add(SignalStage::kUnkey, record, &mark) >= 0) ++added;
  // The full count is reached only if the removal above gave its slot back; otherwise one fewer
  // would fit.
  EXPECT_EQ(added, kMaxSignalSafeActions);
  remove_signal_safe_action(-1);  // ignored
}

TEST_F(Termination, AStopDropsTheLinesStopsAndCountsTheContinue) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  // The stop halts a whole process, so a child takes it while the parent watches.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(report[0]);
    // Static, so that the lambda needs no capture; only then does it convert to the plain function
    // pointer that the table holds.
    static int fd = report[1];
    add_signal_safe_action(
        SignalStage::kUnkey, [](const void*) { (void)!write(fd, "U", 1); }, nullptr);
    const uint32_t before = continued_count();
    raise(SIGTSTP);  // returns once continued
    // Status 0 means that the continue was counted once and that the stop was not recorded as a
    // termination.
    _exit(continued_count() == before + 1 && termination_signal() == 0 ? 0 : 3);
  }
  close(report[1]);
  int status = 0;
  // WUNTRACED makes waitpid return for a child that has merely stopped; without it the parent
  // would wait for an exit that cannot come before SIGCONT.
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_EQ(WSTOPSIG(status), SIGSTOP);
  char seen = 0;
  // The byte is already in the pipe, since the handler runs the actions before it stops the
  // process.
  EXPECT_EQ(read(report[0], &seen, 1), 1);
  EXPECT_EQ(seen, 'U');
  kill(child, SIGCONT);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(report[0]);
}

bool blocks_every_caught_signal() {
  sigset_t mask;
  // With a null set the call changes nothing and only reports the current mask.
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  bool all = sigismember(&mask, SIGTSTP) == 1;
  // SIGXFSZ passes whether blocked or not, as the program leaves it open.
  for (int s : kTerminationSignals) all = all && (s == SIGXFSZ || sigismember(&mask, s) == 1);
  return all;
}

TEST(CaughtSignalsBlocked, ThreadsStartedInTheScopeInheritItAndTheMaskComesBack) {
  ASSERT_FALSE(blocks_every_caught_signal());
  bool started_inside = false;
  {
    const CaughtSignalsBlocked blocked;
    EXPECT_TRUE(blocks_every_caught_signal());
    std::thread([&] { started_inside = blocks_every_caught_signal(); }).join();
  }
  EXPECT_TRUE(started_inside);
  EXPECT_FALSE(blocks_every_caught_signal());
  // Starts as true, the opposite of what is expected, so the check passes only if the thread has
  // really looked at its mask.
  bool started_after = true;
  std::thread([&] { started_after = blocks_every_caught_signal(); }).join();
  EXPECT_FALSE(started_after);
}

// A run that no longer looks at the recorded signal (a call that never
// returns) is ended kOrderlyEndSeconds after it, lines dropped again.
void spin_after(int signal) {
  // With one second in place of ten, `signal` is recorded and starts the alarm; SIGALRM then runs
  // the actions a second time and ends the process.
  install_termination_handlers(1);
  add_signal_safe_action(SignalStage::kUnkey, say_dropped, nullptr);
  raise(signal);
  // If that end does not come, the loop gives up after 20 seconds, and status 3 fails the test
  // instead of hanging it.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < give_up) {
  }
  _exit(3);
}

TEST(TerminationDeathTest, ARunThatDoesNotEndAfterTheSignalIsEndedByIt) {
  GTEST_FLAG_SET(death_test_style, "fast");
  // SIGALRM is included because it plays both parts: the first one is recorded like any other, and
  // the second, from the alarm, ends the run. In each case the process must die by the first
  // signal.
  for (int signal : {SIGTERM, SIGINT, SIGALRM}) {
    EXPECT_EXIT(spin_after(signal), ::testing::KilledBySignal(signal),
                "^PTT dropped\nPTT dropped\n.*: the program did not end after the termination "
                "signal; ended without finishing its files\n")
        << strsignal(signal);
  }
}

// A test that forgets the signal forgets the end it had set too.
void clear_then_wait() {
  install_termination_handlers(1);
  raise(SIGTERM);
  clear_termination_for_test();
  // Outlasts the one-second alarm. Were it still set, SIGALRM would be recorded as a new first
  // signal, and the child would exit with 3.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  _exit(termination_signal() == 0 ? 0 : 3);
}

TEST(TerminationDeathTest, AForgottenSignalEndsNothingLater) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(clear_then_wait(), ::testing::ExitedWithCode(0), "");
}

// The crashes below are deliberate, and a core limit of zero keeps them from leaving dump files.
void no_core_dump() {
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

// A real fault, not one the undefined-behaviour sanitizer reports and turns
// into an exit of its own first.
__attribute__((no_sanitize_undefined)) void crash_by_fault() {
  no_core_dump();
  install_termination_handlers();
  add_signal_safe_action(SignalStage::kUnkey, say_dropped, nullptr);
  // The volatile target keeps the compiler from dropping the store as one without effect.
  volatile int* nowhere = nullptr;
  *nowhere = 1;
}

void crash_by(int signal) {
  no_core_dump();
  install_termination_handlers();
  add_signal_safe_action(SignalStage::kUnkey, say_dropped, nullptr);
  // abort() raises SIGABRT by its own path, as a failed assertion does, so the handler is tried on
  // that path as well.
  if (signal == SIGABRT) std::abort();
  raise(signal);
  _exit(0);  // a crash signal that came back would fall through here
}

TEST(TerminationDeathTest, ACrashDropsThePttThenEndsByTheSignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(crash_by_fault(), ::testing::KilledBySignal(SIGSEGV), "^PTT dropped\n");
  for (int signal : kCrashSignals) {
    EXPECT_EXIT(crash_by(signal), ::testing::KilledBySignal(signal), "^PTT dropped\n")
        << strsignal(signal);
  }
}

}  // namespace
}  // namespace hell
