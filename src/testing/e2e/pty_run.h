// One run of a built program on a pseudo-terminal of the test's own, for
// what tmux cannot show: a terminal that stops reading (tmux always reads).
// The program gets the pty's other end as its controlling terminal, 80 x 25,
// standard error into a file. Like a terminal, a thread of the run reads
// all the program shows and answers its status requests (ESC [ 5 n with
// ESC [ 0 n; Answers::kNever for a terminal that does not) until the test
// stops reading; the test types, and can fill the terminal's buffer to any
// level, up to the brim, where the program's next write blocks.
// Standard error goes to a file, or (StandardError::kTerminal) to the
// terminal too, as in a shell.
#ifndef HELL_TESTING_E2E_PTY_RUN_H_
#define HELL_TESTING_E2E_PTY_RUN_H_

#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testing/e2e/tmux_session.h"

namespace hell::e2e {

enum class StandardError { kFile, kTerminal };
enum class Answers { kStatus, kNever };

class PtyRun {
 public:
  // Starts `argv` (argv[0] a path) in `dir` with TERM=xterm in a UTF-8
  // locale. Throws std::invalid_argument as TmuxSession does for a hellser
  // that could reach the machine's serial ports, std::runtime_error when no
  // pty can be had.
  PtyRun(const std::filesystem::path& dir, const std::vector<std::string>& argv,
         StandardError standard_error = StandardError::kFile, Answers answers = Answers::kStatus);
  // Ends the program if it still runs (SIGKILL, by its PID) and reaps it.
  ~PtyRun();
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  // Reads what the program shows until `text` has come, at most `timeout`.
  bool read_until(std::string_view text, Timeout timeout = kDefaultTimeout);
  void type(std::string_view text);
  // From now on nothing is read, and the terminal's buffer toward the test
  // is filled to the brim but for `room` bytes: the program's write that
  // passes them blocks. Returns the bytes the test wrote to fill it.
  std::size_t stop_reading(std::size_t room = 0);
  // From now on nothing is read or answered, and the buffer toward the test
  // holds `bytes` more (at most what it takes). Returns the bytes written.
  std::size_t stop_reading_with(std::size_t bytes);
  // What a pty's buffer toward its reader takes, measured on a pty of its
  // own in the modes of a program's run.
  static std::size_t capacity();
  // The status requests the program sent while the test read.
  int status_requests() const;

  // Waits until the program's own thread sits in a write(2) that has not
  // returned (after stop_reading(): blocked on the full terminal).
  bool blocked_in_write(Timeout timeout = kDefaultTimeout) const;
  // Where the program's own thread is now (/proc's syscall and wchan), for
  // a failure's message.
  std::string where() const;

  // The tty's modes before the program started, and now.
  const termios& modes_at_start() const { return start_modes_; }
  termios modes() const;

  bool send_signal(int signal) const;
  pid_t pid() const { return pid_; }
  // The exit status once the program has ended: its own, or 128 + the
  // signal that ended it.
  std::optional<int> wait_exit(Timeout timeout = kDefaultTimeout);
  // What went to standard error's file (empty with StandardError::kTerminal).
  std::string stderr_text() const;

 private:
  void read_all();  // the reading thread
  void end_reading();

  std::filesystem::path dir_;
  Answers answers_;
  int master_ = -1;
  int slave_ = -1;  // the test's own description of the program's terminal
  pid_t pid_ = -1;
  std::optional<int> status_;
  termios start_modes_{};
  mutable std::mutex mutex_;
  std::condition_variable shown_more_;
  std::string shown_;          // guarded by mutex_
  bool master_ended_ = false;  // guarded by mutex_
  int status_requests_ = 0;    // guarded by mutex_
  std::atomic<bool> reading_{true};
  std::thread reader_;
};

// The modes that a run must leave as it found them (flags and the control
// characters), equal.
bool same_modes(const termios& a, const termios& b);

}  // namespace hell::e2e

#endif  // HELL_TESTING_E2E_PTY_RUN_H_
