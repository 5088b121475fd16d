// Where the live view draws: a grid of cells, each two grey pixels one above
// the other, or text. The terminal's canvas (platform/terminal/cell_canvas.h)
// in the program; a recording fake in the tests. One thread.
#ifndef HELL_RX_CELL_SURFACE_H_
#define HELL_RX_CELL_SURFACE_H_

#include <cstdint>
#include <string_view>

namespace hell::rx {

class CellSurface {
 public:
  virtual ~CellSurface() = default;
  // The size in cells.
  virtual int height() const = 0;
  virtual int width() const = 0;
  // Cells `column` .. `column` + n - 1 of `row`: cell i shows top[i] over
  // bottom[i], 0 black .. 255 white.
  virtual void put_pixels(int row, int column, const uint8_t* top, const uint8_t* bottom,
                          int n) = 0;
  // Text at `row`, `column`; `emphasis` in reverse video.
  virtual void put_text(int row, int column, std::string_view text, bool emphasis) = 0;
  // Blanks the rest of `row` from `column` on.
  virtual void clear_to_end(int row, int column) = 0;
  // Sends what was put since the last call.
  virtual void present() = 0;
};

}  // namespace hell::rx

#endif  // HELL_RX_CELL_SURFACE_H_
