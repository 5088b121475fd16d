// Which thread of a running program takes the caught signals: the main one
// alone, the one that sends. A stop's handler that ran on another thread
// let the sender hand on bytes between the stop's drop and the keying after
// the continue (sent unkeyed); a handler on a thread that drops the PTT or
// waits for a link could wait on itself. Read from outside, while the
// program is keyed, for each wiring: every thread's blocked signals in
// /proc/PID/task/TID/status.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/termination.h"
#include "testing/e2e/e2e_support.h"
#include "testing/e2e/ptt_programs.h"
#include "testing/e2e/reference.h"
#include "testing/e2e/temp_dir.h"
#include "testing/e2e/tmux_session.h"
#include "testing/ptt_server.h"
#include "testing/rigctld_server.h"

namespace hell::e2e {
namespace {

enum class Wiring { kOwn, kRigctld, kFlrig };

struct Row {
  const PttProgram* program;
  Wiring wiring;
  std::string name;
};

void PrintTo(const Row& r, std::ostream* out) { *out << r.name; }

// The SigBlk mask of one thread, bit n-1 for signal n.
std::optional<uint64_t> blocked_signals(const std::filesystem::path& task) {
  std::ifstream status(task / "status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
  }
  return std::nullopt;
}

uint64_t caught_mask() {
  uint64_t mask = uint64_t{1} << (SIGTSTP - 1);
  for (int s : kTerminationSignals) mask |= uint64_t{1} << (s - 1);
  mask &= ~(uint64_t{1} << (SIGXFSZ - 1));  // sent to the thread that wrote
  return mask;
}

class SignalThreads : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    HELL_E2E_REQUIRE_TMUX();
    const Row& row = GetParam();
    if (row.wiring == Wiring::kRigctld && !RigctldServer::available()) {
      GTEST_SKIP() << "rigctld is not installed (libhamlib-utils)";
    }
    const PttProgram& p = *row.program;
    dir_.write(p.settings_file, p.settings);
    std::vector<std::string> argv = {built_program(p.name)};
    if (row.wiring == Wiring::kOwn) {
      argv.insert(argv.end(), {"--ptt-log", "ptt.log"});
    } else {
      server_ = make_ptt_server(row.wiring == Wiring::kRigctld);
      argv.insert(argv.end(), {"--ptt", server_->wiring()});
    }
    argv.insert(argv.end(), p.output.begin(), p.output.end());
    session_.emplace(dir_.path(), argv);
  }

  bool keyed() {
    if (server_) return server_->ptt() == true;
    const std::vector<ref::PttChange> log = ref::parse_ptt_log(dir_.read("ptt.log").value_or(""));
    return !log.empty() && log.back().state == 1;
  }

  TempDir dir_;
  std::unique_ptr<PttServer> server_;  // none for the program's own line
  std::optional<TmuxSession> session_;
};

TEST_P(SignalThreads, OnlyTheMainThreadTakesTheCaughtSignalsWhileKeyed) {
  const PttProgram& p = *GetParam().program;
  ASSERT_TRUE(choose_option(*session_, p.menu_column, '1', p.help_column, p.help_line))
      << session_->stderr_text();
  session_->type("THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG");
  ASSERT_TRUE(wait_until([&] { return keyed(); }, Timeout(5000))) << "never keyed";
  const std::optional<pid_t> pid = session_->program_pid();
  ASSERT_TRUE(pid);

  const std::filesystem::path tasks = "/proc/" + std::to_string(*pid) + "/task";
  const uint64_t caught = caught_mask();
  int others = 0;
  for (const auto& task : std::filesystem::directory_iterator(tasks)) {
    const std::optional<uint64_t> blocked = blocked_signals(task.path());
    if (!blocked) continue;  // the thread ended meanwhile
    const std::string tid = task.path().filename().string();
    if (tid == std::to_string(*pid)) {
      EXPECT_EQ(*blocked & caught, 0u) << "the main thread blocks a caught signal";
      continue;
    }
    ++others;
    std::string name;
    std::ifstream(task.path() / "comm") >> name;
    EXPECT_EQ(*blocked & caught, caught)
        << "thread " << tid << " (" << name << ") may take a caught signal";
  }
  // A sending program has threads beside the main one (the output's, the
  // keyer's): the check above saw them.
  EXPECT_GE(others, 1);
  ASSERT_TRUE(session_->send_signal(SIGTERM));
  EXPECT_TRUE(exits_with(*session_, 128 + SIGTERM)) << session_->stderr_text();
  EXPECT_FALSE(keyed());
}

INSTANTIATE_TEST_SUITE_P(Wirings, SignalThreads,
                         ::testing::Values(Row{&kPttHellser, Wiring::kOwn, "hellserRts"},
                                           Row{&kPttHellser, Wiring::kRigctld, "hellserRigctld"},
                                           Row{&kPttHellser, Wiring::kFlrig, "hellserFlrig"},
                                           Row{&kPttHellspk, Wiring::kRigctld, "hellspkRigctld"},
                                           Row{&kPttHellspk, Wiring::kFlrig, "hellspkFlrig"}),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
}  // namespace hell::e2e
