/*
 * Gathers marks row by row and draws row 1 lowest, at screen row 14.
 */
#include "speaker/pixel_scope.h"

#include "core/screens.h"

namespace hell {

void PixelScope::clear() {
  for (std::string& r : rows_) r.clear();
}

void PixelScope::add(int row, bool printed) {
  std::string& marks = rows_[row - 1];
  // At 40 marks this erases one, leaving 39 for the push to fill.
  if (marks.size() >= kWidth) marks.erase(0, marks.size() - (kWidth - 1));
  marks.push_back(printed ? cp437::kFullBlock : ' ');
}

void PixelScope::show(Screen& screen) const {
  for (int r = 1; r <= kPixelRows; ++r) write_at(screen, 15 - r, kColumn, rows_[r - 1]);
}

}  // namespace hell
