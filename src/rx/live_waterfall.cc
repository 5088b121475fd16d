/*
 * Turns input samples into stored columns of levels, and those into a grey plot, a status line and
 * a picture. take() resamples into a bounded history and feeds the same samples to the column
 * maker, whose columns reach the store through add_column(). A new plot size or a setting that
 * alters the analysis makes rebuild() replace maker and store and replay the history; the other
 * settings take effect when frame() maps the stored levels. frame() also settles the black level
 * that status(), picture() and the black level keys read, so these reflect its last call.
 */
#include "rx/live_waterfall.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/key.h"

namespace hell::rx {
namespace {

constexpr double kStep = 1.25;  // the factor of one key press
constexpr double kBlackStepDb = 1;
constexpr double kRangeStepDb = 2;
constexpr double kSlantStepPpm = 10;
constexpr double kClipLevel = 0.999;  // of full scale
constexpr double kClipShownSeconds = 2;

// The pattern must hold exactly one conversion, for a double. Results longer than 63 characters
// are cut.
std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

}  // namespace

LiveWaterfall::LiveWaterfall(const ViewSettings& view, int input_rate)
    : view_(view), input_rate_(input_rate), resampler_(input_rate, kWorkingRate) {
  rebuild();
}

void LiveWaterfall::set_size(int columns, int pixel_rows) {
  columns_ = std::max(columns, 1);
  pixel_rows_ = std::max(pixel_rows, 2);
  rebuild();
}

// While paused, scroll_ grows with each arriving column, so the distance to the newest grows and
// the same columns stay on show. The store is trimmed from its oldest end: at 20 columns per
// second it keeps 6000 columns plus one plot width.
void LiveWaterfall::add_column(const std::vector<Level>& column) {
  store_->add(column);
  if (paused_) ++scroll_;
  const auto cap = static_cast<long long>(kHistorySeconds * view_.columns_per_second);
  if (store_->columns() > cap + columns_) store_->drop_front(store_->columns() - cap - columns_);
}

void LiveWaterfall::rebuild() {
  // Clamping comes first because key() may have stepped a setting past its limits, and the maker
  // is built from the result.
  view_.clamp();
  maker_ = std::make_unique<ColumnMaker>(view_, pixel_rows_);
  store_ = std::make_unique<ColumnStore>(pixel_rows_);
  // Enough of the signal for what is on show, three screens back and where
  // the view is scrolled to.
  const double wanted =
      (static_cast<double>(3 * columns_ + scroll_) + 1) * maker_->column_seconds();
  // For 80 columns of 0.05 s and no scroll, 241 columns or 12.05 s are wanted. A shorter history
  // is replayed whole.
  const auto samples =
      std::min<std::size_t>(history_.size(), static_cast<std::size_t>(wanted * kWorkingRate));
  const bool was_paused = paused_;
  paused_ = false;  // the columns of the past are not new arrivals
  maker_->feed(std::span<const float>(history_.data() + history_.size() - samples, samples),
               [&](const std::vector<Level>& c) { add_column(c); });
  paused_ = was_paused;
  // The replay can yield fewer columns than the scroll asked for. Pulling scroll_ back keeps the
  // plot full, or puts it at the newest column when the store holds less than one plot.
  scroll_ = std::min(scroll_, std::max(0LL, store_->columns() - columns_));
}

void LiveWaterfall::take(std::span<const float> samples) {
  // Peak and clipping are measured before resampling, because the filter would alter the sample
  // values.
  for (float x : samples) {
    peak_ = std::max(peak_, static_cast<double>(std::fabs(x)));
    if (std::fabs(x) >= kClipLevel) clip_age_ = 0;
  }
  const double seconds = static_cast<double>(samples.size()) / input_rate_;
  // The half-second timer runs on regardless of new peaks; while the signal lasts, later blocks
  // raise the halved peak again.
  peak_age_ += seconds;
  clip_age_ += seconds;
  if (peak_age_ > 0.5) {
    peak_age_ = 0;
    peak_ *= 0.5;  // falls 6 dB every half second once the signal drops
  }
  scratch_.clear();
  resampler_.process(samples, scratch_);
  history_.insert(history_.end(), scratch_.begin(), scratch_.end());
  const auto cap = static_cast<std::size_t>(kHistorySeconds * kWorkingRate);
  // Erasing at the front moves the 300 s that remain, so it waits until 10 s have piled up instead
  // of running on each call.
  if (history_.size() > cap + kWorkingRate * 10) {
    history_.erase(history_.begin(), history_.end() - static_cast<std::ptrdiff_t>(cap));
  }
  maker_->feed(scratch_, [&](const std::vector<Level>& c) { add_column(c); });
}

KeyAction LiveWaterfall::key(const std::string& k) {
  bool redraw = false;
  if (is_extended(k)) {
    switch (scan_code_of(k)) {
      case scan::kLeft:
        view_.centre_hz -= view_.span_hz / 10;
        redraw = true;
        break;
      case scan::kRight:
        view_.centre_hz += view_.span_hz / 10;
        redraw = true;
        break;
      case scan::kUp:
        view_.span_hz *= kStep;
        redraw = true;
        break;
      case scan::kDown:
        view_.span_hz /= kStep;
        redraw = true;
        break;
      case scan::kPageUp:
        // Moves back half a plot, but no further than the oldest full plot in the store. With 80
        // columns on show, 240 stored and a scroll of 120, this gives 160. That reaches the oldest
        // column, so the scroll becomes 200 and rebuild() replays up to 441 columns, then limits
        // the scroll to what the history could fill.
        scroll_ = std::min(scroll_ + columns_ / 2, std::max(0LL, store_->columns() - columns_));
        if (scroll_ + columns_ >= store_->columns()) {
          scroll_ += columns_ / 2;  // further back than the columns kept: redraw from the signal
          redraw = true;
        }
        break;
      case scan::kPageDown:
        scroll_ = std::max(0LL, scroll_ - columns_ / 2);
        break;
      default:
        return KeyAction::kNone;
    }
    // No clamp is needed here: rebuild() does it, and without a redraw only scroll_ has changed.
    if (redraw) rebuild();
    return KeyAction::kChanged;
  }
  // This also rejects an empty string before k[0] is read.
  if (k.size() != 1) return KeyAction::kNone;
  switch (k[0]) {
    case '+':
    case '=':
      view_.columns_per_second *= kStep;
      redraw = true;
      break;
    case '-':
      view_.columns_per_second /= kStep;
      redraw = true;
      break;
    case '[':
      view_.resolution_hz /= kStep;
      redraw = true;
      break;
    case ']':
      view_.resolution_hz *= kStep;
      redraw = true;
      break;
    case 'b':
      // Starts from the level last drawn, not from the stored setting, so leaving automatic mode
      // moves the black level by one step instead of making it jump.
      view_.black_db = black_db_ - kBlackStepDb;
      view_.auto_black = false;
      break;
    case 'B':
      view_.black_db = black_db_ + kBlackStepDb;
      view_.auto_black = false;
      break;
    case 'c':
      view_.range_db -= kRangeStepDb;
      break;
    case 'C':
      view_.range_db += kRangeStepDb;
      break;
    case 'a':
      view_.auto_black = !view_.auto_black;
      // Carries over the level last drawn, so switching automatic off freezes the picture's
      // current black.
      view_.black_db = black_db_;
      break;
    case 'p':
      view_.slant_ppm -= kSlantStepPpm;
      redraw = true;
      break;
    case 'P':
      view_.slant_ppm += kSlantStepPpm;
      redraw = true;
      break;
    case 'i':
      view_.invert_frequency = !view_.invert_frequency;
      break;
    case 'r':
      view_.reverse_time = !view_.reverse_time;
      break;
    case ' ':
      paused_ = !paused_;
      // Resuming returns to the newest column, even if the view was scrolled back before the
      // pause.
      if (!paused_) scroll_ = 0;
      break;
    case 's':
    case 'S':
      return KeyAction::kSave;
    case 'q':
    case 'Q':
      return KeyAction::kQuit;
    default:
      return KeyAction::kNone;
  }
  // Black and range changes do not pass through rebuild(), so they need the clamp here.
  view_.clamp();
  if (redraw) rebuild();
  return KeyAction::kChanged;
}

const std::vector<uint8_t>& LiveWaterfall::frame() {
  const long long end = store_->columns() - scroll_;
  const long long first = std::max(0LL, end - columns_);
  // Only the columns on show are counted, so the automatic black level follows the visible part
  // and a held view keeps its greys.
  LevelHistogram histogram;
  for (long long i = first; i < end; ++i) {
    histogram.add(std::span<const Level>(store_->column(i), static_cast<std::size_t>(pixel_rows_)));
  }
  black_db_ = view_.auto_black ? histogram.auto_black_db(view_.range_db) : view_.black_db;
  const LevelMap map(black_db_, view_.range_db);
  // Zero leaves the part of the plot without columns black.
  frame_.assign(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(pixel_rows_), 0);
  const long long shown = end - first;
  for (long long i = 0; i < shown; ++i) {
    // The newest column at the right edge (at the left when reversed).
    const long long x = view_.reverse_time ? shown - 1 - i : columns_ - shown + i;
    // With 40 of 80 columns filled, the newest (i = 39) lands at x = 79, or at x = 0 when
    // reversed.
    const Level* column = store_->column(first + i);
    for (int r = 0; r < pixel_rows_; ++r) {
      // Level row 0 is the lowest frequency and goes to the bottom: of 40 rows, row 10 lands at y
      // = 29.
      const int y = view_.invert_frequency ? r : pixel_rows_ - 1 - r;
      frame_[static_cast<std::size_t>(x) * static_cast<std::size_t>(pixel_rows_) +
             static_cast<std::size_t>(y)] = map.grey(column[r]);
    }
  }
  return frame_;
}

std::string LiveWaterfall::status(int width, const std::string& input, uint64_t overruns,
                                  bool ended) const {
  std::string s = format("%.0fHz", view_.centre_hz) + format(" span %.0f", view_.span_hz) +
                  format(" %.3gc/s", view_.columns_per_second) +
                  format(" res %.3gHz", view_.resolution_hz) + format(" blk %.0f", black_db_) +
                  (view_.auto_black ? "a" : "") + format(" rng %.0f", view_.range_db);
  // A peak of 0.5 reads as -6 dB. Zero has no logarithm and shows as -99.
  const double level = peak_ > 0 ? 20 * std::log10(peak_) : -99;
  s += format(" in %.0fdB", std::max(level, -99.0));
  if (clip_age_ < kClipShownSeconds) s += " CLIP";
  if (overruns > 0) s += format(" OVERRUN %.0f", static_cast<double>(overruns));
  if (!view_.rows_resolvable()) s += " ROWS<RES";
  if (view_.slant_ppm != 0) s += format(" slant %+.0fppm", view_.slant_ppm);
  if (paused_) s += " PAUSED";
  if (scroll_ > 0) s += format(" -%.0fs", static_cast<double>(scroll_) / view_.columns_per_second);
  if (ended) s += " END";
  s += " " + input;
  // The cut falls on the right, so a narrow screen keeps the settings and loses the input name and
  // END first.
  if (static_cast<int>(s.size()) > width) s.resize(static_cast<std::size_t>(std::max(width, 0)));
  return s;
}

std::string LiveWaterfall::help(int width) {
  std::string s = "<>ctr ^vspan +-spd []res bB blk cC rng a auto pP slant i r PgUp/Dn Spc s q quit";
  if (static_cast<int>(s.size()) > width) s.resize(static_cast<std::size_t>(std::max(width, 0)));
  return s;
}

GreyImage LiveWaterfall::picture(const std::string& label, const std::string& input,
                                 PngText& text) const {
  const long long end = store_->columns() - scroll_;
  const long long first = std::max(0LL, end - columns_);
  PictureLayout layout;
  for (int r = 0; r < maker_->rows(); ++r) layout.row_hz.push_back(maker_->row_hz(r));
  layout.column_seconds = maker_->column_seconds();
  layout.first_column_seconds = 0;
  std::string first_line = "hellrx  " + input;
  if (!label.empty()) first_line = label + "  " + first_line;
  layout.header = {first_line, describe(view_) + format("  black %.0f dB", black_db_) +
                                   format("  range %.0f dB", view_.range_db)};
  // Reuses the black level of the last frame() instead of working out a new one, so the picture
  // has the greys seen on the plot.
  const LevelMap map(black_db_, view_.range_db);
  return compose_picture(*store_, first, end - first, view_, map, layout, text);
}

}  // namespace hell::rx
