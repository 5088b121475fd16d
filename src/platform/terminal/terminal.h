// The operator's terminal: shows a Screen and reads the keys typed.
//
// start() takes the terminal over: raw mode (so ^S and ^Q reach the program
// as keys) with the signal keys on (Ctrl+C raises SIGINT, Ctrl+\ SIGQUIT,
// Ctrl+Z SIGTSTP), no echo, bracketed paste, curses drawing in the default
// colours. The Screen is shown at the top left with each cell's code page
// 437 character; only cells that changed are sent, at most once per
// kFlushInterval while the program runs and always before it waits, so
// rewriting the same cells in a tight loop sends nothing. A window of 24
// rows shows rows 2 to 25 (row 1 is blank on every screen). A smaller window
// (or a 24-row one while row 1 holds something) shows only a request for a
// larger one, naming Ctrl+C; the program keeps running underneath, the keys
// typed meanwhile are held (holding_keys()), and the Screen is drawn whole
// once the window is large enough again. Screen::ring_bell() rings the
// terminal's bell at the next flush.
//
// A terminal that stops taking output (a stalled connection) never holds the
// program (platform/terminal/stalled_output.h): a termination signal ends a
// write to it within 0.1 s, and a write that takes nothing for 2 s while the
// transmitter is keyed ends the run as a terminal that has gone does. A
// terminal that stops reading while its queue still has room is told by its
// status answers (platform/terminal/status_probe.h): while keyed, pump() asks
// for them and ends the run the same way after 2 s without one; the answers
// never reach the keys.
//
// restore() ends curses and puts back the terminal modes that start() found;
// it is idempotent and must run on every way out of the program (the app
// runner calls it). While started, every caught signal puts the modes back
// from its handler at once; after a stop (SIGTSTP) and SIGCONT the next
// pump() takes the terminal again, draws it whole and runs the continue
// hook. One Terminal at a time per process, used by one thread;
// it catches SIGWINCH from start() to restore().
#ifndef HELL_PLATFORM_TERMINAL_TERMINAL_H_
#define HELL_PLATFORM_TERMINAL_TERMINAL_H_

#include <chrono>
#include <functional>
#include <memory>

#include "core/key_input.h"
#include "core/screen.h"

namespace hell {

class Terminal : public KeyInput {
 public:
  static constexpr std::chrono::milliseconds kFlushInterval{10};
  // Input found empty by a wait is not looked for again sooner than this, so
  // that an idle program makes one system call per pass, not four.
  static constexpr std::chrono::milliseconds kInputCheckInterval{1};

  // Keys are read from `input_fd`, the display is drawn on `output_fd`; both
  // must be the same terminal and outlive the Terminal.
  explicit Terminal(Screen& screen, int input_fd = 0, int output_fd = 1);
  // Where the keys come from: readable when one has been typed.
  int input_fd() const { return input_fd_; }
  // Another sleep watched input_fd() and it stayed empty: the pumps within
  // kInputCheckInterval trust that, as after a quiet wait().
  void note_input_quiet();
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Takes the terminal over and draws the Screen. Throws FatalError when
  // input or output is not a terminal or curses does not know its type. A
  // call while started does nothing; after restore() it takes it over again.
  void start();
  bool started() const;

  // Delivers the keys typed since the last call, reading with one system
  // call when nothing has arrived; flushes the display when due. Throws
  // Terminated once a termination signal has arrived, FatalError when the
  // terminal has gone. Before start() it only checks for signals.
  void pump(const Deliver& deliver) override;
  // Flushes, then sleeps in one ppoll until input, a termination signal or a
  // resize arrives, one of `what.fds` is readable, `what.until` passes or a
  // lone Esc's timeout ends; at once when any of them already holds.
  void wait(const WaitFor& what) override;
  // While the window is too small to show the Screen.
  bool holding_keys() const override;

  // Sends the changes of the Screen to the terminal now.
  void flush();
  // Ends curses and restores the terminal modes. Idempotent.
  void restore();

  // Runs on the program's thread once the terminal is taken again after a
  // stop, e.g. to key the transmitter again; may throw FatalError.
  void set_continue_hook(std::function<void()> hook);
  // Tells, on the program's thread, whether the transmitter is keyed: a
  // stalled terminal ends the run only then.
  void set_keyed_query(std::function<bool()> keyed);
  // Whether the output was diverted from a terminal that stopped taking it
  // (see unblock_on_terminal() for what writes to it at the end).
  bool output_stalled() const { return output_stalled_; }

  // For an output about to block: flushes the display and throws Terminated
  // when a termination signal has arrived. Valid while this Terminal lives.
  std::function<void()> before_wait_hook();

 private:
  struct State;  // curses and the shown cells, kept out of this header
  void take_over_again();
  // The steps of flush(): the window's new size taken, the screen's fit in
  // it chosen (a full redraw when it changes), the request for a larger
  // window, and the cells that changed (true when any did).
  void follow_resize();
  void choose_fit(bool keyed);
  void draw_size_request(bool keyed);
  bool draw_changed_cells();
  // Asks the terminal for its status when that is due (status_probe.h);
  // throws FatalError when that write stalled while keyed.
  static void ask_status_when_due(State& s, bool keyed, std::chrono::steady_clock::time_point now);
  // Reads what the terminal sends until the answer to the request out has
  // come (or 0.2 s have passed, 0.05 s after a termination signal); the
  // keys typed meanwhile are dropped, as the program is ending.
  static void take_last_answer(State& s, int input_fd);

  Screen& screen_;
  int input_fd_;
  int output_fd_;
  std::unique_ptr<State> state_;
  std::function<void()> continue_hook_;
  std::function<bool()> keyed_;
  bool output_stalled_ = false;
};

}  // namespace hell

#endif  // HELL_PLATFORM_TERMINAL_TERMINAL_H_
