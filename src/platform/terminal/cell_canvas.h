// A terminal of any size as a canvas of grey pixels, two to a cell (the
// Unicode upper-half block, its foreground the top pixel and its background
// the bottom one), with lines of text; and the keys typed on it.
//
// Greys go out as 24-bit colour where the terminal has it, else as the grey
// ramp of 256 colours, else (no colours) as a few shades of block characters
// of the two pixels' mean. start() takes the terminal over (raw mode, no
// echo, cursor hidden); restore() puts back the modes it found, idempotent,
// and must run on every way out. One canvas at a time per process, one
// thread; it catches SIGWINCH from start() to restore().
#ifndef HELL_PLATFORM_TERMINAL_CELL_CANVAS_H_
#define HELL_PLATFORM_TERMINAL_CELL_CANVAS_H_

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/key_input.h"

namespace hell {

class CellCanvas {
 public:
  enum class Greys { kTrueColour, kPalette256, kBlocks };

  // Keys are read from `input_fd`, the canvas drawn on `output_fd`; both the
  // same terminal, outliving the canvas. Without `colours` (the user set
  // NO_COLOR) greys are shades of block characters whatever the terminal has.
  explicit CellCanvas(int input_fd = 0, int output_fd = 1, bool colours = true);
  ~CellCanvas();
  CellCanvas(const CellCanvas&) = delete;
  CellCanvas& operator=(const CellCanvas&) = delete;

  // Throws FatalError when input or output is not a terminal or curses does
  // not know its type.
  void start();
  void restore();
  bool started() const;

  // The terminal's size in cells now (0 before start()).
  int height() const;
  int width() const;
  Greys greys() const;
  // Whether the size changed since the last call (true after start()).
  bool take_resize();

  // Cells `column` .. `column` + n - 1 of `row` (both from 0): cell i shows
  // top[i] over bottom[i], 0 black .. 255 white. Cells off the terminal are
  // dropped.
  void put_pixels(int row, int column, const uint8_t* top, const uint8_t* bottom, int n);
  // UTF-8 text at `row`, `column`, cut at the right edge; `emphasis` shows
  // it in reverse video.
  void put_text(int row, int column, std::string_view text, bool emphasis = false);
  // Blanks the rest of `row` from `column` on.
  void clear_to_end(int row, int column);
  // Sends what was put since the last call to the terminal.
  void present();

  // Hands the keys typed (core/key.h) to `deliver`; never waits. Throws
  // Terminated once a termination signal has arrived, FatalError when the
  // terminal has gone.
  void pump(const KeyInput::Deliver& deliver);
  // Sleeps until input or a signal arrives, or `max_ms` milliseconds pass.
  void wait(int max_ms);

 private:
  struct State;
  int input_fd_;
  int output_fd_;
  bool colours_;
  std::unique_ptr<State> state_;
};

}  // namespace hell

#endif  // HELL_PLATFORM_TERMINAL_CELL_CANVAS_H_
