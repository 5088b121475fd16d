// The canvas through ncursesw: grey pixels as coloured half blocks.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "core/program_end.h"
#include "core/termination.h"
#include "platform/terminal/cell_canvas.h"
#include "platform/terminal/curses_terminal.h"
#include "platform/terminal/key_decoder.h"

namespace hell {
namespace {

using Clock = std::chrono::steady_clock;

// Set by the SIGWINCH handler (a handler can only reach a global); read and
// cleared by the one canvas that is started.
volatile std::sig_atomic_t g_canvas_resized = 0;
// Only sets a flag, because curses must not be called from a signal handler; take_resize() does
// the work later.
extern "C" void record_canvas_resize(int) { g_canvas_resized = 1; }

constexpr wchar_t kUpperHalf = L'\u2580';
// From blank to full block, so that a higher index is a brighter cell.
constexpr wchar_t kShades[] = {L' ', L'\u2591', L'\u2592', L'\u2593', L'\u2588'};

}  // namespace

// Exists only between start() and restore(); started() is simply whether there is one.
struct CellCanvas::State {
  CursesTerminal tty;
  KeyDecoder decoder{""};
  Greys greys = Greys::kBlocks;
  int levels = 1;               // grey levels per pixel in colour
  std::vector<bool> pair_made;  // colour pairs initialised, by number
  bool resized = true;
};

CellCanvas::CellCanvas(int input_fd, int output_fd, bool colours)
    : input_fd_(input_fd), output_fd_(output_fd), colours_(colours) {}

CellCanvas::~CellCanvas() { restore(); }

bool CellCanvas::started() const { return state_ != nullptr; }

void CellCanvas::start() {
  if (started()) return;
  require_terminals(input_fd_, output_fd_,
                    " for the waterfall: start the program in a terminal window, or render a "
                    "recording with --wav FILE --png PICTURE");
  auto state = std::make_unique<State>();
  open_curses(state->tty, input_fd_, output_fd_, record_canvas_resize);
  curs_set(0);
  set_run_modes(input_fd_, false);

  if (colours_ && has_colors()) {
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
  state->decoder = key_decoder_for(state->tty.original, true);
  state_ = std::move(state);
  g_canvas_resized = 1;
  werase(stdscr);
}

void CellCanvas::restore() {
  if (!started()) return;
  // Taken out of the member first, so that a second call finds nothing to do.
  std::unique_ptr<State> state = std::move(state_);
  curs_set(1);
  close_curses(state->tty, input_fd_);
}

int CellCanvas::height() const { return started() ? LINES : 0; }
int CellCanvas::width() const { return started() ? COLS : 0; }
CellCanvas::Greys CellCanvas::greys() const { return started() ? state_->greys : Greys::kBlocks; }

bool CellCanvas::take_resize() {
  if (!started()) return false;
  if (g_canvas_resized != 0) {
    // Cleared before the size is read: a signal that arrives in between sets it again and is
    // handled by the next call instead of being lost.
    g_canvas_resized = 0;
    follow_window_size(output_fd_);
    werase(stdscr);
    // Makes the next refresh repaint the whole screen, since what the terminal shows after a
    // resize is not known.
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
    if (s.greys == Greys::kBlocks) {
      const int mean = (top[i] + bottom[i]) / 2;
      // Dividing by 256 keeps the index in 0..4: a mean of 255 gives 1275 / 256 = 4, and 128 gives
      // 2.
      put_wide_cell(row, x, kShades[(mean * 5) / 256]);
    } else {
      const int up = top[i] * (s.levels - 1) / 255;
      const int down = bottom[i] * (s.levels - 1) / 255;
      // Pair 0 is the curses default and stays unused. With 64 levels, a white top over a black
      // bottom is 1 + 63 * 64 + 0 = 4033, and white over white is 4096, the last entry of
      // pair_made.
      const int pair = 1 + up * s.levels + down;
      // Pairs are set up at first use, so only the combinations that are drawn cost anything.
      if (!s.pair_made[static_cast<std::size_t>(pair)]) {
        auto colour = [&](int level) {
          if (s.greys == Greys::kTrueColour) {
            // Direct colour takes 0xRRGGBB as the colour number; equal parts make a grey, and
            // level 63 becomes 0xFFFFFF.
            const int g = level * 255 / (s.levels - 1);
            return (g << 16) | (g << 8) | g;
          }
          if (level == 0) return 16;              // black of the colour cube
          if (level == s.levels - 1) return 231;  // white of the colour cube
          // Levels 1..24 become colours 232..255.
          return 232 + level - 1;                 // the grey ramp
        };
        init_extended_pair(pair, colour(up), colour(down));
        s.pair_made[static_cast<std::size_t>(pair)] = true;
      }
      put_wide_cell(row, x, kUpperHalf, pair);
    }
  }
}

void CellCanvas::put_text(int row, int column, std::string_view text, bool emphasis) {
  if (!started() || row < 0 || row >= LINES || column >= COLS) return;
  // A wide character takes at least one byte of the text, so the byte count plus a terminator is
  // always enough room. The conversion follows the locale that open_curses() set.
  std::wstring wide(text.size() + 1, L'\0');
  const std::string copy(text);
  const std::size_t n = std::mbstowcs(wide.data(), copy.c_str(), wide.size());
  // Text that is not valid in the locale's encoding is not drawn at all.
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
  // Comes before the started() check, so a termination signal is reported even without a screen.
  throw_if_terminated();
  if (!started()) return;
  feed_typed_bytes(input_fd_, state_->decoder, deliver);
  // Runs even when no byte came, so the decoder gets the time and can act once its deadline() has
  // passed.
  state_->decoder.poll(Clock::now(), deliver);
}

void CellCanvas::wait(int max_ms) {
  if (termination_signal() != 0 || !started()) return;
  int timeout = std::max(max_ms, 0);
  if (auto due = state_->decoder.deadline()) {
    // Rounded up: rounding down could wake the caller just before the deadline, with nothing to do
    // yet.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
    // The deadline can only shorten the wait; one already past gives 0.
    timeout = static_cast<int>(std::clamp<long long>(left, 0, timeout));
  }
  // The result is not needed: on input, signal or timeout alike the caller goes on, and pump()
  // finds out what happened.
  pollfd ready{input_fd_, POLLIN, 0};
  ::poll(&ready, 1, timeout);
}

}  // namespace hell
