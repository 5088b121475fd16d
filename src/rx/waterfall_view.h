// Draws the live waterfall on a surface of cells: the plot (two pixel rows a
// cell) above a status line and a help line, and only what changed since
// the last frame: the new columns and the lines whose text changed; the whole
// plot only when the state's generation moved on (a new setting or mapping,
// a pause or a scroll, a new size). One thread.
#ifndef HELL_RX_WATERFALL_VIEW_H_
#define HELL_RX_WATERFALL_VIEW_H_

#include <cstdint>
#include <string>
#include <vector>

#include "rx/cell_surface.h"
#include "rx/live_waterfall.h"

namespace hell::rx {

// The smallest surface the view is drawn in.
inline constexpr int kLeastColumns = 80;
inline constexpr int kLeastRows = 24;

class WaterfallView {
 public:
  explicit WaterfallView(CellSurface& surface) : surface_(surface) {}

  // The plot's size in columns and pixel rows for the surface as it is now.
  int plot_columns() const { return surface_.width(); }
  int plot_pixel_rows() const { return 2 * std::max(surface_.height() - 2, 1); }

  // Brings the surface up to date with `fall` and the two lines; presents
  // only when something was drawn. Returns whether it was.
  bool draw(const LiveWaterfall& fall, const std::string& status, const std::string& help);
  // Everything is drawn afresh at the next draw (after a resize).
  void invalidate() { drawn_generation_ = -1; }

 private:
  void draw_column(const LiveWaterfall& fall, long long c);
  void draw_blank_columns(const LiveWaterfall& fall);
  void draw_head(const LiveWaterfall& fall);
  // The request for a larger window; false when it is shown already.
  bool draw_too_small(const LiveWaterfall& fall, int width, int height);
  // The columns not yet drawn (all of them after a change of the view).
  bool draw_columns(const LiveWaterfall& fall);
  // The text on `row` when it is not `drawn` already.
  bool draw_text_row(int row, const std::string& text, bool reverse, std::string& drawn);

  CellSurface& surface_;
  long long drawn_generation_ = -1;
  long long drawn_end_ = 0;  // the columns before it are on the surface
  std::string drawn_status_, drawn_help_;
  bool too_small_ = false;
  std::vector<uint8_t> greys_, top_, bottom_;
};

}  // namespace hell::rx

#endif  // HELL_RX_WATERFALL_VIEW_H_
