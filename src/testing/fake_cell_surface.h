// A surface of cells in memory for the live view's tests: what each cell
// shows, and how many cells and lines were put since the counts were reset.
#ifndef HELL_TESTING_FAKE_CELL_SURFACE_H_
#define HELL_TESTING_FAKE_CELL_SURFACE_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "rx/cell_surface.h"

namespace hell::testing {

// Keeps the last pixels and text put on it, so that a test can read them back and see how much was
// redrawn. Pixels and text live in separate stores, so neither overwrites the other. Resetting the
// counts leaves the contents alone.
class FakeCellSurface : public rx::CellSurface {
 public:
  FakeCellSurface(int width, int height)
      : width_(width),
        height_(height),
        cells_(static_cast<std::size_t>(width * height)),
        lines_(static_cast<std::size_t>(height)) {}

  int height() const override { return height_; }
  int width() const override { return width_; }
  void put_pixels(int row, int column, const uint8_t* top, const uint8_t* bottom, int n) override {
    for (int i = 0; i < n; ++i) {
      // Cells beyond the surface are dropped and not counted: 4 cells put at column 78 of an 80
      // wide surface store 2 and add 2.
      if (row < 0 || row >= height_ || column + i < 0 || column + i >= width_) continue;
      cells_[static_cast<std::size_t>(row * width_ + column + i)] = {top[i], bottom[i]};
      ++cells_put;
    }
  }
  // One text per row: the column is ignored and a second put replaces the first. The row must lie
  // on the surface.
  void put_text(int row, int, std::string_view text, bool) override {
    lines_[static_cast<std::size_t>(row)] = std::string(text);
    ++texts_put;
  }
  void clear_to_end(int, int) override {}
  void present() override { ++presents; }

  std::pair<uint8_t, uint8_t> cell(int row, int column) const {
    return cells_[static_cast<std::size_t>(row * width_ + column)];
  }
  const std::string& line(int row) const { return lines_[static_cast<std::size_t>(row)]; }
  void reset_counts() { cells_put = texts_put = presents = 0; }

  long long cells_put = 0;
  long long texts_put = 0;
  long long presents = 0;

 private:
  int width_, height_;
  std::vector<std::pair<uint8_t, uint8_t>> cells_;
  std::vector<std::string> lines_;
};

}  // namespace hell::testing

#endif  // HELL_TESTING_FAKE_CELL_SURFACE_H_
