/*
 * Lays out a waterfall picture: header lines on top, frequency scale at the left, time scale below
 * and the plot between them, one pixel per level. compose_picture measures the labels first, since
 * their width fixes the left edge of the plot, then draws and describes the plot's place and
 * scales in the PNG text. Both view flags, for inverted frequency and reversed time, must act
 * alike on the plot, the ticks and that text, or the scales would no longer fit the pixels.
 */
#include "rx/waterfall_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace hell::rx {
namespace {

constexpr uint8_t kPaper = 255;
constexpr uint8_t kInk = 0;
constexpr int kTick = 3;              // pixels
constexpr int kGap = 2;               // pixels between a scale and its labels
constexpr int kMinLabelSpacing = 14;  // pixels between frequency labels
constexpr int kMinTimeLabelSpacing = 60;

// `pattern` must hold exactly one floating-point conversion, as it is handed to snprintf
// unchecked.
std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// The smallest of 1, 2, 5 x 10^k that is at least `least`.
double nice_step(double least) {
  // `least` must be above 0 for the logarithm. For 30 the decade is 10 and the answer 50; for 60
  // none of 10, 20 and 50 is enough, so the factor 10 gives 100.
  const double decade = std::pow(10.0, std::floor(std::log10(least)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * decade >= least) return m * decade;
  }
  return 10 * decade;
}

// Steps below a second need the tenth, as in "0.5s"; otherwise 45 gives "45s" and 75 gives "1:15".
std::string time_label(double seconds, double step) {
  if (step < 1) return format("%.1fs", seconds);
  if (seconds < 60) return format("%.0fs", seconds);
  const long long whole = std::llround(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}

}  // namespace

void ColumnStore::drop_front(long long n) {
  n = std::min(n, columns());
  // Levels lie column after column, rows_ to each, so whole columns are removed and the index of
  // every remaining one falls by n.
  levels_.erase(levels_.begin(), levels_.begin() + n * rows_);
}

int picture_rows(const ViewSettings& view) {
  // Four rows per resolution width: a span of 400 Hz at 40/3 Hz gives 120 rows, within the limits
  // of 48 and 600.
  const double rows = view.span_hz / (view.resolution_hz / 4);
  return static_cast<int>(std::clamp(std::lround(rows), 48L, 600L));
}

void draw_plot(GreyImage& image, int x0, int y0, const ColumnStore& store, long long first,
               long long count, const ViewSettings& view, const LevelMap& map) {
  const int rows = store.rows();
  for (long long i = 0; i < count; ++i) {
    const Level* column = store.column(first + i);
    const int x = x0 + static_cast<int>(view.reverse_time ? count - 1 - i : i);
    for (int r = 0; r < rows; ++r) {
      // Image rows count downwards while level 0 is the lowest frequency, so the normal view turns
      // the order round and the inverted one keeps it.
      const int y = y0 + (view.invert_frequency ? r : rows - 1 - r);
      image.set(x, y, map.grey(column[r]));
    }
  }
}

// `first` only selects columns in the store. The time scale comes from the layout, so
// first_column_seconds must belong to column `first`, and row_hz must not be empty.
GreyImage compose_picture(const ColumnStore& store, long long first, long long count,
                          const ViewSettings& view, const LevelMap& map,
                          const PictureLayout& layout, PngText& text) {
  const int rows = store.rows();
  const double low = layout.row_hz.front();
  const double high = layout.row_hz.back();
  // The row frequencies are centres, so N rows span N - 1 steps; a single row takes 1 to avoid
  // dividing by zero.
  const double hz_per_row = rows > 1 ? (high - low) / (rows - 1) : 1;

  // Frequency labels: whole Hz at a step that keeps them apart.
  const double f_step = nice_step(std::max(kMinLabelSpacing * hz_per_row, 1.0));
  int label_width = 0;
  // Starts at the first multiple of the step inside the band: from 705 Hz at a step of 50 that is
  // 750. The drawing loop below must visit the same values, or a label could be wider than the
  // space kept for it.
  for (double f = std::ceil(low / f_step) * f_step; f <= high; f += f_step) {
    label_width = std::max(label_width, text_width(format("%.0f", f)));
  }
  const int left = label_width + kGap + kTick + 1;
  const int top = static_cast<int>(layout.header.size()) * kTextRows + kGap + 1;
  const int bottom = kTick + kGap + kTextRows;
  int header_width = 0;
  for (const std::string& line : layout.header)
    header_width = std::max(header_width, text_width(line));
  // An empty range still gets a plot one pixel wide.
  const int plot_width = static_cast<int>(std::max(count, 1LL));
  const int width = std::max(left + plot_width + 4, header_width + 4);
  GreyImage image(width, top + rows + bottom, kPaper);

  for (std::size_t i = 0; i < layout.header.size(); ++i) {
    draw_text(image, 2, 1 + static_cast<int>(i) * kTextRows, layout.header[i], kInk);
  }
  draw_plot(image, left, top, store, first, count, view, map);

  auto y_of_row = [&](double r) { return view.invert_frequency ? r : rows - 1 - r; };
  for (double f = std::ceil(low / f_step) * f_step; f <= high; f += f_step) {
    const int y = top + static_cast<int>(std::lround(y_of_row((f - low) / hz_per_row)));
    for (int t = 1; t <= kTick; ++t) image.set(left - t, y, kInk);
    const std::string label = format("%.0f", f);
    draw_text(image, left - kTick - kGap - text_width(label), y - 4, label, kInk);
  }

  // Time labels: seconds of the signal, at a step that keeps them apart.
  const double t_step = nice_step(kMinTimeLabelSpacing * layout.column_seconds);
  const double t_first = layout.first_column_seconds;
  // With no columns this lies before t_first, so the loop draws no time labels.
  const double t_last = t_first + static_cast<double>(count - 1) * layout.column_seconds;
  // The small allowance keeps a label due on the last column when repeated addition has carried t
  // slightly past it.
  for (double t = std::ceil(t_first / t_step) * t_step; t <= t_last + 1e-9; t += t_step) {
    const double i = (t - t_first) / layout.column_seconds;
    const int x = left + static_cast<int>(std::lround(view.reverse_time ? count - 1 - i : i));
    for (int d = 0; d < kTick; ++d) image.set(x, top + rows + d, kInk);
    const std::string label = time_label(t, t_step);
    draw_text(image, x - text_width(label) / 2, top + rows + kTick + kGap, label, kInk);
  }

  // These pairs follow the picture's edges, top then bottom and left then right, so a flag swaps
  // the values. They are the centres of the outermost rows and columns.
  const double top_hz = view.invert_frequency ? low : high;
  const double bottom_hz = view.invert_frequency ? high : low;
  const double left_s = view.reverse_time ? t_last : t_first;
  const double right_s = view.reverse_time ? t_first : t_last;
  char plot[96], frequency[96], time[96];
  std::snprintf(plot, sizeof plot, "%d %d %d %d", left, top, plot_width, rows);
  std::snprintf(frequency, sizeof frequency, "%.6f %.6f", top_hz, bottom_hz);
  std::snprintf(time, sizeof time, "%.6f %.6f", left_s, right_s);
  char resolution[48], range[48];
  std::snprintf(resolution, sizeof resolution, "%.6f", view.resolution_hz);
  std::snprintf(range, sizeof range, "%.3f", map.range_db());
  text = {{"Plot", plot},
          {"Frequency", frequency},
          {"Time", time},
          {"Resolution", resolution},
          {"Range", range}};
  return image;
}

}  // namespace hell::rx
