// The pixel scope of hellspk: one string of marks per pixel row holding the
// last 40 columns sent, the newest last; a full block for a printed pixel, a
// space for a blank or gap pixel.
#ifndef HELL_SPEAKER_PIXEL_SCOPE_H_
#define HELL_SPEAKER_PIXEL_SCOPE_H_

#include <array>
#include <string>

#include "core/glyph_table.h"
#include "core/screen.h"

namespace hell {

class PixelScope {
 public:
  static constexpr std::size_t kWidth = 40;
  static constexpr int kColumn = 40;  // screen column of the oldest mark

  void clear();
  // Appends the mark of one pixel of `row` (1..7), dropping the oldest mark
  // once the row holds kWidth.
  void add(int row, bool printed);
  const std::string& row(int row) const { return rows_[row - 1]; }
  // Writes row r at screen row 15 - r from kColumn, clearing nothing around it.
  void show(Screen& screen) const;

 private:
  std::array<std::string, kPixelRows> rows_;
};

}  // namespace hell

#endif  // HELL_SPEAKER_PIXEL_SCOPE_H_
