/*
 * Builds the end-to-end checks from a TmuxSession's waits and screen reads, and returns most of
 * them as an AssertionResult whose failure carries the screen, stderr or modes that explain it. A
 * run goes through choose_option, which first waits for the menu with at_menu, and then
 * quit_from_operating_screen, which ends in exits_with. terminal_restored belongs after that,
 * because it fails while the program still runs. The paths come from compile-time macros.
 */
#include "testing/e2e/e2e_support.h"

#include <chrono>
#include <thread>

namespace hell::e2e {

std::filesystem::path binary_dir() { return HELL_BINARY_DIR; }
std::filesystem::path source_dir() { return HELL_SOURCE_DIR; }

std::string cmake_command() { return HELL_CMAKE_COMMAND; }

std::string built_program(std::string_view name) { return (binary_dir() / name).string(); }

std::vector<std::string> outside_tmux(const std::vector<std::string>& argv) {
  // env removes both variables and then execs argv in its own place, so the process ID and exit
  // status are the program's own.
  std::vector<std::string> wrapped = {"env", "-u", "TMUX", "-u", "STY"};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string result;
  for (const std::string& line : lines) result += line + "\r\n";
  return result;
}

::testing::AssertionResult terminal_restored(const TmuxSession& session) {
  // Modes compared during the run would judge settings the program may still put back.
  if (!session.exited()) return ::testing::AssertionFailure() << "the program is still running";
  if (session.stty_before() != session.stty_after()) {
    return ::testing::AssertionFailure() << "terminal modes changed.\nbefore:\n"
                                         << session.stty_before() << "\nafter:\n"
                                         << session.stty_after();
  }
  // Static, so the reference is fetched by the first call that gets this far and reused by later
  // ones.
  static const std::string fresh = TmuxSession::fresh_pane_modes();
  std::string modes = session.pane_modes();
  if (modes != fresh) {
    return ::testing::AssertionFailure() << "pane left in " << modes << " instead of " << fresh;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult exits_with(const TmuxSession& session, int status) {
  std::optional<int> got = session.wait_exit();
  if (!got) {
    return ::testing::AssertionFailure() << "the program did not end; screen:\n"
                                         << session.screen().dump();
  }
  if (*got != status) {
    return ::testing::AssertionFailure() << "exit status " << *got << " instead of " << status
                                         << "; stderr: " << session.stderr_text();
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult at_menu(const TmuxSession& session, int menu_column) {
  if (session.wait_for_text(17, menu_column, "Choose option: ")) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "no menu; stderr: " << session.stderr_text() << "\nscreen:\n"
         << session.screen().dump();
}

::testing::AssertionResult choose_option(TmuxSession& session, int menu_column, char option,
                                         int help_column, const std::string& help_line) {
  // The key must not go out before the prompt is up. A failure here is handed on unchanged, so the
  // report names the menu as the step that broke.
  if (auto menu = at_menu(session, menu_column); !menu) return menu;
  session.type(std::string(1, option));
  if (session.wait_for_text(25, help_column, help_line)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "no operating screen after option " << option << "; screen:\n"
         << session.screen().dump();
}

::testing::AssertionResult shows(const ScreenText& screen, const std::vector<TextAt>& texts) {
  std::string wrong;
  for (const TextAt& t : texts) {
    if (screen.has(t.row, t.column, t.text)) continue;
    // The width is counted in decoded characters, not bytes, so that the report reads as many
    // cells as the expected text should fill.
    const auto cells = static_cast<int>(decode_utf8(t.text).size());
    wrong += "row " + std::to_string(t.row) + " column " + std::to_string(t.column) + ": \"" +
             t.text + "\", not \"" + screen.at(t.row, t.column, cells) + "\"\n";
  }
  if (wrong.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << "screen:\n" << screen.dump();
}

// The result is that of the first wait alone: a size still growing when the 5 s are over does not
// turn it false. The second wait runs even when done never came true.
bool settle(const std::function<bool()>& done, const std::function<std::size_t()>& size) {
  const bool came = wait_until(done);
  std::size_t last = size();
  wait_until(
      [&] {
        // The pause lies between two samples, so equal ones mean 250 ms without growth. With sizes
        // 100, 180, 180 the first round sees growth and the second ends the wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const std::size_t now = size();
        const bool still = now == last;
        last = now;
        return still;
      },
      Timeout(5000));
  return came;
}

::testing::AssertionResult quit_from_operating_screen(TmuxSession& session, int prompt_column) {
  session.press_escape();
  if (!session.wait_for_text(17, prompt_column, "Choose option: ")) {
    return ::testing::AssertionFailure() << "no menu after Esc; screen:\n"
                                         << session.screen().dump();
  }
  // Q is meant for the menu, so it is typed only once the prompt is back.
  session.type("Q");
  return exits_with(session, 0);
}

}  // namespace hell::e2e
