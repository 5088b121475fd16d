// The programs' 80 x 25 screen on a real terminal through curses; taking
// the terminal over and giving it back is curses_terminal's.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/program_end.h"
#include "core/termination.h"
#include "platform/os/wake_fd.h"
#include "platform/terminal/cp437.h"
#include "platform/terminal/curses_terminal.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/stalled_output.h"
#include "platform/terminal/status_probe.h"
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

constexpr int kUnknown = -1;        // a shadow cell whose shown content is not known
constexpr int kMarkedCell = 0x100;  // in a shadow cell: the code shown in reverse video
constexpr short kOnAirPair = 1;     // red, reversed: a red field
constexpr const char* kBracketedPasteOn = "\x1b[?2004h";
constexpr const char* kBracketedPasteOff = "\x1b[?2004l";

bool row_is_blank(const Screen& screen, int row) {
  for (int c = 1; c <= Screen::kColumns; ++c) {
    if (screen.cell(row, c) != ' ' && screen.cell(row, c) != 0) return false;
  }
  return true;
}

// What to draw where the locale cannot show a cell's character.
chtype fallback_of(uint8_t code) {
  if (code == 0 || code == 32) return ' ';
  // Made at each call: the ACS_ values are curses' own once the terminal has started.
  const std::pair<uint8_t, chtype> kCp437Drawing[] = {
      {218, ACS_ULCORNER}, {191, ACS_URCORNER}, {192, ACS_LLCORNER}, {217, ACS_LRCORNER},
      {196, ACS_HLINE},    {179, ACS_VLINE},    {197, ACS_PLUS},     {195, ACS_LTEE},
      {180, ACS_RTEE},     {193, ACS_BTEE},     {194, ACS_TTEE},     {219, ACS_BLOCK},
      {177, ACS_CKBOARD},  {24, ACS_UARROW},    {25, ACS_DARROW},    {26, ACS_RARROW},
      {27, ACS_LARROW},    {4, ACS_DIAMOND},    {7, ACS_BULLET},     {249, ACS_BULLET},
      {250, ACS_BULLET},   {156, ACS_STERLING}, {227, ACS_PI},       {241, ACS_PLMINUS},
      {242, ACS_GEQUAL},   {243, ACS_LEQUAL},   {248, ACS_DEGREE}};
  for (const auto& [cp437, shown] : kCp437Drawing) {
    if (cp437 == code) return shown;
  }
  return code > 32 && code < 127 ? code : '?';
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
  CursesTerminal tty;
  std::unique_ptr<StalledOutputWatch> watch;  // of tty.out
  termios raw{};                              // the modes of the run
  ModesToRestore in_handler;
  int signal_action = -1;
  uint32_t continued_seen = 0;
  KeyDecoder decoder{""};
  StatusProbe probe;  // whether the terminal still reads what is written
  WakeFd resize_wake;
  std::array<std::array<int, Screen::kColumns>, Screen::kRows> shown{};
  int shown_row = kUnknown;
  int shown_column = kUnknown;
  uint64_t shown_generation = 0;
  bool redraw_whole = true;
  bool too_small = false;
  bool notice_keyed = false;  // the too-small notice says ON AIR
  // The colour pair of ON AIR and TRANSMIT (with reverse video): 0 without
  // colours (NO_COLOR set, or a terminal that has none).
  short on_air_pair = 0;
  // Rows of the Screen above the window: 1 on a 24-row window, where the
  // Screen's row 1 (blank on every screen) is left out.
  int top = 0;
  uint64_t shown_bells = 0;
  Clock::time_point last_flush{};
  // When the input was last found empty: a pump soon after trusts that.
  Clock::time_point input_quiet_at{};
};

namespace {

constexpr const char* kStalledMessage =
    "the terminal stopped taking what the program shows (nothing went through for 2 s while "
    "sending), so the transmitter is unkeyed: check the connection to this terminal (a stalled "
    "SSH session?) and start again";

// Writes to the terminal under the watch of its stalls.
template <typename Write>
void watched(StalledOutputWatch& watch, bool keyed, Write write) {
  watch.begin(keyed);
  write();
  watch.end();
}

// An answer still on its way when the program gives the terminal back would
// reach the shell as typed text: it is waited for this long, or after a
// termination signal, which ends the run within 0.1 s, this long.
constexpr std::chrono::milliseconds kLastAnswerWait{200};
constexpr std::chrono::milliseconds kLastAnswerWaitTerminated{50};

}  // namespace

namespace {

// Red for the signs that the station transmits, where the terminal has
// colours and the user has not asked for none (https://no-color.org); 0,
// the terminal's own colours, elsewhere and for everything else.
short on_air_colours() {
  const char* no_color = std::getenv("NO_COLOR");
  if (!has_colors() || (no_color != nullptr && no_color[0] != '\0') || start_color() != OK) {
    return 0;
  }
  const bool own_background = use_default_colors() == OK;
  return init_pair(kOnAirPair, COLOR_RED, own_background ? -1 : COLOR_BLACK) == OK ? kOnAirPair : 0;
}

}  // namespace

void Terminal::ask_status_when_due(State& s, bool keyed, Clock::time_point now) {
  s.probe.update(keyed, s.decoder.status_reports(), now);
  s.watch->quiet_since(s.probe.quiet_since());
  if (!s.probe.request_due(now)) return;
  s.probe.requested(now);
  watched(*s.watch, keyed, [&s] {
    std::fwrite(StatusProbe::kRequest.data(), 1, StatusProbe::kRequest.size(), s.tty.out);
    std::fflush(s.tty.out);
  });
  if (s.watch->stalled()) throw FatalError(kStalledMessage);
}

void Terminal::take_last_answer(State& s, int input_fd) {
  const Clock::time_point give_up =
      Clock::now() + (termination_signal() == 0 ? kLastAnswerWait : kLastAnswerWaitTerminated);
  const KeyInput::Deliver drop = [](const std::string&) {};
  while (s.probe.request_out()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now()).count();
    if (left <= 0) return;
    pollfd ready{input_fd, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left)) <= 0 || (ready.revents & POLLIN) == 0) return;
    char bytes[256];
    const ssize_t n = ::read(input_fd, bytes, sizeof bytes);
    if (n <= 0) return;
    s.decoder.feed(std::string_view(bytes, static_cast<std::size_t>(n)), Clock::now(), drop);
    s.probe.update(false, s.decoder.status_reports(), Clock::now());
  }
}

Terminal::Terminal(Screen& screen, int input_fd, int output_fd)
    : screen_(screen), input_fd_(input_fd), output_fd_(output_fd) {}

Terminal::~Terminal() { restore(); }

bool Terminal::started() const { return state_ != nullptr; }

void Terminal::start() {
  if (started()) return;
  require_terminals(input_fd_, output_fd_,
                    ": start the program in a terminal window, without redirection");
  auto state = std::make_unique<State>();
  state->continued_seen = continued_count();
  open_curses(state->tty, input_fd_, output_fd_, record_resize);
  state->watch = std::make_unique<StalledOutputWatch>(fileno(state->tty.out));
  g_resize_wake = &state->resize_wake;
  state->in_handler = {input_fd_, state->tty.original};
  intrflush(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  state->on_air_pair = on_air_colours();

  // The signal keys stay what Linux users expect: Ctrl+C raises SIGINT,
  // Ctrl+\ SIGQUIT and Ctrl+Z SIGTSTP (a stop that unkeys first,
  // core/termination.h), from any screen.
  state->raw = set_run_modes(input_fd_, true);
  state->signal_action = add_signal_safe_action(SignalStage::kRestoreTerminal,
                                                restore_modes_in_handler, &state->in_handler);
  // Bracketed paste: the terminal marks pasted text, whose line ends the
  // decoder turns into blanks.
  watched(*state->watch, false, [&] {
    std::fputs(kBracketedPasteOn, state->tty.out);
    std::fflush(state->tty.out);
  });
  // The first request tells whether this terminal answers at all.
  ask_status_when_due(*state, false, Clock::now());

  // tmux and screen pass F keys through and join a quick Esc with the next
  // key: there Alt+digit is no alias of an F key.
  const bool multiplexed = std::getenv("TMUX") != nullptr || std::getenv("STY") != nullptr;
  state->decoder = key_decoder_for(state->tty.original, !multiplexed);
  state_ = std::move(state);
  g_resized = 1;  // take the window's size as it is now
  flush();
}

void Terminal::restore() {
  if (!started()) return;
  std::unique_ptr<State> state = std::move(state_);
  remove_signal_safe_action(state->signal_action);
  StalledOutputWatch& watch = *state->watch;
  if (state->probe.ever_answered() && !watch.diverted()) take_last_answer(*state, input_fd_);
  watch.begin(false);
  std::fputs(kBracketedPasteOff, state->tty.out);
  std::fflush(state->tty.out);
  close_curses(state->tty, input_fd_, [&] {
    watch.end();
    const bool diverted = watch.diverted();
    output_stalled_ = output_stalled_ || diverted;
    state->watch.reset();  // before its descriptor closes
    return !diverted;
  });
  g_resize_wake = nullptr;
}

void Terminal::follow_resize() {
  if (g_resized == 0) return;
  State& s = *state_;
  g_resized = 0;
  s.resize_wake.clear();
  follow_window_size(output_fd_);
  s.redraw_whole = true;
}

void Terminal::choose_fit(bool keyed) {
  State& s = *state_;
  // 24 rows do: every screen leaves row 1 blank. Should it ever hold
  // something, that window is too small after all.
  const int top = LINES >= Screen::kRows ? 0 : 1;
  const bool too_small = COLS < Screen::kColumns || LINES < Screen::kRows - 1 ||
                         (top == 1 && !row_is_blank(screen_, 1));
  if (too_small != s.too_small || top != s.top || (too_small && keyed != s.notice_keyed)) {
    s.too_small = too_small;
    s.top = top;
    s.notice_keyed = keyed;
    s.redraw_whole = true;
  }
}

void Terminal::draw_size_request(bool keyed) {
  State& s = *state_;
  werase(stdscr);
  const std::string request[] = {"Please make this window at least 80 x 24 (it is " +
                                     std::to_string(COLS) + " x " + std::to_string(LINES) + ").",
                                 "Keys wait until then. Ctrl+C quits."};
  for (int i = 0; i < 2 && i < LINES; ++i) mvwaddnstr(stdscr, i, 0, request[i].c_str(), COLS);
  // The screen that says so is hidden: the transmitter is still keyed.
  if (keyed && LINES > 2) {
    wattron(stdscr, A_REVERSE | COLOR_PAIR(s.on_air_pair));
    mvwaddnstr(stdscr, 2, 0, "ON AIR", COLS);
    wattroff(stdscr, A_REVERSE | COLOR_PAIR(s.on_air_pair));
    mvwaddnstr(stdscr, 2, 6, " - the transmitter is keyed.", std::max(COLS - 6, 0));
  }
  clearok(curscr, TRUE);
}

bool Terminal::draw_changed_cells() {
  State& s = *state_;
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
      const bool marked = screen_.on_air_mark(r + 1, c + 1);
      const int shown = code | (marked ? kMarkedCell : 0);
      if (s.shown[r][c] == shown) continue;
      s.shown[r][c] = shown;
      changed = true;
      const auto wide = static_cast<wchar_t>(unicode_of_cp437(code));
      const int pair = marked ? s.on_air_pair : 0;
      if (wcwidth(wide) == 1) {
        put_wide_cell(r - s.top, c, wide, pair, marked);
      } else {
        mvwaddch(stdscr, r - s.top, c,
                 fallback_of(code) | (marked ? A_REVERSE | COLOR_PAIR(pair) : A_NORMAL));
      }
    }
  }
  s.shown_generation = screen_.generation();
  s.redraw_whole = false;
  return changed;
}

void Terminal::flush() {
  if (!started()) return;
  State& s = *state_;
  follow_resize();
  const bool keyed = keyed_ && keyed_();
  ask_status_when_due(s, keyed, Clock::now());
  if (screen_.bells() != s.shown_bells) {
    s.shown_bells = screen_.bells();
    watched(*s.watch, keyed, [] { beep(); });
  }
  choose_fit(keyed);
  s.last_flush = Clock::now();
  if (s.too_small) {
    if (!s.redraw_whole) return;
    s.redraw_whole = false;
    draw_size_request(keyed);
    watched(*s.watch, keyed, [] { wrefresh(stdscr); });
    if (s.watch->stalled()) throw FatalError(kStalledMessage);
    for (auto& row : s.shown) row.fill(kUnknown);
    s.shown_row = kUnknown;
    return;
  }
  if (!s.redraw_whole && screen_.generation() == s.shown_generation &&
      screen_.row() == s.shown_row && screen_.column() == s.shown_column) {
    return;
  }
  const bool changed = draw_changed_cells();
  if (!changed && screen_.row() == s.shown_row && screen_.column() == s.shown_column) return;
  s.shown_row = screen_.row();
  s.shown_column = screen_.column();
  wmove(stdscr, std::max(s.shown_row - 1 - s.top, 0), s.shown_column - 1);
  watched(*s.watch, keyed, [] { wrefresh(stdscr); });
  if (s.watch->stalled()) throw FatalError(kStalledMessage);
}

void Terminal::set_continue_hook(std::function<void()> hook) { continue_hook_ = std::move(hook); }

void Terminal::set_keyed_query(std::function<bool()> keyed) { keyed_ = std::move(keyed); }

void Terminal::take_over_again() {
  State& s = *state_;
  s.continued_seen = continued_count();
  s.probe.forget_request(Clock::now());
  tcsetattr(input_fd_, TCSANOW, &s.raw);
  reset_prog_mode();
  watched(*s.watch, false, [&s] {
    std::fputs(kBracketedPasteOn, s.tty.out);  // the shell may have turned it off
    std::fflush(s.tty.out);
  });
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
  if (!quiet) feed_typed_bytes(input_fd_, s.decoder, deliver);
  // Judged only here, where the answers that came have been read; the
  // transmitter's state is asked only while an answer is awaited.
  if (s.probe.request_out() && s.probe.ever_answered()) {
    const Clock::time_point looked = Clock::now();
    s.probe.update(keyed_ && keyed_(), s.decoder.status_reports(), looked);
    s.watch->quiet_since(s.probe.quiet_since());
    if (s.probe.stalled(looked)) {
      s.watch->stalled_while_keyed();
      throw FatalError(kStalledMessage);
    }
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
  for (std::optional<Clock::time_point> due :
       {state_->decoder.deadline(), state_->probe.next_look()}) {
    if (due && (!until || *due < *until)) until = due;
  }
  std::vector<int> fds{input_fd_, termination_fd(), state_->resize_wake.fd()};
  fds.insert(fds.end(), what.fds.begin(), what.fds.end());
  // Only a quiet deadline tells that no input came.
  const int ready = wait_for_readable(fds, until);
  if (ready == 2) state_->resize_wake.clear();
  if (ready < 0 && termination_signal() == 0) state_->input_quiet_at = Clock::now();
}

void Terminal::note_input_quiet() {
  if (started()) state_->input_quiet_at = Clock::now();
}

bool Terminal::holding_keys() const { return started() && state_->too_small; }

std::function<void()> Terminal::before_wait_hook() {
  return [this] {
    flush();
    throw_if_terminated();
  };
}

}  // namespace hell
