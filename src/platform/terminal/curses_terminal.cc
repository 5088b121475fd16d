#include "platform/terminal/curses_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/program_end.h"

namespace hell {

namespace {

// What the terminal's type can do, as the terminfo database says.
struct TerminalType {
  bool known = false;
  // Without cursor addressing (TERM=dumb) no screen can be shown.
  bool addressable = false;
};

TerminalType terminal_type(int output_fd) {
  // newterm() leaks when the type is unknown; setupterm() tells without a leak.
  int setup_error = 0;
  TerminalType type;
  type.known = setupterm(nullptr, output_fd, &setup_error) == OK;
  if (type.known) {
    const char* cup = tigetstr("cup");
    type.addressable = cup != nullptr && cup != reinterpret_cast<char*>(-1);
    del_curterm(cur_term);
  }
  return type;
}

// Curses could not start: the copies of the descriptors close, SIGWINCH's
// handler is the one before, and the message says what to do.
[[noreturn]] void refuse_terminal(CursesTerminal& t, int out_copy, int in_copy,
                                  const TerminalType& type) {
  auto release = [](FILE*& file, int fd) {
    if (file != nullptr) {
      std::fclose(file);
    } else if (fd >= 0) {
      close(fd);
    }
    file = nullptr;
  };
  release(t.out, out_copy);
  release(t.in, in_copy);
  sigaction(SIGWINCH, &t.previous_winch, nullptr);
  const char* term = std::getenv("TERM");
  const std::string named = std::string("\"") + (term ? term : "") + "\"";
  if (type.known && !type.addressable) {
    throw FatalError("a terminal of type " + named +
                     " cannot place the cursor, and the screens need it: start the program "
                     "in a terminal window or on the console, with TERM set to its type "
                     "(e.g. xterm-256color)");
  }
  throw FatalError("cannot drive a terminal of type " + named +
                   ": set TERM to the type of this terminal (e.g. xterm-256color)");
}

}  // namespace

void require_terminals(int input_fd, int output_fd, const std::string& what_to_do) {
  if (!isatty(input_fd) || !isatty(output_fd)) {
    throw FatalError("standard input and output must be a terminal" + what_to_do);
  }
}

void open_curses(CursesTerminal& t, int input_fd, int output_fd, void (*on_resize)(int)) {
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");  // the numbers on screen and in files keep their "."
  if (tcgetattr(input_fd, &t.original) != 0) {
    throw FatalError(std::string("cannot read the terminal's modes: ") + std::strerror(errno));
  }
  struct sigaction winch {};
  winch.sa_handler = on_resize;
  sigemptyset(&winch.sa_mask);
  sigaction(SIGWINCH, &winch, &t.previous_winch);

  const int out_copy = fcntl(output_fd, F_DUPFD_CLOEXEC, 0);
  const int in_copy = fcntl(input_fd, F_DUPFD_CLOEXEC, 0);
  t.out = out_copy >= 0 ? fdopen(out_copy, "w") : nullptr;
  t.in = in_copy >= 0 ? fdopen(in_copy, "r") : nullptr;
  const TerminalType type = terminal_type(output_fd);
  if (type.known && type.addressable && t.out != nullptr && t.in != nullptr) {
    use_tioctl(TRUE);  // the window's size wins over LINES and COLUMNS
    t.curses = newterm(nullptr, t.out, t.in);
  }
  if (t.curses == nullptr) refuse_terminal(t, out_copy, in_copy, type);
  set_term(t.curses);
  raw();
  noecho();
  nonl();
  typeahead(-1);  // we read the input ourselves; curses must not look at it
  keypad(stdscr, FALSE);
}

termios set_run_modes(int input_fd, bool signal_keys) {
  termios modes{};
  tcgetattr(input_fd, &modes);
  // Without ICRNL, Enter arrives as carriage return, and without IXON, Ctrl-S and Ctrl-Q arrive as
  // keys.
  modes.c_iflag &= ~(IXON | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL);
  modes.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
  if (signal_keys) {
    modes.c_lflag |= ISIG;
    modes.c_cc[VINTR] = '\x03';
    modes.c_cc[VQUIT] = '\x1c';
    modes.c_cc[VSUSP] = '\x1a';
  }
  // A read returns as soon as one byte is there.
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  tcsetattr(input_fd, TCSADRAIN, &modes);
  // Makes curses take these as its program modes, the ones it returns to after a shell-out.
  def_prog_mode();
  return modes;
}

KeyDecoder key_decoder_for(const termios& original, bool alt_digits_are_function_keys) {
  // The tty's erase character is what this terminal's Backspace key was set
  // up to send; terminfo only says what terminals of its type usually send.
  const char erase = static_cast<char>(original.c_cc[VERASE]);
  if (erase == '\b' || erase == '\x7f') {
    return KeyDecoder(std::string(1, erase), alt_digits_are_function_keys);
  }
  const char* kbs = tigetstr("kbs");
  return KeyDecoder(kbs != nullptr && kbs != reinterpret_cast<char*>(-1) ? kbs : "",
                    alt_digits_are_function_keys);
}

// The order matters: endwin() still writes to the screen, delscreen() frees it, and only then may
// its streams be closed. The original modes go in last, over whatever endwin() restored.
void close_curses(CursesTerminal& t, int input_fd, const std::function<bool()>& after_endwin) {
  endwin();
  // A callback that returns false skips the wait for pending output when the modes are set.
  const bool drain = !after_endwin || after_endwin();
  delscreen(t.curses);
  std::fclose(t.out);
  std::fclose(t.in);
  tcsetattr(input_fd, drain ? TCSADRAIN : TCSANOW, &t.original);
  sigaction(SIGWINCH, &t.previous_winch, nullptr);
}

void follow_window_size(int output_fd) {
  winsize size{};
  // A size of 0 means the terminal does not know it, so the current size is kept.
  if (ioctl(output_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resize_term(size.ws_row, size.ws_col);
  }
}

void feed_typed_bytes(int input_fd, KeyDecoder& decoder, const KeyInput::Deliver& deliver) {
  pollfd ready{input_fd, POLLIN, 0};
  // A timeout of 0 only asks whether input is there, so the loop never waits.
  while (::poll(&ready, 1, 0) > 0) {
    // Ready without input means hang-up or error.
    if ((ready.revents & POLLIN) == 0) throw FatalError("the terminal has gone away");
    char bytes[4096];
    const ssize_t n = ::read(input_fd, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) break;
    // End of file, or an error other than the two passing ones above.
    if (n <= 0) throw FatalError("the terminal has gone away");
    decoder.feed(std::string_view(bytes, static_cast<std::size_t>(n)),
                 std::chrono::steady_clock::now(), deliver);
    // A read that did not fill the buffer has emptied the queue.
    if (static_cast<std::size_t>(n) < sizeof bytes) break;
  }
}

void put_wide_cell(int row, int column, wchar_t character, int pair, bool reverse) {
  wchar_t text[2] = {character, L'\0'};
  cchar_t cell;
  setcchar(&cell, text, reverse ? A_REVERSE : A_NORMAL, 0, &pair);
  mvwadd_wch(stdscr, row, column, &cell);
}

}  // namespace hell
