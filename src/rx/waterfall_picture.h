// A stretch of waterfall columns laid out as a picture: the plot in the
// view's orientation, a frequency scale on the left, a time scale below and
// header lines above.
//
// The picture carries text chunks that say where its plot lies and what it
// shows, so that a program can read it back:
//   "Plot"      "X Y WIDTH HEIGHT"  the plot's pixels within the picture
//   "Frequency" "TOP BOTTOM"        Hz at the centres of its top and bottom rows
//   "Time"      "LEFT RIGHT"        seconds of the signal at the centres of its
//                                   leftmost and rightmost columns
//   "Resolution" "HZ"               the FFT's bin width (window 1 / HZ s)
//   "Range"     "DB"                dB from black to white
//   "Strips"    "COUNT PITCH COLUMNS FILLED"  the picture holds COUNT plots
//                                   one below the other, PITCH pixels apart,
//                                   each of COLUMNS columns; the columns go
//                                   on from the end of one strip to the start
//                                   of the next, FILLED of them in all with
//                                   the signal (the rest black)
//   "Deslant"   "rows" or "mean D1 .. D7"  how the lean was undone (see
//                                   rx/deslant.h): each row moved to the
//                                   start of its column, or row r moved back
//                                   by Dr seconds; absent when not undone
//   "Offset"    "HZ"                the signal was found this far off its
//                                   preset's tones
#ifndef HELL_RX_WATERFALL_PICTURE_H_
#define HELL_RX_WATERFALL_PICTURE_H_

#include <string>
#include <vector>

#include "rx/column_maker.h"
#include "rx/grey_image.h"
#include "rx/level_map.h"
#include "rx/png_writer.h"
#include "rx/view_settings.h"

namespace hell::rx {

// Columns in the order they came, each of `rows` levels, lowest row first.
class ColumnStore {
 public:
  explicit ColumnStore(int rows) : rows_(rows) {}
  int rows() const { return rows_; }
  long long columns() const { return static_cast<long long>(levels_.size()) / rows_; }
  void add(const std::vector<Level>& column) {
    levels_.insert(levels_.end(), column.begin(), column.end());
  }
  const Level* column(long long i) const { return levels_.data() + i * rows_; }
  void clear() { levels_.clear(); }
  // Drops the oldest `n` columns.
  void drop_front(long long n);

 private:
  int rows_;
  std::vector<Level> levels_;
};

struct PictureLayout {
  std::vector<double> row_hz;   // centre of each pixel row, lowest first
  double first_column_seconds;  // signal time at the centre of column `first`
  double column_seconds;
  std::vector<std::string> header;  // lines above the plot
};

// The plot pixels alone: columns first .. first + count of `store`, in a plot
// `width` columns wide (at least count; the rest stays as it is).
void draw_plot(GreyImage& image, int x0, int y0, const ColumnStore& store, long long first,
               long long count, const ViewSettings& view, const LevelMap& map,
               long long width = -1);

// The parts of a picture, for one drawn strip by strip: the width of the
// frequency scale left of the plot, the height of the header, and of a strip
// (its plot of `rows` and the time scale below).
int scale_width(const PictureLayout& layout);
int header_height(const PictureLayout& layout);
int strip_height(int rows);
int picture_width(const PictureLayout& layout, long long plot_columns);
void draw_header(GreyImage& image, const PictureLayout& layout);
// A strip whose plot's top-left corner is at `left`, `top`: `width` columns
// wide, black, then columns first .. first + count of `store` in it, and its
// scales; layout.first_column_seconds is the time of column `first`.
void draw_strip(GreyImage& image, int left, int top, const ColumnStore& store, long long first,
                long long count, long long width, const ViewSettings& view, const LevelMap& map,
                const PictureLayout& layout);
// The chunks above (but Strips, Deslant and Offset) for a plot at `left`,
// `top` of `width` columns whose first column lies at
// layout.first_column_seconds.
PngText plot_chunks(int left, int top, long long width, int rows, const ViewSettings& view,
                    const LevelMap& map, const PictureLayout& layout);

// The whole picture of columns first .. first + count; `text` receives the
// chunks described above.
GreyImage compose_picture(const ColumnStore& store, long long first, long long count,
                          const ViewSettings& view, const LevelMap& map,
                          const PictureLayout& layout, PngText& text);

// Pixel rows for a picture of `view`: 4 per bin (12 per row spacing of a
// preset's signal), 48 to 600.
int picture_rows(const ViewSettings& view);

}  // namespace hell::rx

#endif  // HELL_RX_WATERFALL_PICTURE_H_
