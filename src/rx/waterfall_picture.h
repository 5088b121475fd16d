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

// The plot pixels alone: columns first .. first + count of `store`.
void draw_plot(GreyImage& image, int x0, int y0, const ColumnStore& store, long long first,
               long long count, const ViewSettings& view, const LevelMap& map);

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
