/*
 * Runs a program in a tmux server of the session's own and follows it through files in dir_. The
 * constructor clears an earlier run's files, writes a shell script and has tmux start it; the
 * script records the terminal's modes, the program's PID, its standard error and last its exit
 * status. The key and screen methods run tmux commands, while the waiting methods poll until a
 * file or the screen has what they need. Whether .e2e-status exists decides if the program counts
 * as ended, so a folder serves one session at a time.
 */
#include "testing/e2e/tmux_session.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "testing/e2e/command.h"
#include "testing/e2e/temp_dir.h"

namespace hell::e2e {
namespace {

constexpr std::string_view kSession = "e2e";
constexpr auto kPoll = std::chrono::milliseconds(15);
// Longer than the program's wait for the rest of an escape sequence (25 ms).
constexpr auto kEscapePause = std::chrono::milliseconds(150);
// A program still running when the session ends gets this long after SIGTERM.
constexpr auto kTermGrace = std::chrono::milliseconds(3000);

constexpr std::string_view kPaneModes =
    "alternate_on=#{alternate_on} cursor_flag=#{cursor_flag} keypad_flag=#{keypad_flag} "
    "keypad_cursor_flag=#{keypad_cursor_flag} mouse_any_flag=#{mouse_any_flag} "
    "insert_flag=#{insert_flag} origin_flag=#{origin_flag} wrap_flag=#{wrap_flag}";

// Inside single quotes the shell takes all but the quote itself literally, so a quote closes the
// string, adds an escaped one and reopens it: it's becomes 'it'\''s'.
std::string shell_quoted(std::string_view word) {
  std::string result = "'";
  for (char c : word) {
    if (c == '\'') {
      result += "'\\''";
    } else {
      result.push_back(c);
    }
  }
  return result + "'";
}

// The PID keeps test processes apart and the counter the sessions within one: e2e-4711-0, then
// e2e-4711-1.
std::string unique_socket() {
  static std::atomic<int> counter{0};
  return "e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

// The script run in the pane. The program gets the terminal as it is; after
// it ends the pane stays open (cat on the terminal) so that its modes can be
// read, until the server is killed.
std::string run_script(const std::vector<std::string>& argv) {
  // The inner sh writes its own PID and then execs the program, which keeps it, so .e2e-pid names
  // the program itself. The PID and the status are written under another name and moved into
  // place, so a poll never reads half a number.
  std::string command;
  for (const std::string& word : argv) command += " " + shell_quoted(word);
  // The terminal's signal keys reach the whole foreground group: the script
  // traps them so that it outlives the program and reports how it ended
  // (the program itself starts with the default actions).
  return "ulimit -c 0\n"
         "trap : INT QUIT TSTP\n"
         "export LANG=C.UTF-8 LC_ALL=C.UTF-8\n"
         "stty -a > .e2e-stty-before 2>&1\n"
         "sh -c 'echo $$ > .e2e-pid.new && mv .e2e-pid.new .e2e-pid && exec \"$@\"' sh" +
         command +
         " 2> .e2e-stderr\n"
         "status=$?\n"
         "stty -a > .e2e-stty-after 2>&1\n"
         "echo $status > .e2e-status.new && mv .e2e-status.new .e2e-status\n"
         "exec cat > /dev/null\n";
}

std::optional<int> number_in(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  int value = 0;
  const char* begin = text->data();
  // Parsing stops at the newline echo adds, so "137\n" gives 137. An empty text gives nothing, and
  // the callers poll on.
  auto [end, error] = std::from_chars(begin, begin + text->size(), value);
  if (error != std::errc() || end == begin) return std::nullopt;
  return value;
}

}  // namespace

void refuse_the_machines_port(const std::vector<std::string>& argv) {
  const auto names = [&](const std::string& option) {
    return std::find(argv.begin(), argv.end(), option) != argv.end();
  };
  // Every word is looked at, so hellser is also found behind a wrapper such as env. It passes with
  // --capture or with --port nowhere, but not alone or with --port /dev/ttyS0.
  const bool starts_hellser = std::any_of(argv.begin(), argv.end(), [](const std::string& a) {
    return a == "hellser" || a.ends_with("/hellser");
  });
  if (!starts_hellser || names("--capture") || names("--audio") || names("--wav")) return;
  const auto port = std::find(argv.begin(), argv.end(), "--port");
  // The serial ports of this machine may be wired to its console.
  if (port != argv.end() && port + 1 != argv.end() && !(port + 1)->starts_with("/dev/")) return;
  throw std::invalid_argument(
      "a test that starts hellser names --capture, --audio, --wav or a --port that cannot exist");
}

bool wait_until(const std::function<bool()>& done, Timeout timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the clock, so a timeout of 0 still looks once.
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPoll);
  }
}

std::optional<std::string> tmux_missing() {
  if (!on_path("tmux")) return "tmux is not installed (tools/install-deps --tests installs it)";
  CommandResult version = run_command({"tmux", "-V"});
  if (version.status != 0) return "tmux does not run: " + version.output;
  return std::nullopt;
}

TmuxSession::TmuxSession(const std::filesystem::path& dir, const std::vector<std::string>& argv)
    : dir_(dir), socket_(unique_socket()) {
  refuse_the_machines_port(argv);
  // A session run before in the same folder left its end behind: the new one
  // must not read as ended before its program has started.
  for (const char* stale :
       {".e2e-status", ".e2e-pid", ".e2e-stderr", ".e2e-stty-before", ".e2e-stty-after"}) {
    std::filesystem::remove(dir_ / stale);
  }
  {
    // The block closes the stream, and so writes out the script, before tmux starts a shell on it.
    std::ofstream script(dir_ / ".e2e-run.sh", std::ios::trunc);
    script << run_script(argv);
  }
  std::string script_path = (dir_ / ".e2e-run.sh").string();
  run_tmux({"new-session", "-d", "-s", std::string(kSession), "-x", "80", "-y", "25", "-c",
            dir_.string(), "exec sh " + shell_quoted(script_path)});
}

TmuxSession::~TmuxSession() {
  if (!exited()) {
    // The PID file is looked for once, without waiting. SIGTERM and then SIGKILL each get up to 3
    // s for the status to appear.
    if (std::optional<pid_t> pid = program_pid(Timeout(0))) {
      kill(*pid, SIGTERM);
      if (!wait_exit(std::chrono::duration_cast<Timeout>(kTermGrace))) {
        kill(*pid, SIGKILL);
        wait_exit(std::chrono::duration_cast<Timeout>(kTermGrace));
      }
    }
  }
  run_tmux({"kill-server"});
}

std::vector<std::string> TmuxSession::tmux(std::vector<std::string> args) const {
  // -L picks this session's socket and -f /dev/null keeps the user's tmux settings out.
  std::vector<std::string> argv = {"tmux", "-u", "-L", socket_, "-f", "/dev/null"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::string TmuxSession::run_tmux(const std::vector<std::string>& args) const {
  // The socket lives in the run's directory, away from any other tmux.
  return run_command(tmux(args), {{"TMUX_TMPDIR", dir_.string()},
                                  {"TMUX", ""},
                                  {"LANG", "C.UTF-8"},
                                  {"LC_ALL", "C.UTF-8"}})
      .output;
}

void TmuxSession::type(std::string_view text) {
  // With -l a text such as Enter is typed letter by letter rather than pressed as a key.
  run_tmux({"send-keys", "-t", std::string(kSession), "-l", std::string(text)});
}

void TmuxSession::send(std::string_view bytes) {
  std::vector<std::string> args = {"send-keys", "-t", std::string(kSession), "-H"};
  for (char c : bytes) {
    char digits[4];
    // The cast keeps a byte from 0x80 up from being sign-extended where char is signed: 0xe2 would
    // give ffffffe2, cut to fff.
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(c));
    args.emplace_back(digits);
  }
  run_tmux(args);
}

void TmuxSession::press_escape() {
  // The first pause parts Esc from keys sent before, the second keeps the next key from being read
  // with it as one sequence.
  std::this_thread::sleep_for(kEscapePause);
  send("\x1b");
  std::this_thread::sleep_for(kEscapePause);
}

void TmuxSession::resize(int columns, int rows) {
  run_tmux({"resize-window", "-t", std::string(kSession), "-x", std::to_string(columns), "-y",
            std::to_string(rows)});
}

void TmuxSession::paste_file(const std::string& path) {
  run_tmux({"load-buffer", "-b", "e2e", path});
  run_tmux({"paste-buffer", "-p", "-b", "e2e", "-t", std::string(kSession)});
}

void TmuxSession::record_output() {
  const std::string path = (dir_ / ".e2e-output").string();
  run_tmux({"pipe-pane", "-o", "-t", std::string(kSession), "cat >> " + shell_quoted(path)});
}

std::string TmuxSession::output() const { return read_file(dir_ / ".e2e-output").value_or(""); }

std::optional<pid_t> TmuxSession::program_group() const {
  std::optional<pid_t> pid = program_pid();
  if (!pid) return std::nullopt;
  const pid_t group = getpgid(*pid);
  if (group <= 0) return std::nullopt;
  return group;
}

std::string TmuxSession::screen_with_attributes() const {
  return run_tmux({"capture-pane", "-p", "-e", "-t", std::string(kSession)});
}

ScreenText TmuxSession::screen() const {
  return ScreenText(run_tmux({"capture-pane", "-p", "-t", std::string(kSession)}));
}

bool TmuxSession::wait_for_screen(const std::function<bool(const ScreenText&)>& done,
                                  Timeout timeout, ScreenText* last) const {
  ScreenText seen;
  bool gone = false;
  bool ok = wait_until(
      [&] {
        seen = screen();
        if (done(seen)) return true;
        // Once the program has ended the screen changes no more.
        if (gone) return true;
        // Looked up after the capture, so an end noticed here earns one more capture: the last
        // output may have come in between.
        gone = exited();
        return false;
      },
      timeout);
  // The wait also succeeds when the program has ended, so the verdict is taken from the last
  // capture again.
  ok = ok && done(seen);
  if (last != nullptr) *last = seen;
  return ok;
}

bool TmuxSession::wait_for_text(int row, int column, std::string_view text, Timeout timeout) const {
  return wait_for_screen([&](const ScreenText& s) { return s.has(row, column, text); }, timeout);
}

std::optional<pid_t> TmuxSession::program_pid(Timeout timeout) const {
  std::optional<int> pid;
  wait_until(
      [&] {
        pid = number_in(read_file(dir_ / ".e2e-pid"));
        return pid.has_value();
      },
      timeout);
  // kill() takes 0 or a negative number as a process group, so such a value must not get through.
  if (!pid || *pid <= 0) return std::nullopt;
  return static_cast<pid_t>(*pid);
}

bool TmuxSession::send_signal(int signal) const {
  // After the end the PID may have been given to another process.
  if (exited()) return false;
  std::optional<pid_t> pid = program_pid();
  return pid && kill(*pid, signal) == 0;
}

// The script moves this file into place last, so .e2e-stty-after is complete once it exists.
bool TmuxSession::exited() const { return std::filesystem::exists(dir_ / ".e2e-status"); }

std::optional<int> TmuxSession::wait_exit(Timeout timeout) const {
  std::optional<int> status;
  wait_until(
      [&] {
        status = number_in(read_file(dir_ / ".e2e-status"));
        return status.has_value();
      },
      timeout);
  return status;
}

std::string TmuxSession::stderr_text() const {
  return read_file(dir_ / ".e2e-stderr").value_or("");
}

std::string TmuxSession::stty_before() const {
  return read_file(dir_ / ".e2e-stty-before").value_or("(none)");
}

std::string TmuxSession::stty_after() const {
  return read_file(dir_ / ".e2e-stty-after").value_or("(none)");
}

std::string TmuxSession::pane_modes() const {
  return run_tmux({"display-message", "-p", "-t", std::string(kSession), std::string(kPaneModes)});
}

std::string TmuxSession::fresh_pane_modes() {
  // Declared before the session so that the server is killed before its folder, socket included,
  // is removed.
  TempDir dir;
  TmuxSession fresh(dir.path(), {"true"});
  fresh.wait_exit();
  return fresh.pane_modes();
}

}  // namespace hell::e2e
