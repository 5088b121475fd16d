// Both programs keying a radio through a PTT server, as a station shares its
// rig: a real rigctld (the dummy rig with CAT PTT) and a small XML-RPC
// server that answers as flrig does, each on a free port of 127.0.0.1. The
// PTT state is read back through the server's own protocol during and after
// a transmission; then the server goes away in the middle of one. And a
// device that another program holds locked, as root too, is refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/closed_loop.h"
#include "testing/e2e/e2e_support.h"
#include "testing/e2e/ptt_programs.h"
#include "testing/e2e/temp_dir.h"
#include "testing/e2e/terminal_keys.h"
#include "testing/e2e/tmux_session.h"
#include "testing/ptt_server.h"
#include "testing/rigctld_server.h"

namespace hell::e2e {
namespace {

using ::testing::HasSubstr;

// The radio's side: where PTT goes and what it says it is.
using Program = PttProgram;
const PttProgram& kHellser = kPttHellser;
const PttProgram& kHellspk = kPttHellspk;

struct Case {
  const Program* program;
  bool rigctld;
};

class PttServerSession : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    HELL_E2E_REQUIRE_TMUX();
    if (GetParam().rigctld && !RigctldServer::available()) {
      GTEST_SKIP() << "rigctld is not installed (libhamlib-utils)";
    }
    radio_ = make_ptt_server(GetParam().rigctld);
    const Program& p = *GetParam().program;
    dir_.write(p.settings_file, p.settings);
    std::vector<std::string> argv = {built_program(p.name), "--ptt", radio_->wiring()};
    argv.insert(argv.end(), p.output.begin(), p.output.end());
    session_.emplace(dir_.path(), argv);
  }

  // Waits until the radio reports `keyed`.
  bool radio_says(bool keyed) {
    return wait_until([&] { return radio_->ptt() == keyed; });
  }

  // What the program's message says when the link goes away.
  std::string lost_words() const {
    return GetParam().rigctld ? "the link to rigctld at 127.0.0.1:" : "is flrig running";
  }

  std::unique_ptr<PttServer> radio_;
  TempDir dir_;
  std::optional<TmuxSession> session_;
};

TEST_P(PttServerSession, KeysTheRadioForTheTextAndDropsItOnEveryWayOut) {
  const Program& p = *GetParam().program;
  ASSERT_TRUE(at_menu(*session_, p.menu_column)) << session_->stderr_text();
  EXPECT_EQ(radio_->ptt(), false);  // set off at start-up
  ASSERT_TRUE(choose_option(*session_, p.menu_column, '1', p.help_column, p.help_line));
  session_->type("TEST TEST");
  EXPECT_TRUE(radio_says(true)) << "never keyed";
  EXPECT_TRUE(radio_says(false)) << "still keyed after the text";
  EXPECT_FALSE(session_->exited());

  // The radio goes away in the middle of a long text.
  session_->type("THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789");
  ASSERT_TRUE(radio_says(true));
  radio_->lose();
  ASSERT_TRUE(exits_with(*session_, 1)) << session_->screen().dump();
  EXPECT_TRUE(terminal_restored(*session_));
  const std::string err = session_->stderr_text();
  EXPECT_THAT(err, HasSubstr(p.name + ": --ptt " + radio_->wiring() + ": "));
  EXPECT_THAT(err, HasSubstr(lost_words())) << err;
}

// Where each sound of a recording begins: the first sample past an eighth
// of the strongest after at least `gap` s of less, in s from the start.
std::vector<double> sound_onsets(const testing::Samples& wav, double gap) {
  float peak = 0;
  for (float v : wav.data) peak = std::max(peak, std::abs(v));
  std::vector<double> onsets;
  const auto quiet = static_cast<std::int64_t>(gap * wav.rate);
  std::int64_t last = -quiet - 1;
  for (std::size_t i = 0; i < wav.data.size(); ++i) {
    if (std::abs(wav.data[i]) < peak / 8) continue;
    const auto at = static_cast<std::int64_t>(i);
    if (at - last > quiet) onsets.push_back(static_cast<double>(at) / wav.rate);
    last = at;
  }
  return onsets;
}

// A function key's text goes on the air as soon as typed text does: the
// radio keyed within 1 s of F2, and in hellspk's recording the text's sound
// as far after the typed one's as the key came after the typing (it started
// 3 s late once a PTT was keyed: the program slept as if idle, a second per
// silent pixel before its first note).
TEST_P(PttServerSession, AFunctionKeysTextGoesOutAsSoonAsTypedText) {
  using Clock = std::chrono::steady_clock;
  const Program& p = *GetParam().program;
  ASSERT_TRUE(choose_option(*session_, p.menu_column, '1', p.help_column, p.help_line));
  const Clock::time_point typed_at = Clock::now();
  session_->type("E");
  ASSERT_TRUE(radio_says(true)) << "never keyed";
  ASSERT_TRUE(radio_says(false));
  // Apart enough to tell the two sounds from each other.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const Clock::time_point key_at = Clock::now();
  session_->send(keys::kF2);
  ASSERT_TRUE(radio_says(true)) << "not keyed for F2";
  const double keyed_after = std::chrono::duration<double>(Clock::now() - key_at).count();
  EXPECT_LE(keyed_after, 1.0) << "F2's text keyed the radio only " << keyed_after << " s after";
  ASSERT_TRUE(radio_says(false));
  EXPECT_TRUE(quit_from_operating_screen(*session_, p.menu_column));
  EXPECT_TRUE(exits_with(*session_, 0)) << session_->stderr_text();
  if (p.name != "hellspk") return;
  const std::vector<double> onsets = sound_onsets(testing::read_wav(dir_.path() / "out.wav"), 0.25);
  ASSERT_EQ(onsets.size(), 2u) << "the typed E and F2's text, apart";
  const double apart = std::chrono::duration<double>(key_at - typed_at).count();
  EXPECT_NEAR(onsets[1] - onsets[0], apart, 1.0)
      << "F2's text sounded " << onsets[1] - onsets[0] - apart << " s later than typed text";
}

TEST_P(PttServerSession, QuitInTheMiddleOfATextLeavesTheRadioUnkeyed) {
  const Program& p = *GetParam().program;
  ASSERT_TRUE(choose_option(*session_, p.menu_column, '1', p.help_column, p.help_line));
  session_->type("TEST TEST TEST");
  ASSERT_TRUE(radio_says(true));
  EXPECT_TRUE(quit_from_operating_screen(*session_, p.menu_column));
  EXPECT_TRUE(exits_with(*session_, 0)) << session_->stderr_text();
  EXPECT_EQ(radio_->ptt(), false);
}

// The tune carrier (F9) with no key pressed: the transmit watchdog (here
// 3 s) drops the radio and sends the program to the menu.
TEST_P(PttServerSession, TheTuneCarrierIsEndedByTheTransmitWatchdog) {
  const Program& p = *GetParam().program;
  session_.reset();
  std::vector<std::string> argv = {built_program(p.name), "--ptt", radio_->wiring(),
                                   "--tx-watchdog", "0.05"};
  argv.insert(argv.end(), p.output.begin(), p.output.end());
  session_.emplace(dir_.path(), argv);
  ASSERT_TRUE(choose_option(*session_, p.menu_column, '1', p.help_column, p.help_line));
  session_->send(keys::kF9);
  ASSERT_TRUE(radio_says(true)) << "never keyed";
  EXPECT_TRUE(session_->wait_for_text(24, 1, "ON AIR  TUNE")) << session_->screen().dump();
  EXPECT_TRUE(radio_says(false)) << "still keyed after the watchdog's 3 s";
  EXPECT_TRUE(at_menu(*session_, p.menu_column));
  EXPECT_TRUE(session_->screen().has(20, 10, "Tx watchdog: no key for 0.05 min"))
      << session_->screen().dump();
  session_->type("Q");
  EXPECT_TRUE(exits_with(*session_, 0)) << session_->stderr_text();
  EXPECT_EQ(radio_->ptt(), false);
}

INSTANTIATE_TEST_SUITE_P(Servers, PttServerSession,
                         ::testing::Values(Case{&kHellser, true}, Case{&kHellspk, true},
                                           Case{&kHellser, false}, Case{&kHellspk, false}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return info.param.program->name +
                                  (info.param.rigctld ? "Rigctld" : "Flrig");
                         });

// Another program's serial device: a pseudo-terminal held with the lock the
// programs take. Root passes the claim (TIOCEXCL) that refuses other users,
// so the lock alone must refuse the second program.
class HeldDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    HELL_E2E_REQUIRE_TMUX();
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
      GTEST_SKIP() << "no pseudo-terminal: " << std::strerror(errno);
    }
    path_ = ttyname(slave_);
    ASSERT_EQ(flock(slave_, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
  }
  void TearDown() override {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  int master_ = -1, slave_ = -1;
  std::string path_;
};

TEST_F(HeldDevice, IsRefusedAsThePortOrAsThePttLine) {
  struct Refusal {
    const Program* program;
    std::vector<std::string> args;
    std::string says;
  };
  const Refusal refusals[] = {
      {&kHellser,
       {"--port", path_, "--capture", "capture.bin"},
       path_ + " is in use by another program"},
      {&kHellser,
       {"--ptt", "rts:" + path_, "--capture", "capture.bin"},
       "--ptt rts:" + path_ + ": " + path_ + " (PTT) is in use by another program"},
      {&kHellspk,
       {"--ptt", "dtr:" + path_, "--wav", "out.wav"},
       "--ptt dtr:" + path_ + ": " + path_ + " (PTT) is in use by another program"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.program->name + " " + r.args[0]);
    TempDir dir;
    dir.write(r.program->settings_file, r.program->settings);
    std::vector<std::string> argv = {built_program(r.program->name)};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    TmuxSession session(dir.path(), argv);
    ASSERT_TRUE(exits_with(session, 1)) << session.screen().dump();
    EXPECT_THAT(session.stderr_text(), HasSubstr(r.program->name + ": " + r.says));
    EXPECT_TRUE(terminal_restored(session));
  }
}

}  // namespace
}  // namespace hell::e2e
