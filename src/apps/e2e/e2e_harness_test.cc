// The terminal harness itself: what goes in arrives byte for byte, what the
// screen shows comes back cell for cell, and its checks of the terminal's
// state and the exit status can fail.
#include <gtest/gtest.h>
#include <signal.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "testing/e2e/e2e_support.h"
#include "testing/e2e/temp_dir.h"
#include "testing/e2e/terminal_keys.h"
#include "testing/e2e/tmux_session.h"

namespace hell::e2e {
namespace {

TEST(TmuxHarness, KeysArriveAsTerminalBytesAndTheScreenComesBackByCell) {
  HELL_E2E_REQUIRE_TMUX();
  TempDir dir;
  // The shell saves the terminal settings, switches to raw mode, and head takes exactly 8 bytes,
  // so the F5 and F2 sequences together must be 8 bytes long. Longer keys would be cut off in
  // keys.bin, and shorter ones would leave head waiting so that status 3 never comes.
  TmuxSession session(dir.path(),
                      {"sh", "-c",
                       "printf '\\342\\224\\214\\342\\224\\200\\342\\224\\220 ready\\n'; "
                       "old=$(stty -g); stty raw -echo; head -c 8 > keys.bin; stty \"$old\"; "
                       "exit 3"});
  ASSERT_TRUE(session.wait_for_text(1, 1, "┌─┐ ready")) << session.screen().dump();
  // Columns count cells, not bytes: the first box character takes three bytes but one column, so
  // the second stands at column 2.
  EXPECT_TRUE(session.screen().has(1, 2, "─┐"));
  session.send(keys::kF5);
  session.send(keys::kF2);
  ASSERT_TRUE(exits_with(session, 3));
  EXPECT_EQ(dir.read("keys.bin"), std::string(keys::kF5) + std::string(keys::kF2));
  EXPECT_TRUE(terminal_restored(session));
}

TEST(TmuxHarness, SeesATerminalLeftInRawMode) {
  HELL_E2E_REQUIRE_TMUX();
  TempDir dir;
  TmuxSession session(dir.path(), {"sh", "-c", "stty raw -echo"});
  ASSERT_TRUE(exits_with(session, 0));
  EXPECT_FALSE(terminal_restored(session));
}

TEST(TmuxHarness, SeesATerminalLeftOnTheAlternateScreen) {
  HELL_E2E_REQUIRE_TMUX();
  TempDir dir;
  // Switches to the alternate screen, hides the cursor and exits without undoing either.
  TmuxSession session(dir.path(), {"printf", "\\033[?1049h\\033[?25l"});
  ASSERT_TRUE(exits_with(session, 0));
  EXPECT_FALSE(terminal_restored(session));
}

TEST(TmuxHarness, ReportsTheSignalThatEndedTheProgram) {
  HELL_E2E_REQUIRE_TMUX();
  TempDir dir;
  TmuxSession session(dir.path(), {"sleep", "30"});
  ASSERT_TRUE(session.program_pid());
  ASSERT_TRUE(session.send_signal(SIGTERM));
  // A program ended by a signal is reported in the shell's way, as 128 plus the signal number,
  // here 143.
  EXPECT_TRUE(exits_with(session, 128 + SIGTERM));
  EXPECT_FALSE(exits_with(session, 0));
}

TEST(TmuxHarness, RefusesToStartHellserThatCouldReachTheMachinesPort) {
  // Tmux is not required here, so the constructor has to throw before it needs a terminal.
  TempDir dir;
  const std::vector<std::vector<std::string>> refused = {
      {"/build/hellser"},
      {"hellser", "--config", "x.cfg"},
      {"env", "TERM=xterm", "/build/hellser", "--port", "/dev/ttyS0"},
      {"/build/hellser", "--port"},
  };
  for (const auto& argv : refused) {
    EXPECT_THROW(TmuxSession(dir.path(), argv), std::invalid_argument) << argv.back();
  }
}

TEST(TmuxHarness, TextWithoutUtf8IsReadAsTheCellsShowIt) {
  ScreenText screen("ab\n\xe2\x96\x88x\n");
  EXPECT_TRUE(screen.has(1, 1, "ab"));
  EXPECT_TRUE(screen.has(2, 1, "█x"));
  // A short row is padded with blanks to the width asked for, while row 26, past a 25-row screen,
  // gives an empty string.
  EXPECT_EQ(screen.at(2, 2, 3), "x  ");
  EXPECT_EQ(screen.at(26, 1, 3), "");
  EXPECT_TRUE(screen.contains("█x"));
  EXPECT_FALSE(screen.contains("abc"));
}

}  // namespace
}  // namespace hell::e2e
