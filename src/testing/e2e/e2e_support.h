// Shared pieces of the end-to-end tests: where the built programs are,
// settings files as an operator writes them, and the checks that a run left
// the terminal as it found it.
#ifndef HELL_TESTING_E2E_E2E_SUPPORT_H_
#define HELL_TESTING_E2E_E2E_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/e2e/screen_text.h"
#include "testing/e2e/tmux_session.h"

// Skips the test, with the reason, where tmux cannot run.
#define HELL_E2E_REQUIRE_TMUX()                                 \
  do {                                                          \
    if (auto hell_tmux_missing = ::hell::e2e::tmux_missing()) { \
      GTEST_SKIP() << *hell_tmux_missing;                       \
    }                                                           \
  } while (false)

namespace hell::e2e {

// The build tree and the source tree of this build.
std::filesystem::path binary_dir();
std::filesystem::path source_dir();
// The cmake that configured this build.
std::string cmake_command();
// A program of the build tree, e.g. built_program("hellser").
std::string built_program(std::string_view name);

// `argv` run as in a terminal of its own, outside tmux and screen (TMUX and
// STY unset), where Esc and a quick digit are Alt+digit, an F key's alias.
std::vector<std::string> outside_tmux(const std::vector<std::string>& argv);

// The lines joined with CR LF after each, as a DOS editor writes them.
std::string crlf_lines(const std::vector<std::string>& lines);

// stty -a before and after the program are the same, and the pane is back in
// the modes of a fresh terminal (normal screen, cursor shown, keypad off).
::testing::AssertionResult terminal_restored(const TmuxSession& session);

// The program has ended with `status` within the default timeout.
::testing::AssertionResult exits_with(const TmuxSession& session, int status);

// The menu's prompt is up, at row 17 from `menu_column`.
::testing::AssertionResult at_menu(const TmuxSession& session, int menu_column);

// Chooses `option` at the menu and waits for the operating screen, known by
// its help line on row 25 from `help_column`.
::testing::AssertionResult choose_option(TmuxSession& session, int menu_column, char option,
                                         int help_column, const std::string& help_line);

// Waits for `done`, then until `size` (of an output file) has stopped
// growing for 250 ms, at most 5 s more. Returns whether `done` came true.
bool settle(const std::function<bool()>& done, const std::function<std::size_t()>& size);

// A text and the cell where it starts, row and column from 1.
struct TextAt {
  int row;
  int column;
  std::string text;
};

// Every text stands at its cell of `screen`. The failure names each one that
// does not, with what stands there instead, and shows the screen.
::testing::AssertionResult shows(const ScreenText& screen, const std::vector<TextAt>& texts);

// From the operating screen: Esc, the menu's prompt, then Q.
::testing::AssertionResult quit_from_operating_screen(TmuxSession& session, int prompt_column);

}  // namespace hell::e2e

#endif  // HELL_TESTING_E2E_E2E_SUPPORT_H_
