/*
 * Keeps a cell surface in step with the live waterfall while redrawing as little as possible.
 * draw() either asks for a larger window or draws the missing columns and then the two text lines,
 * presenting once at the end if anything was drawn. The drawn_ members record what the surface
 * holds; a new generation, or a return from the size request, resets them together so that the
 * plot is built again from blank.
 */
#include "rx/waterfall_view.h"

#include <algorithm>

namespace hell::rx {

void WaterfallView::draw_column(const LiveWaterfall& fall, long long c) {
  const int rows = fall.pixel_rows();
  greys_.resize(static_cast<std::size_t>(rows));
  fall.greys(c, greys_.data());
  const int x = fall.x_of(c);
  // Each cell shows two pixel rows, upper and lower; with an odd number of rows the last is left
  // out.
  for (int cell = 0; 2 * cell + 1 < rows; ++cell) {
    surface_.put_pixels(cell, x, &greys_[static_cast<std::size_t>(2 * cell)],
                        &greys_[static_cast<std::size_t>(2 * cell + 1)], 1);
  }
}

void WaterfallView::draw_head(const LiveWaterfall& fall) {
  const uint8_t black = 0;
  for (int cell = 0; 2 * cell + 1 < fall.pixel_rows(); ++cell) {
    surface_.put_pixels(cell, fall.head_x(), &black, &black, 1);
  }
}

void WaterfallView::draw_blank_columns(const LiveWaterfall& fall) {
  const auto columns = static_cast<std::size_t>(fall.columns());
  top_.assign(columns, 0);
  bottom_.assign(columns, 0);
  for (int cell = 0; 2 * cell + 1 < fall.pixel_rows(); ++cell) {
    surface_.put_pixels(cell, 0, top_.data(), bottom_.data(), fall.columns());
  }
}

bool WaterfallView::draw_too_small(const LiveWaterfall& fall, int width, int height) {
  // Compares generations, not sizes, so a resize needs invalidate() for the numbers in the message
  // to be renewed.
  if (too_small_ && drawn_generation_ == fall.generation()) return false;
  for (int r = 0; r < height; ++r) surface_.clear_to_end(r, 0);
  surface_.put_text(0, 0,
                    "Please make this window at least 80 x 24 (it is " + std::to_string(width) +
                        " x " + std::to_string(height) + ")",
                    false);
  surface_.present();
  too_small_ = true;
  drawn_generation_ = fall.generation();
  return true;
}

bool WaterfallView::draw_columns(const LiveWaterfall& fall) {
  bool drawn = false;
  if (too_small_ || drawn_generation_ != fall.generation()) {
    too_small_ = false;
    drawn_generation_ = fall.generation();
    draw_blank_columns(fall);
    // Starting from the first column shown makes the loop below draw the whole plot; clearing the
    // remembered texts likewise has the lines of text put again.
    drawn_end_ = fall.first_shown();
    drawn_status_.clear();
    drawn_help_.clear();
    drawn = true;
  }
  // Must be worked out before drawn_end_ is moved on below.
  const bool new_columns = drawn_end_ != fall.end_shown();
  // Columns that came and scrolled off between two frames are skipped: drawn up to 100 with 150 ..
  // 229 shown, drawing starts at 150.
  for (long long c = std::max(drawn_end_, fall.first_shown()); c < fall.end_shown(); ++c) {
    draw_column(fall, c);
    drawn = true;
  }
  drawn_end_ = fall.end_shown();
  // Comes after the columns, so that none of them covers the head.
  if (new_columns && fall.head_x() >= 0) draw_head(fall);
  return drawn;
}

bool WaterfallView::draw_text_row(int row, const std::string& text, bool reverse,
                                  std::string& drawn) {
  if (text == drawn) return false;
  surface_.put_text(row, 0, text, reverse);
  // Wipes the tail of a longer text shown before.
  surface_.clear_to_end(row, static_cast<int>(text.size()));
  drawn = text;
  return true;
}

bool WaterfallView::draw(const LiveWaterfall& fall, const std::string& status,
                         const std::string& help) {
  const int width = surface_.width();
  const int height = surface_.height();
  if (width < kLeastColumns || height < kLeastRows) return draw_too_small(fall, width, height);
  bool drawn = draw_columns(fall);
  // The call stands left of `||` so that it runs even when something was drawn already; the other
  // way round the line would be skipped.
  drawn = draw_text_row(height - 2, status, true, drawn_status_) || drawn;
  drawn = draw_text_row(height - 1, help, false, drawn_help_) || drawn;
  if (drawn) surface_.present();
  return drawn;
}

}  // namespace hell::rx
