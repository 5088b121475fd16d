/*
 * Lays stored level columns out as a grey picture with frequency and time scales, header lines and
 * the text chunks that let a program read it back. compose_picture measures the parts, draws
 * header and strip, and builds the chunks from the same left and top, so the chunks name the
 * pixels drawn. draw_strip can also be called by itself for pictures of several strips. The scales
 * rely on the layout: row_hz must not be empty and should have one entry per row of the store, and
 * column_seconds must be above 0.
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

// `pattern` must hold exactly one floating-point conversion; text beyond 63 characters is cut.
std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// The smallest of 1, 2, 5 x 10^k that is at least `least`.
double nice_step(double least) {
  // `least` must be above 0 for the logarithm. For 14 the decade is 10 and the answer 20; for 70
  // the decade is 10 too, and only the last factor reaches, giving 100.
  const double decade = std::pow(10.0, std::floor(std::log10(least)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * decade >= least) return m * decade;
  }
  // Catches the case that rounding in log10 or pow leaves ten decades a hair below `least`.
  return 10 * decade;
}

std::string time_label(double seconds, double step) {
  if (step < 1) return format("%.1fs", seconds);
  if (seconds < 60) return format("%.0fs", seconds);
  // Rounded to whole seconds before it is split, so the seconds part never reads 60: 125 s becomes
  // 2:05.
  const long long whole = std::llround(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}

}  // namespace

void ColumnStore::drop_front(long long n) {
  // Asking for more than is held empties the store. The columns left are renumbered: what was
  // column n is column 0 afterwards, so indices kept by a caller must move down by as much.
  n = std::min(n, columns());
  levels_.erase(levels_.begin(), levels_.begin() + n * rows_);
}

int picture_rows(const ViewSettings& view) {
  // Four rows per resolution step. The default view, 2000 Hz at 5 Hz, would come to 1600 rows and
  // is held to 600.
  const double rows = view.span_hz / (view.resolution_hz / 4);
  return static_cast<int>(std::clamp(std::lround(rows), 48L, 600L));
}

// The range first .. first + count must lie within the store, as column() does not check it.
void draw_plot(GreyImage& image, int x0, int y0, const ColumnStore& store, long long first,
               long long count, const ViewSettings& view, const LevelMap& map, long long width) {
  const int rows = store.rows();
  // Also turns the default of -1 into a plot just as wide as its columns.
  if (width < count) width = count;
  for (long long i = 0; i < count; ++i) {
    const Level* column = store.column(first + i);
    // Reversed, the first column goes to the right edge of the full width, not of the count: 40
    // columns in a width of 100 fill x 99 down to 60 and leave the left part alone.
    const int x = x0 + static_cast<int>(view.reverse_time ? width - 1 - i : i);
    for (int r = 0; r < rows; ++r) {
      // Levels are stored lowest frequency first while y grows downwards, hence the flip in the
      // usual orientation.
      const int y = y0 + (view.invert_frequency ? r : rows - 1 - r);
      image.set(x, y, map.grey(column[r]));
    }
  }
}

namespace {

struct FrequencyScale {
  double low, high, hz_per_row, step;
};

FrequencyScale frequency_scale(const PictureLayout& layout) {
  const auto rows = static_cast<int>(layout.row_hz.size());
  FrequencyScale f{layout.row_hz.front(), layout.row_hz.back(), 1, 1};
  // Rows are given by their centres, so n rows span n - 1 gaps; a single row has none and takes 1
  // to avoid dividing by zero. From 1400 to 1600 Hz in 201 rows it is 1 Hz per row, and labels 14
  // pixels apart need a step of 20 Hz.
  f.hz_per_row = rows > 1 ? (f.high - f.low) / (rows - 1) : 1;
  // Whole Hz at a step that keeps the labels apart.
  f.step = nice_step(std::max(kMinLabelSpacing * f.hz_per_row, 1.0));
  return f;
}

}  // namespace

int scale_width(const PictureLayout& layout) {
  const FrequencyScale f = frequency_scale(layout);
  int label_width = 0;
  // Walks the same labels as draw_strip, starting at the first multiple of the step inside the
  // band: 1420 for a low edge of 1405 and a step of 20. The two loops must stay alike, or a label
  // may not fit the width measured here.
  for (double hz = std::ceil(f.low / f.step) * f.step; hz <= f.high; hz += f.step) {
    label_width = std::max(label_width, text_width(format("%.0f", hz)));
  }
  // The last pixel is a margin: the widest label starts at x = 1.
  return label_width + kGap + kTick + 1;
}

int header_height(const PictureLayout& layout) {
  // Matches draw_header, whose first line starts at y = 1; kGap then parts the last line from the
  // plot.
  return static_cast<int>(layout.header.size()) * kTextRows + kGap + 1;
}

int strip_height(int rows) { return rows + kTick + kGap + kTextRows + kGap; }

int picture_width(const PictureLayout& layout, long long plot_columns) {
  int header_width = 0;
  for (const std::string& line : layout.header)
    header_width = std::max(header_width, text_width(line));
  const int plot_width = static_cast<int>(std::max(plot_columns, 1LL));
  // The header text starts at x = 2, so its 4 extra pixels leave 2 on either side.
  return std::max(scale_width(layout) + plot_width + 4, header_width + 4);
}

void draw_header(GreyImage& image, const PictureLayout& layout) {
  for (std::size_t i = 0; i < layout.header.size(); ++i) {
    draw_text(image, 2, 1 + static_cast<int>(i) * kTextRows, layout.header[i], kInk);
  }
}

void draw_strip(GreyImage& image, int left, int top, const ColumnStore& store, long long first,
                long long count, long long width, const ViewSettings& view, const LevelMap& map,
                const PictureLayout& layout) {
  const int rows = store.rows();
  width = std::max(width, 1LL);
  for (int y = top; y < top + rows; ++y) {
    // The whole plot is blackened first, because draw_plot touches only the columns it has; a
    // strip not yet full stays black in the rest.
    for (long long x = 0; x < width; ++x) image.set(left + static_cast<int>(x), y, kInk);
  }
  draw_plot(image, left, top, store, first, count, view, map, width);

  const FrequencyScale f = frequency_scale(layout);
  auto y_of_row = [&](double r) { return view.invert_frequency ? r : rows - 1 - r; };
  for (double hz = std::ceil(f.low / f.step) * f.step; hz <= f.high; hz += f.step) {
    // Takes a fractional row and rounds only at the end, so a tick lies on the pixel row nearest
    // its frequency.
    const int y = top + static_cast<int>(std::lround(y_of_row((hz - f.low) / f.hz_per_row)));
    for (int t = 1; t <= kTick; ++t) image.set(left - t, y, kInk);
    const std::string label = format("%.0f", hz);
    draw_text(image, left - kTick - kGap - text_width(label), y - 4, label, kInk);
  }

  // Time labels: seconds of the signal, at a step that keeps them apart.
  const double t_step = nice_step(kMinTimeLabelSpacing * layout.column_seconds);
  const double t_first = layout.first_column_seconds;
  // Reckoned from the width, not the count, so the time scale runs on under the black part of a
  // strip.
  const double t_last = t_first + static_cast<double>(width - 1) * layout.column_seconds;
  // The small allowance keeps a label that falls on the last column when the repeated adding has
  // drifted just past it. With columns of 0.05 s the step is 5 s; a strip starting at 12.3 s gets
  // its first label, 15 s, at column 54.
  for (double t = std::ceil(t_first / t_step) * t_step; t <= t_last + 1e-9; t += t_step) {
    const double i = (t - t_first) / layout.column_seconds;
    const int x = left + static_cast<int>(std::lround(view.reverse_time ? width - 1 - i : i));
    for (int d = 0; d < kTick; ++d) image.set(x, top + rows + d, kInk);
    const std::string label = time_label(t, t_step);
    draw_text(image, x - text_width(label) / 2, top + rows + kTick + kGap, label, kInk);
  }
}

PngText plot_chunks(int left, int top, long long width, int rows, const ViewSettings& view,
                    const LevelMap& map, const PictureLayout& layout) {
  const double low = layout.row_hz.front();
  const double high = layout.row_hz.back();
  const double t_first = layout.first_column_seconds;
  const double t_last =
      t_first + static_cast<double>(std::max(width, 1LL) - 1) * layout.column_seconds;
  // Swapped here according to the view's flags, so a reader of the chunks needs to know nothing of
  // the orientation.
  const double top_hz = view.invert_frequency ? low : high;
  const double bottom_hz = view.invert_frequency ? high : low;
  const double left_s = view.reverse_time ? t_last : t_first;
  const double right_s = view.reverse_time ? t_first : t_last;
  char plot[96], frequency[96], time[96];
  // The width is at least 1, as in draw_strip and picture_width, so the chunk agrees with the plot
  // even without columns.
  std::snprintf(plot, sizeof plot, "%d %d %lld %d", left, top, std::max(width, 1LL), rows);
  std::snprintf(frequency, sizeof frequency, "%.6f %.6f", top_hz, bottom_hz);
  std::snprintf(time, sizeof time, "%.6f %.6f", left_s, right_s);
  char resolution[48], range[48];
  std::snprintf(resolution, sizeof resolution, "%.6f", view.resolution_hz);
  // Taken from the map and not from the view, as it is the map that turned the levels into grey.
  std::snprintf(range, sizeof range, "%.3f", map.range_db());
  return {{"Plot", plot},
          {"Frequency", frequency},
          {"Time", time},
          {"Resolution", resolution},
          {"Range", range}};
}

GreyImage compose_picture(const ColumnStore& store, long long first, long long count,
                          const ViewSettings& view, const LevelMap& map,
                          const PictureLayout& layout, PngText& text) {
  const int rows = store.rows();
  const int left = scale_width(layout);
  const int top = header_height(layout);
  GreyImage image(picture_width(layout, count), top + strip_height(rows), kPaper);
  draw_header(image, layout);
  // The count serves as the width too, so a picture of one strip has no black remainder.
  draw_strip(image, left, top, store, first, count, count, view, map, layout);
  // Replaces whatever `text` held; a caller adds chunks of its own afterwards.
  text = plot_chunks(left, top, count, rows, view, map, layout);
  return image;
}

}  // namespace hell::rx
