// The canvas through ncursesw: grey pixels as coloured half blocks.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "core/program_end.h"
#include "core/termination.h"
#include "platform/terminal/cell_canvas.h"
#include "platform/terminal/curses_include.h"
#include "platform/terminal/key_decoder.h"

namespace hell {
namespace {

using Clock = std::chrono::steady_clock;

// Set by the SIGWINCH handler (a handler can only reach a global); read and
// cleared by the one canvas that is started.
volatile std::sig_atomic_t g_canvas_resized = 0;
extern "C" void record_canvas_resize(int) { g_canvas_resized = 1; }

constexpr wchar_t kUpperHalf = L'\u2580';
constexpr wchar_t kShades[] = {L' ', L'\u2591', L'\u2592', L'\u2593', L'\u2588'};

}  // namespace

struct CellCanvas::State {
  SCREEN* curses = nullptr;
  FILE* out = nullptr;
  FILE* in = nullptr;
  termios original{};
  struct sigaction previous_winch {};
  KeyDecoder decoder{""};
  Greys greys = Greys::kBlocks;
  int levels = 1;               // grey levels per pixel in colour
  std::vector<bool> pair_made;  // colour pairs initialised, by number
  bool resized = true;
};

CellCanvas::CellCanvas(int input_fd, int output_fd) : input_fd_(input_fd), output_fd_(output_fd) {}

CellCanvas::~CellCanvas() { restore(); }

bool CellCanvas::started() const { return state_ != nullptr; }

void CellCanvas::start() {
  if (started()) return;
  if (!isatty(input_fd_) || !isatty(output_fd_)) {
    throw FatalError(
        "standard input and output must be a terminal for the waterfall: start the program in "
        "a terminal window, or render a recording with --wav FILE --png PICTURE");
  }
  auto state = std::make_unique<State>();
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  if (tcgetattr(input_fd_, &state->original) != 0) {
    throw FatalError("cannot read the terminal's modes");
  }
  struct sigaction winch {};
  winch.sa_handler = record_canvas_resize;
  sigemptyset(&winch.sa_mask);
  sigaction(SIGWINCH, &winch, &state->previous_winch);

  const int out_copy = fcntl(output_fd_, F_DUPFD_CLOEXEC, 0);
  const int in_copy = fcntl(input_fd_, F_DUPFD_CLOEXEC, 0);
  state->out = out_copy >= 0 ? fdopen(out_copy, "w") : nullptr;
  state->in = in_copy >= 0 ? fdopen(in_copy, "r") : nullptr;
  int setup_error = 0;
  const bool known = setupterm(nullptr, output_fd_, &setup_error) == OK;
  if (known) del_curterm(cur_term);
  if (known && state->out != nullptr && state->in != nullptr) {
    use_tioctl(TRUE);
    state->curses = newterm(nullptr, state->out, state->in);
  }
  if (state->curses == nullptr) {
    if (state->out != nullptr) std::fclose(state->out);
    if (state->in != nullptr) std::fclose(state->in);
    sigaction(SIGWINCH, &state->previous_winch, nullptr);
    const char* type = std::getenv("TERM");
    throw FatalError(std::string("cannot drive a terminal of type \"") + (type ? type : "") +
                     "\": set TERM to the type of this terminal (e.g. xterm-256color)");
  }
  set_term(state->curses);
  raw();
  noecho();
  nonl();
  typeahead(-1);
  keypad(stdscr, FALSE);
  curs_set(0);
  termios modes{};
  tcgetattr(input_fd_, &modes);
  modes.c_iflag &= ~(IXON | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL);
  modes.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  tcsetattr(input_fd_, TCSADRAIN, &modes);
  def_prog_mode();

  if (has_colors()) {
    start_color();
    if (COLORS >= 0x1000000 && COLOR_PAIRS > 64 * 64) {
      state->greys = Greys::kTrueColour;
      state->levels = 64;
    } else if (COLORS >= 256 && COLOR_PAIRS > 26 * 26) {
      state->greys = Greys::kPalette256;
      state->levels = 26;  // black, the 24 greys of the ramp, white
    }
  }
  state->pair_made.assign(static_cast<std::size_t>(state->levels * state->levels + 1), false);
  const char erase = static_cast<char>(state->original.c_cc[VERASE]);
  const char* kbs = tigetstr("kbs");
  if (erase == '\b' || erase == '\x7f') {
    state->decoder = KeyDecoder(std::string(1, erase));
  } else {
    state->decoder = KeyDecoder(kbs != nullptr && kbs != reinterpret_cast<char*>(-1) ? kbs : "");
  }
  state_ = std::move(state);
  g_canvas_resized = 1;
  werase(stdscr);
}

void CellCanvas::restore() {
  if (!started()) return;
  std::unique_ptr<State> state = std::move(state_);
  curs_set(1);
  endwin();
  delscreen(state->curses);
  std::fclose(state->out);
  std::fclose(state->in);
  tcsetattr(input_fd_, TCSADRAIN, &state->original);
  sigaction(SIGWINCH, &state->previous_winch, nullptr);
}

int CellCanvas::height() const { return started() ? LINES : 0; }
int CellCanvas::width() const { return started() ? COLS : 0; }
CellCanvas::Greys CellCanvas::greys() const { return started() ? state_->greys : Greys::kBlocks; }

bool CellCanvas::take_resize() {
  if (!started()) return false;
  if (g_canvas_resized != 0) {
    g_canvas_resized = 0;
    winsize size{};
    if (ioctl(output_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
      resize_term(size.ws_row, size.ws_col);
    }
    werase(stdscr);
    clearok(curscr, TRUE);
    state_->resized = true;
  }
  const bool resized = state_->resized;
  state_->resized = false;
  return resized;
}

void CellCanvas::put_pixels(int row, int column, const uint8_t* top, const uint8_t* bottom, int n) {
  if (!started() || row < 0 || row >= LINES) return;
  State& s = *state_;
  for (int i = 0; i < n; ++i) {
    const int x = column + i;
    if (x < 0 || x >= COLS) continue;
    cchar_t cell;
    if (s.greys == Greys::kBlocks) {
      const int mean = (top[i] + bottom[i]) / 2;
      wchar_t shade[2] = {kShades[(mean * 5) / 256], L'\0'};
      setcchar(&cell, shade, A_NORMAL, 0, nullptr);
    } else {
      const int up = top[i] * (s.levels - 1) / 255;
      const int down = bottom[i] * (s.levels - 1) / 255;
      int pair = 1 + up * s.levels + down;
      if (!s.pair_made[static_cast<std::size_t>(pair)]) {
        auto colour = [&](int level) {
          if (s.greys == Greys::kTrueColour) {
            const int g = level * 255 / (s.levels - 1);
            return (g << 16) | (g << 8) | g;
          }
          if (level == 0) return 16;              // black of the colour cube
          if (level == s.levels - 1) return 231;  // white of the colour cube
          return 232 + level - 1;                 // the grey ramp
        };
        init_extended_pair(pair, colour(up), colour(down));
        s.pair_made[static_cast<std::size_t>(pair)] = true;
      }
      wchar_t block[2] = {kUpperHalf, L'\0'};
      setcchar(&cell, block, A_NORMAL, 0, &pair);
    }
    mvwadd_wch(stdscr, row, x, &cell);
  }
}

void CellCanvas::put_text(int row, int column, std::string_view text, bool emphasis) {
  if (!started() || row < 0 || row >= LINES || column >= COLS) return;
  std::wstring wide(text.size() + 1, L'\0');
  const std::string copy(text);
  const std::size_t n = std::mbstowcs(wide.data(), copy.c_str(), wide.size());
  if (n == static_cast<std::size_t>(-1)) return;
  wide.resize(std::min<std::size_t>(n, static_cast<std::size_t>(COLS - column)));
  if (emphasis) wattron(stdscr, A_REVERSE);
  mvwaddnwstr(stdscr, row, column, wide.c_str(), static_cast<int>(wide.size()));
  if (emphasis) wattroff(stdscr, A_REVERSE);
}

void CellCanvas::clear_to_end(int row, int column) {
  if (!started() || row < 0 || row >= LINES || column >= COLS) return;
  wmove(stdscr, row, column);
  wclrtoeol(stdscr);
}

void CellCanvas::present() {
  if (started()) wrefresh(stdscr);
}

void CellCanvas::pump(const KeyInput::Deliver& deliver) {
  throw_if_terminated();
  if (!started()) return;
  pollfd ready{input_fd_, POLLIN, 0};
  while (::poll(&ready, 1, 0) > 0) {
    if ((ready.revents & POLLIN) == 0) throw FatalError("the terminal has gone away");
    char bytes[4096];
    const ssize_t n = ::read(input_fd_, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) break;
    if (n <= 0) throw FatalError("the terminal has gone away");
    state_->decoder.feed(std::string_view(bytes, static_cast<std::size_t>(n)), Clock::now(),
                         deliver);
    if (static_cast<std::size_t>(n) < sizeof bytes) break;
  }
  state_->decoder.poll(Clock::now(), deliver);
}

void CellCanvas::wait(int max_ms) {
  if (termination_signal() != 0 || !started()) return;
  int timeout = std::max(max_ms, 0);
  if (auto due = state_->decoder.deadline()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
    timeout = static_cast<int>(std::clamp<long long>(left, 0, timeout));
  }
  pollfd ready{input_fd_, POLLIN, 0};
  ::poll(&ready, 1, timeout);
}

}  // namespace hell
