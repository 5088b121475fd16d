// The one source file that talks to curses and to the terminal's modes.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "core/program_end.h"
#include "core/termination.h"
#include "platform/os/wake_fd.h"
#include "platform/terminal/cp437.h"
#include "platform/terminal/curses_include.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/terminal.h"

namespace hell {
namespace {

using Clock = std::chrono::steady_clock;

// Set by the SIGWINCH handler (a handler can only reach a global); read and
// cleared by the one Terminal that is started.
volatile std::sig_atomic_t g_resized = 0;
// The started Terminal's wake-up for a wait, so that a resize is drawn at once.
WakeFd* volatile g_resize_wake = nullptr;

extern "C" void record_resize(int) {
  g_resized = 1;
  if (WakeFd* wake = g_resize_wake) wake->notify();
}

constexpr int kUnknown = -1;  // a shadow cell whose shown content is not known
constexpr const char* kBracketedPasteOn = "\x1b[?2004h";
constexpr const char* kBracketedPasteOff = "\x1b[?2004l";

bool row_is_blank(const Screen& screen, int row) {
  for (int c = 1; c <= Screen::kColumns; ++c) {
    if (screen.cell(row, c) != ' ' && screen.cell(row, c) != 0) return false;
  }
  return true;
}

std::string errno_text() { return std::strerror(errno); }

// What to draw where the locale cannot show a cell's character.
chtype fallback_of(uint8_t code) {
  switch (code) {
    case 0:
    case 32:
      return ' ';
    case 218:
      return ACS_ULCORNER;
    case 191:
      return ACS_URCORNER;
    case 192:
      return ACS_LLCORNER;
    case 217:
      return ACS_LRCORNER;
    case 196:
      return ACS_HLINE;
    case 179:
      return ACS_VLINE;
    case 197:
      return ACS_PLUS;
    case 195:
      return ACS_LTEE;
    case 180:
      return ACS_RTEE;
    case 193:
      return ACS_BTEE;
    case 194:
      return ACS_TTEE;
    case 219:
      return ACS_BLOCK;
    case 177:
      return ACS_CKBOARD;
    case 24:
      return ACS_UARROW;
    case 25:
      return ACS_DARROW;
    case 26:
      return ACS_RARROW;
    case 27:
      return ACS_LARROW;
    case 4:
      return ACS_DIAMOND;
    case 7:
    case 249:
    case 250:
      return ACS_BULLET;
    case 156:
      return ACS_STERLING;
    case 227:
      return ACS_PI;
    case 241:
      return ACS_PLMINUS;
    case 242:
      return ACS_GEQUAL;
    case 243:
      return ACS_LEQUAL;
    case 248:
      return ACS_DEGREE;
    default:
      return code > 32 && code < 127 ? code : '?';
  }
}

// What the signal handlers put back: the modes start() found.
struct ModesToRestore {
  int fd = -1;
  termios modes{};
};

void restore_modes_in_handler(const void* context) {
  const auto* restore = static_cast<const ModesToRestore*>(context);
  const int saved = errno;
  tcsetattr(restore->fd, TCSANOW, &restore->modes);
  errno = saved;
}

}  // namespace

struct Terminal::State {
  SCREEN* curses = nullptr;
  FILE* out = nullptr;
  FILE* in = nullptr;
  termios original{};
  termios raw{};  // the modes of the run
  ModesToRestore in_handler;
  int signal_action = -1;
  uint32_t continued_seen = 0;
  struct sigaction previous_winch {};
  KeyDecoder decoder{""};
  WakeFd resize_wake;
  std::array<std::array<int, Screen::kColumns>, Screen::kRows> shown{};
  int shown_row = kUnknown;
  int shown_column = kUnknown;
  uint64_t shown_generation = 0;
  bool redraw_whole = true;
  bool too_small = false;
  // Rows of the Screen above the window: 1 on a 24-row window, where the
  // Screen's row 1 (blank on every screen) is left out.
  int top = 0;
  uint64_t shown_bells = 0;
  Clock::time_point last_flush{};
  // When the input was last found empty: a pump soon after trusts that.
  Clock::time_point input_quiet_at{};
};

Terminal::Terminal(Screen& screen, int input_fd, int output_fd)
    : screen_(screen), input_fd_(input_fd), output_fd_(output_fd) {}

Terminal::~Terminal() { restore(); }

bool Terminal::started() const { return state_ != nullptr; }

void Terminal::start() {
  if (started()) return;
  if (!isatty(input_fd_) || !isatty(output_fd_)) {
    throw FatalError(
        "standard input and output must be a terminal: start the program in a "
        "terminal window, without redirection");
  }
  auto state = std::make_unique<State>();
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");  // the numbers on screen and in files keep their "."
  if (tcgetattr(input_fd_, &state->original) != 0) {
    throw FatalError("cannot read the terminal's modes: " + errno_text());
  }
  state->in_handler = {input_fd_, state->original};
  state->continued_seen = continued_count();

  struct sigaction winch {};
  winch.sa_handler = record_resize;
  sigemptyset(&winch.sa_mask);
  g_resize_wake = &state->resize_wake;
  sigaction(SIGWINCH, &winch, &state->previous_winch);  // before curses, which then keeps it
  g_resized = 0;

  int out_copy = fcntl(output_fd_, F_DUPFD_CLOEXEC, 0);
  int in_copy = fcntl(input_fd_, F_DUPFD_CLOEXEC, 0);
  state->out = out_copy >= 0 ? fdopen(out_copy, "w") : nullptr;
  state->in = in_copy >= 0 ? fdopen(in_copy, "r") : nullptr;
  // newterm() leaks when the type is unknown; setupterm() tells without a leak.
  int setup_error = 0;
  bool known = setupterm(nullptr, output_fd_, &setup_error) == OK;
  // A type without cursor addressing (TERM=dumb) cannot show the screens.
  bool addressable = false;
  if (known) {
    const char* cup = tigetstr("cup");
    addressable = cup != nullptr && cup != reinterpret_cast<char*>(-1);
    del_curterm(cur_term);
  }
  if (known && addressable && state->out != nullptr && state->in != nullptr) {
    use_tioctl(TRUE);  // the window's size wins over LINES and COLUMNS
    state->curses = newterm(nullptr, state->out, state->in);
  }
  if (state->curses == nullptr) {
    auto release = [](FILE* file, int fd) {
      if (file != nullptr) {
        std::fclose(file);
      } else if (fd >= 0) {
        close(fd);
      }
    };
    release(state->out, out_copy);
    release(state->in, in_copy);
    sigaction(SIGWINCH, &state->previous_winch, nullptr);
    g_resize_wake = nullptr;
    const char* type = std::getenv("TERM");
    const std::string named = std::string("\"") + (type ? type : "") + "\"";
    if (known && !addressable) {
      throw FatalError("a terminal of type " + named +
                       " cannot place the cursor, and the screens need it: start the program "
                       "in a terminal window or on the console, with TERM set to its type "
                       "(e.g. xterm-256color)");
    }
    throw FatalError("cannot drive a terminal of type " + named +
                     ": set TERM to the type of this terminal (e.g. xterm-256color)");
  }
  set_term(state->curses);
  raw();
  noecho();
  nonl();
  typeahead(-1);  // we read the input ourselves; curses must not look at it
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);

  // Every byte as typed: no flow control (^S and ^Q are the program's), no
  // CR/NL translation. The signal keys stay what Linux users expect: Ctrl+C
  // raises SIGINT, Ctrl+\ SIGQUIT and Ctrl+Z SIGTSTP (a stop that unkeys
  // first, core/termination.h), from any screen.
  termios modes{};
  tcgetattr(input_fd_, &modes);
  modes.c_iflag &= ~(IXON | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL);
  modes.c_lflag &= ~(ICANON | ECHO | IEXTEN);
  modes.c_lflag |= ISIG;
  modes.c_cc[VINTR] = '\x03';
  modes.c_cc[VQUIT] = '\x1c';
  modes.c_cc[VSUSP] = '\x1a';
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  tcsetattr(input_fd_, TCSADRAIN, &modes);
  def_prog_mode();
  state->raw = modes;
  state->signal_action = add_signal_safe_action(SignalStage::kRestoreTerminal,
                                                restore_modes_in_handler, &state->in_handler);
  // Bracketed paste: the terminal marks pasted text, whose line ends the
  // decoder turns into blanks.
  std::fputs(kBracketedPasteOn, state->out);
  std::fflush(state->out);

  // The tty's erase character is what this terminal's Backspace key was set up
  // to send; terminfo only says what terminals of its type usually send.
  const char erase = static_cast<char>(state->original.c_cc[VERASE]);
  const char* kbs = tigetstr("kbs");
  // tmux and screen pass F keys through and join a quick Esc with the next
  // key: there Alt+digit is no alias of an F key.
  const bool multiplexed = std::getenv("TMUX") != nullptr || std::getenv("STY") != nullptr;
  if (erase == '\b' || erase == '\x7f') {
    state->decoder = KeyDecoder(std::string(1, erase), !multiplexed);
  } else {
    state->decoder =
        KeyDecoder(kbs != nullptr && kbs != reinterpret_cast<char*>(-1) ? kbs : "", !multiplexed);
  }
  state_ = std::move(state);
  g_resized = 1;  // take the window's size as it is now
  flush();
}

void Terminal::restore() {
  if (!started()) return;
  std::unique_ptr<State> state = std::move(state_);
  remove_signal_safe_action(state->signal_action);
  std::fputs(kBracketedPasteOff, state->out);
  std::fflush(state->out);
  endwin();
  delscreen(state->curses);
  std::fclose(state->out);
  std::fclose(state->in);
  tcsetattr(input_fd_, TCSADRAIN, &state->original);
  sigaction(SIGWINCH, &state->previous_winch, nullptr);
  g_resize_wake = nullptr;
}

void Terminal::flush() {
  if (!started()) return;
  State& s = *state_;
  if (g_resized != 0) {
    g_resized = 0;
    s.resize_wake.clear();
    winsize size{};
    if (ioctl(output_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
      resize_term(size.ws_row, size.ws_col);
    }
    s.redraw_whole = true;
  }
  if (screen_.bells() != s.shown_bells) {
    s.shown_bells = screen_.bells();
    beep();
  }
  // 24 rows do: every screen leaves row 1 blank. Should it ever hold
  // something, that window is too small after all.
  const int top = LINES >= Screen::kRows ? 0 : 1;
  const bool too_small = COLS < Screen::kColumns || LINES < Screen::kRows - 1 ||
                         (top == 1 && !row_is_blank(screen_, 1));
  if (too_small != s.too_small || top != s.top) {
    s.too_small = too_small;
    s.top = top;
    s.redraw_whole = true;
  }
  s.last_flush = Clock::now();
  if (s.too_small) {
    if (!s.redraw_whole) return;
    s.redraw_whole = false;
    werase(stdscr);
    const std::string request[] = {"Please make this window at least 80 x 24 (it is " +
                                       std::to_string(COLS) + " x " + std::to_string(LINES) + ").",
                                   "Keys wait until then. Ctrl+C quits."};
    for (int i = 0; i < 2 && i < LINES; ++i) mvwaddnstr(stdscr, i, 0, request[i].c_str(), COLS);
    clearok(curscr, TRUE);
    wrefresh(stdscr);
    for (auto& row : s.shown) row.fill(kUnknown);
    s.shown_row = kUnknown;
    return;
  }
  if (!s.redraw_whole && screen_.generation() == s.shown_generation &&
      screen_.row() == s.shown_row && screen_.column() == s.shown_column) {
    return;
  }
  if (s.redraw_whole) {
    werase(stdscr);
    clearok(curscr, TRUE);
    for (auto& row : s.shown) row.fill(kUnknown);
    s.shown_row = kUnknown;
  }
  bool changed = s.redraw_whole;
  for (int r = s.top; r < Screen::kRows; ++r) {
    for (int c = 0; c < Screen::kColumns; ++c) {
      uint8_t code = screen_.cell(r + 1, c + 1);
      if (s.shown[r][c] == code) continue;
      s.shown[r][c] = code;
      changed = true;
      wchar_t wide[2] = {static_cast<wchar_t>(unicode_of_cp437(code)), L'\0'};
      if (wcwidth(wide[0]) == 1) {
        cchar_t cell;
        setcchar(&cell, wide, A_NORMAL, 0, nullptr);
        mvwadd_wch(stdscr, r - s.top, c, &cell);
      } else {
        mvwaddch(stdscr, r - s.top, c, fallback_of(code));
      }
    }
  }
  s.shown_generation = screen_.generation();
  s.redraw_whole = false;
  if (!changed && screen_.row() == s.shown_row && screen_.column() == s.shown_column) return;
  s.shown_row = screen_.row();
  s.shown_column = screen_.column();
  wmove(stdscr, std::max(s.shown_row - 1 - s.top, 0), s.shown_column - 1);
  wrefresh(stdscr);
}

void Terminal::set_continue_hook(std::function<void()> hook) { continue_hook_ = std::move(hook); }

void Terminal::take_over_again() {
  State& s = *state_;
  s.continued_seen = continued_count();
  tcsetattr(input_fd_, TCSANOW, &s.raw);
  reset_prog_mode();
  std::fputs(kBracketedPasteOn, s.out);  // the shell may have turned it off
  std::fflush(s.out);
  g_resized = 1;  // the window may have changed meanwhile; drawn whole
  flush();
  if (continue_hook_) continue_hook_();
}

void Terminal::pump(const Deliver& deliver) {
  throw_if_terminated();
  if (!started()) return;
  State& s = *state_;
  if (continued_count() != s.continued_seen) take_over_again();
  const bool quiet = Clock::now() - s.input_quiet_at < kInputCheckInterval;
  pollfd ready{input_fd_, POLLIN, 0};
  while (!quiet && ::poll(&ready, 1, 0) > 0) {
    if ((ready.revents & POLLIN) == 0) throw FatalError("the terminal has gone away");
    char bytes[4096];
    ssize_t n = ::read(input_fd_, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) break;
    if (n <= 0) throw FatalError("the terminal has gone away");
    s.decoder.feed(std::string_view(bytes, static_cast<std::size_t>(n)), Clock::now(), deliver);
    if (static_cast<std::size_t>(n) < sizeof bytes) break;
  }
  bool redraw = g_resized != 0 || screen_.generation() != s.shown_generation ||
                screen_.row() != s.shown_row || screen_.column() != s.shown_column;
  if (!redraw && !s.decoder.deadline()) return;
  Clock::time_point now = Clock::now();
  s.decoder.poll(now, deliver);
  if (g_resized != 0 || (redraw && now - s.last_flush >= kFlushInterval)) flush();
}

void Terminal::wait(const WaitFor& what) {
  flush();
  if (termination_signal() != 0 || !started()) return;
  std::optional<Clock::time_point> until = what.until;
  if (std::optional<Clock::time_point> due = state_->decoder.deadline()) {
    if (!until || *due < *until) until = due;
  }
  std::vector<int> fds{input_fd_, termination_fd(), state_->resize_wake.fd()};
  fds.insert(fds.end(), what.fds.begin(), what.fds.end());
  // Only a quiet deadline tells that no input came.
  const int ready = wait_for_readable(fds, until);
  if (ready == 2) state_->resize_wake.clear();
  if (ready < 0 && termination_signal() == 0) state_->input_quiet_at = Clock::now();
}

bool Terminal::holding_keys() const { return started() && state_->too_small; }

std::function<void()> Terminal::before_wait_hook() {
  return [this] {
    flush();
    throw_if_terminated();
  };
}

}  // namespace hell
