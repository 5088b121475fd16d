/*
 * Runs whole simulated sessions through run_guarded and checks each way of ending: the status or
 * signal, the text on the error stream, the unkeyed transmitter and the order of the hooks. Keys
 * are queued before the run, and the fake edition's hooks throw at a chosen moment. Endings by a
 * signal kill the process, so they run as death tests in a child process.
 */
#include "core/app_runner.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "core/program_end.h"
#include "core/termination.h"
#include "testing/fake_edition.h"
#include "testing/sim_session.h"

namespace hell {
namespace {

// Fails while the settings are loaded, so a run ends with a FatalError without needing any keys.
class FailingEdition : public FakeEdition {
 public:
  Settings load_settings(const std::string& path) const override {
    throw FatalError(path + ": File not found");
  }
};

// Records the order in which the hooks run. The lambdas hold `this`, so the object must outlive
// the run; a temporary will do within the one expression that calls run_guarded.
struct Hooks {
  std::vector<std::string> calls;
  RunHooks hooks() {
    return {[this] { calls.push_back("restore"); }, [this] { calls.push_back("after"); }};
  }
};

TEST(AppRunner, FatalErrorUnkeysRestoresAndReports) {
  FailingEdition edition;
  // Keyed by hand before the run, so that only the failure path can account for the unkeyed state
  // afterwards.
  edition.keyed = true;
  SimSession session(edition);
  Hooks hooks;
  std::ostringstream err;
  EXPECT_EQ(run_guarded(session.program, hooks.hooks(), err), 1);
  EXPECT_FALSE(edition.keyed);
  EXPECT_EQ(hooks.calls, (std::vector<std::string>{"restore", "after"}));
  EXPECT_EQ(err.str(), "fake: FAKE.CFG: File not found\n");
}

TEST(AppRunner, QuitFinishesThenRestoresWithStatusZero) {
  FakeEdition edition;
  SimSession session(edition);
  session.keys.type("Q");
  Hooks hooks;
  std::ostringstream err;
  EXPECT_EQ(run_guarded(session.program, hooks.hooks(), err), 0);
  EXPECT_EQ(edition.log.back(), "F");
  EXPECT_EQ(hooks.calls, (std::vector<std::string>{"restore", "after"}));
  EXPECT_TRUE(err.str().empty());
}

// Q with text still queued says how much of it was not sent.
TEST(AppRunner, QuitWithTextQueuedSaysHowManyCharactersWereNotSent) {
  struct Case {
    std::string queued;
    std::string said;
  };
  // One character takes the singular. The blank counts as a character, which makes "CQ CQ" five.
  for (const Case& c : {Case{"E", "fake: 1 character was still queued, not sent\n"},
                        Case{"CQ CQ", "fake: 5 characters were still queued, not sent\n"}}) {
    FakeEdition edition;
    SimSession session(edition);
    session.program.state.queue.append(c.queued);
    session.keys.type("Q");
    std::ostringstream err;
    EXPECT_EQ(run_guarded(session.program, Hooks().hooks(), err), 0);
    EXPECT_EQ(err.str(), c.said);
  }
}

TEST(AppRunner, UnexpectedExceptionIsAnErrorToo) {
  FakeEdition edition;
  edition.inside_printed_pixel = [](Program&, int) { throw std::runtime_error("boom"); };
  SimSession session(edition);
  // These two keys bring the run as far as a printed pixel, where the hook throws.
  session.keys.type("1E");
  Hooks hooks;
  std::ostringstream err;
  EXPECT_EQ(run_guarded(session.program, hooks.hooks(), err), 1);
  EXPECT_FALSE(edition.keyed);
  // The exception is no FatalError, so its text is marked as an internal error.
  EXPECT_EQ(err.str(), "fake: internal error: boom\n");
}

}  // namespace
}  // namespace hell

namespace hell {
namespace {

TEST(AppRunnerDeathTest, SignalUnkeysRestoresAndEndsByTheSignal) {
  auto run = [] {
    FakeEdition edition;
    edition.inside_printed_pixel = [&edition](Program&, int) {
      EXPECT_TRUE(edition.keyed);
      throw Terminated{SIGTERM};
    };
    SimSession session(edition);
    session.keys.type("1E");
    RunHooks hooks{[&edition] {
                     // The transmitter is unkeyed before the terminal is restored.
                     if (!edition.keyed) std::fputs("restored unkeyed\n", stderr);
                   },
                   {}};
    // Writes to std::cerr, not to a string, because the death test matches what the child process
    // puts on stderr.
    run_guarded(session.program, hooks, std::cerr);
  };
  // The pattern spans both lines, so it checks the order too: if the hook ran while the
  // transmitter was still keyed, its line would be missing and the match would fail.
  EXPECT_EXIT(run(), ::testing::KilledBySignal(SIGTERM),
              "restored unkeyed\nfake: stopped by signal");
}

// A signal that cuts a blocking call short (an open waiting for a PTT
// server) makes the call fail: the run still ends by the signal, not by the
// failure's message.
TEST(AppRunnerDeathTest, AnErrorAfterASignalEndsByTheSignal) {
  auto run = [] {
    // Without the handlers, raise(SIGHUP) would end the process on the spot, before the FatalError
    // is thrown and any message written.
    install_termination_handlers();
    FakeEdition edition;
    edition.inside_printed_pixel = [](Program&, int) {
      raise(SIGHUP);
      throw FatalError("--ptt rigctld: no rigctld answers (Interrupted system call)");
    };
    SimSession session(edition);
    session.keys.type("1E");
    run_guarded(session.program, {}, std::cerr);
  };
  // SIGHUP is signal 1. The blank after the number keeps 10 to 19 from matching.
  EXPECT_EXIT(run(), ::testing::KilledBySignal(SIGHUP), "fake: stopped by signal 1 ");
}

}  // namespace
}  // namespace hell
