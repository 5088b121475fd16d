// One run of a built program in a terminal of 80 x 25: a tmux server of its
// own (its socket in the run's directory), the program started by a small
// shell script that records the terminal modes before and after, the
// program's PID, its standard error and its exit status.
//
// Keys go in as the bytes a terminal sends (send-keys -H); the screen comes
// back as tmux shows it (capture-pane). Every wait polls with a timeout, so a
// program that hangs fails the test instead of stopping it.
#ifndef HELL_TESTING_E2E_TMUX_SESSION_H_
#define HELL_TESTING_E2E_TMUX_SESSION_H_

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/e2e/screen_text.h"

namespace hell::e2e {

using Timeout = std::chrono::milliseconds;
// Long enough for a loaded machine; a passing test never waits it out.
inline constexpr Timeout kDefaultTimeout{20000};

// Polls `done` every few milliseconds until it holds or `timeout` passes.
bool wait_until(const std::function<bool()>& done, Timeout timeout = kDefaultTimeout);

// True when tmux can be run here; otherwise a reason to skip.
std::optional<std::string> tmux_missing();

// Throws std::invalid_argument when `argv` starts hellser without
// --capture, --audio, --wav or a --port outside /dev, so that no test can
// reach the machine's serial ports, whatever the program's defaults.
void refuse_the_machines_port(const std::vector<std::string>& argv);

class TmuxSession {
 public:
  // Starts `argv` (argv[0] a path to the program) with `dir` as its current
  // directory, in a UTF-8 locale.
  // Throws std::invalid_argument when `argv` starts hellser without
  // --capture, --audio, --wav or a --port outside /dev, so that no test can
  // reach the machine's serial ports, whatever the program's defaults.
  TmuxSession(const std::filesystem::path& dir, const std::vector<std::string>& argv);
  // Ends the program if it still runs (SIGTERM, then SIGKILL, by its PID) and
  // kills this session's own tmux server.
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Types `text` as it stands.
  void type(std::string_view text);
  // Sends raw terminal bytes, e.g. keys::kF5.
  void send(std::string_view bytes);
  // A lone Esc, followed by a pause so that the next key is not read as Alt+key.
  void press_escape();

  // Pastes the text of the file at `path` as a terminal does: between the
  // bracketed-paste marks when the program asked for them, line ends as CR.
  void paste_file(const std::string& path);
  // Resizes the window, as a user drags it.
  void resize(int columns, int rows);
  // From now on every byte the program sends to the terminal is kept.
  void record_output();
  // The bytes kept since record_output().
  std::string output() const;

  ScreenText screen() const;
  // The pane's lines with the escape sequences of their attributes and
  // colours (SGR), one line per row.
  std::string screen_with_attributes() const;
  // Waits until `done` holds for the screen, or the program has ended; the
  // last screen seen is left in `last`.
  bool wait_for_screen(const std::function<bool(const ScreenText&)>& done,
                       Timeout timeout = kDefaultTimeout, ScreenText* last = nullptr) const;
  // Waits until `text` stands at row, column.
  bool wait_for_text(int row, int column, std::string_view text,
                     Timeout timeout = kDefaultTimeout) const;

  // The PID of the program once it has started.
  std::optional<pid_t> program_pid(Timeout timeout = kDefaultTimeout) const;
  // The process group of the program and its script, which the terminal's
  // signal keys reach.
  std::optional<pid_t> program_group() const;
  // Sends `signal` to the program alone.
  bool send_signal(int signal) const;
  // The exit status once the program has ended: its own, or 128 + the signal
  // that ended it (as the shell reports it).
  std::optional<int> wait_exit(Timeout timeout = kDefaultTimeout) const;
  bool exited() const;

  // What the program wrote to standard error.
  std::string stderr_text() const;
  // `stty -a` of the terminal before the program started and after it ended.
  std::string stty_before() const;
  std::string stty_after() const;
  // The terminal modes that tmux tracks beyond termios (alternate screen,
  // cursor shown, keypad modes, mouse), as "name=value" words.
  std::string pane_modes() const;
  // The pane modes of a fresh terminal, against which pane_modes() is held.
  static std::string fresh_pane_modes();

  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::vector<std::string> tmux(std::vector<std::string> args) const;
  std::string run_tmux(const std::vector<std::string>& args) const;

  std::filesystem::path dir_;
  std::string socket_;
};

}  // namespace hell::e2e

#endif  // HELL_TESTING_E2E_TMUX_SESSION_H_
