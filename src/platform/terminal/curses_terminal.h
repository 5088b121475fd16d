// What both curses front ends (terminal_ncurses.cc, cell_canvas_ncurses.cc)
// do alike: take the terminal over and give it back, read what is typed into
// a key decoder, follow the window's size, and put one wide character in a
// cell. Only those two files include this header.
//
// One thread; one taken terminal at a time per process (curses keeps one
// current screen, and SIGWINCH has one handler).
#ifndef HELL_PLATFORM_TERMINAL_CURSES_TERMINAL_H_
#define HELL_PLATFORM_TERMINAL_CURSES_TERMINAL_H_

#include <termios.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>

#include "core/key_input.h"
#include "platform/terminal/curses_include.h"
#include "platform/terminal/key_decoder.h"

namespace hell {

// A terminal that curses drives, and what it takes to give it back.
struct CursesTerminal {
  SCREEN* curses = nullptr;
  FILE* out = nullptr;  // copies of the caller's descriptors: closing them leaves those open
  FILE* in = nullptr;
  termios original{};  // the modes found, put back by close_curses
  struct sigaction previous_winch {};
};

// Throws FatalError, "standard input and output must be a terminal" and
// `what_to_do` after it, unless both are terminals.
void require_terminals(int input_fd, int output_fd, const std::string& what_to_do);

// Sets the locale (wide characters, but "." in numbers), reads the terminal's
// modes into `t.original`, makes `on_resize` the SIGWINCH handler (before
// curses, which then keeps it) and starts curses on copies of the two
// descriptors: raw, no echo, no newline translation, curses never looking at
// the input itself, no keypad. Throws FatalError, with all of it undone,
// when the modes cannot be read or $TERM names a type curses does not know or
// one that cannot place the cursor.
void open_curses(CursesTerminal& t, int input_fd, int output_fd, void (*on_resize)(int));

// Sets the tty's modes for a run: every byte as typed (no flow control, as
// ^S and ^Q are the program's; no CR/NL translation, no line editing, no
// echo), one byte at least a read. With `signal_keys` Ctrl+C, Ctrl+\ and
// Ctrl+Z raise SIGINT, SIGQUIT and SIGTSTP; without, they are keys like any
// other. Tells curses that these are the program's modes and returns them.
termios set_run_modes(int input_fd, bool signal_keys);

// The key decoder for this tty: Backspace is its erase character where that
// is BS or DEL (what the terminal was set up to send), else terminfo's kbs.
KeyDecoder key_decoder_for(const termios& original, bool alt_digits_are_function_keys);

// Ends curses and puts the modes and the SIGWINCH handler back as
// open_curses found them. `after_endwin` runs once curses has written its
// last bytes, before the descriptors are closed, and returns whether the
// output is to go out before the modes change (not from a terminal that
// stalled); without it, it does.
void close_curses(CursesTerminal& t, int input_fd, const std::function<bool()>& after_endwin = {});

// Brings curses to the window's size now, where the tty tells it.
void follow_window_size(int output_fd);

// Hands what has been typed on `input_fd` to `decoder`, without waiting.
// Throws FatalError when the terminal has gone.
void feed_typed_bytes(int input_fd, KeyDecoder& decoder, const KeyInput::Deliver& deliver);

// Puts `character` in the cell at `row`, `column` (both from 0) of stdscr,
// in colour pair `pair` (0: the terminal's own colours), in reverse video
// when `reverse`.
void put_wide_cell(int row, int column, wchar_t character, int pair = 0, bool reverse = false);

}  // namespace hell

#endif  // HELL_PLATFORM_TERMINAL_CURSES_TERMINAL_H_
