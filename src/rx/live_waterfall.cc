/*
 * Turns input samples into the columns and greys of a scrolling waterfall, and can make the
 * columns again from the signal it keeps. Samples pass from take() through the resampler into
 * history_ and the column maker, whose columns go through the optional deslanter to the store;
 * rebuild() replays the end of history_ along the same path after a change of size or band.
 * Columns carry absolute numbers: store_first_ is that of the oldest one stored, and scroll_ is
 * how far the view ends behind the newest. Whatever makes earlier drawing stale raises
 * generation_.
 */
#include "rx/live_waterfall.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "rx/signal_search.h"

namespace hell::rx {
namespace {

constexpr double kClipLevel = 0.999;  // of full scale
constexpr double kClipShownSeconds = 2;
// The automatic black level is followed in steps of at least this much, so
// that the columns on show are not all drawn again for every new one.
constexpr double kBlackFollowDb = 3;

// `pattern` must take exactly one double; a result longer than 63 characters is cut.
std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

}  // namespace

// Rebuilding at once, with no signal yet, gives maker_ and store_ the objects that the other
// methods use without a null check.
LiveWaterfall::LiveWaterfall(const ViewSettings& view, int input_rate)
    : view_(view), input_rate_(input_rate), resampler_(input_rate, kWorkingRate) {
  rebuild();
}

// At least one column, because head_x() and x_of() divide by columns_.
void LiveWaterfall::set_size(int columns, int pixel_rows) {
  columns_ = std::max(columns, 1);
  pixel_rows_ = std::max(pixel_rows, 2);
  rebuild();
}

// While paused, scroll_ grows with each arrival, so end_shown() stays put.
void LiveWaterfall::add_column(const std::vector<Level>& column) {
  store_->add(column);
  if (paused_) ++scroll_;
  // At 20 columns per second the cap is 300 * 20 = 6000; with a plot 80 wide the store is cut back
  // to 6080. store_first_ advances by the number dropped, so the columns that remain keep their
  // absolute numbers.
  const auto cap = static_cast<long long>(kHistorySeconds * view_.columns_per_second);
  if (store_->columns() > cap + columns_) {
    const long long n = store_->columns() - cap - columns_;
    store_->drop_front(n);
    store_first_ += n;
  }
  follow_black();
}

void LiveWaterfall::take_column(const std::vector<Level>& column) {
  if (deslant_) {
    deslant_->add(column, [&](const std::vector<Level>& c) { add_column(c); });
  } else {
    add_column(column);
  }
}

// Only the columns on show are measured. From -80 dB an automatic level of -78 changes nothing,
// while -77 is a full step and maps all the greys again. The early returns leave generation_
// alone, so columns already drawn stay valid.
void LiveWaterfall::follow_black() {
  double black = view_.black_db;
  if (view_.auto_black) {
    LevelHistogram histogram;
    for (long long c = first_shown(); c < end_shown(); ++c) {
      histogram.add(std::span<const Level>(store_->column(c - store_first_),
                                           static_cast<std::size_t>(pixel_rows_)));
    }
    black = histogram.auto_black_db(view_.range_db);
    if (std::fabs(black - black_db_) < kBlackFollowDb && map_.range_db() == view_.range_db) return;
  }
  // A level set by hand has no 3 dB tolerance: any difference is applied.
  if (black == black_db_ && map_.range_db() == view_.range_db) return;
  black_db_ = black;
  map_ = LevelMap(black_db_, view_.range_db);
  ++generation_;
}

void LiveWaterfall::rebuild() {
  view_.clamp();
  // Made only for its row frequencies and column time, which the deslanter needs; the maker that
  // is kept may in turn need the deslanter's probe frequencies, so it comes second.
  ColumnMaker plain(view_, pixel_rows_);
  deslant_.reset();
  if (view_.deslant && view_.preset) {
    std::vector<double> row_hz;
    for (int r = 0; r < plain.rows(); ++r) row_hz.push_back(plain.row_hz(r));
    deslant_ = std::make_unique<Deslant>(*view_.preset, view_.offset_hz, row_hz,
                                         plain.column_seconds(), view_.follow_blanks);
  }
  maker_ = deslant_ && deslant_->follows_blanks()
               ? std::make_unique<ColumnMaker>(view_, pixel_rows_, deslant_->probe_hz())
               : std::make_unique<ColumnMaker>(view_, pixel_rows_);
  store_ = std::make_unique<ColumnStore>(pixel_rows_);
  // Column numbers start again from 0, so a number obtained before a rebuild no longer names the
  // same column.
  store_first_ = 0;
  // Enough of the signal for what is on show, three screens back and where
  // the view is scrolled to.
  const long long lag = deslant_ ? deslant_->lag() : 0;
  // For 80 columns, no scroll and no lag this is 241 columns, or 12.05 s of signal at 0.05 s a
  // column. A shorter history simply gives fewer columns.
  const double wanted =
      (static_cast<double>(3 * columns_ + scroll_ + lag) + 1) * maker_->column_seconds();
  const auto samples =
      std::min<std::size_t>(history_.size(), static_cast<std::size_t>(wanted * kWorkingRate));
  const bool was_paused = paused_;
  paused_ = false;  // the columns of the past are not new arrivals
  const long long was_scrolled = scroll_;
  // With scroll_ at 0 the black level follows the newest columns during the replay; the old
  // position is put back afterwards, limited to the columns that were really made.
  scroll_ = 0;
  // The replay ends at the newest sample kept, so what take() feeds next follows on without a gap.
  maker_->feed(std::span<const float>(history_.data() + history_.size() - samples, samples),
               [&](const std::vector<Level>& c) { take_column(c); });
  paused_ = was_paused;
  scroll_ = std::min(was_scrolled, std::max(0LL, store_->columns() - columns_));
  // So far from any real level that follow_black() passes both of its early returns.
  black_db_ = 1e9;  // mapped afresh
  follow_black();
  ++generation_;
}

// Peak and clipping are measured on the raw input, before resampling can alter the sample values.
void LiveWaterfall::take(std::span<const float> samples) {
  for (float x : samples) {
    peak_ = std::max(peak_, static_cast<double>(std::fabs(x)));
    if (std::fabs(x) >= kClipLevel) clip_age_ = 0;
  }
  const double seconds = static_cast<double>(samples.size()) / input_rate_;
  peak_age_ += seconds;
  clip_age_ += seconds;
  if (peak_age_ > 0.5) {
    peak_age_ = 0;
    peak_ *= 0.5;  // falls 6 dB every half second once the signal drops
  }
  scratch_.clear();
  resampler_.process(samples, scratch_);
  history_.insert(history_.end(), scratch_.begin(), scratch_.end());
  // Erasing from the front moves all the samples that stay, so it waits until 10 s too many have
  // gathered: past 310 s the history is cut to 300 s.
  const auto cap = static_cast<std::size_t>(kHistorySeconds * kWorkingRate);
  if (history_.size() > cap + kWorkingRate * 10) {
    history_.erase(history_.begin(), history_.end() - static_cast<std::ptrdiff_t>(cap));
  }
  maker_->feed(scratch_, [&](const std::vector<Level>& c) { take_column(c); });
}

// The edit may overshoot the limits, since clamp() follows it. Without `analyse` the stored
// columns stay as they are, so an edit that affects how they are made must pass true.
void LiveWaterfall::change(const std::function<void(ViewSettings&)>& edit, bool analyse) {
  edit(view_);
  view_.clamp();
  if (analyse) {
    rebuild();
  } else {
    black_db_ = 1e9;
    follow_black();
    ++generation_;
  }
}

void LiveWaterfall::set_black(double db) {
  change(
      [&](ViewSettings& v) {
        v.black_db = db;
        v.auto_black = false;
      },
      false);
}

// Going on from a pause also drops any scroll and returns to the newest column. The generation
// changes because x_of() places columns differently when held.
void LiveWaterfall::toggle_pause() {
  paused_ = !paused_;
  if (!paused_) scroll_ = 0;
  ++generation_;
}

void LiveWaterfall::scroll_back() {
  scroll_ = std::min(scroll_ + columns_ / 2, std::max(0LL, store_->columns() - columns_));
  // With 80 columns on show and 240 stored, a scroll_ of 160 touches the oldest one; it becomes
  // 200 and rebuild() asks for 441 columns. If the history is too short for that, rebuild() limits
  // scroll_ to the oldest full page.
  if (scroll_ + columns_ >= store_->columns()) {
    scroll_ += columns_ / 2;  // further back than the columns kept: redraw from the signal
    rebuild();
  }
  ++generation_;
}

// At 0 the view is live again, unless it is paused.
void LiveWaterfall::scroll_on() {
  scroll_ = std::max(0LL, scroll_ - columns_ / 2);
  ++generation_;
}

bool LiveWaterfall::find_signal() {
  if (!view_.preset) return false;
  // The newest samples are searched, wherever the view is scrolled to.
  const auto samples = std::min<std::size_t>(
      history_.size(), static_cast<std::size_t>(kSearchSeconds * kWorkingRate));
  // Without rx:: the name would mean this member function, which hides the free one.
  const std::optional<double> offset = rx::find_signal(
      *view_.preset, std::span<const float>(history_.data() + history_.size() - samples, samples));
  if (!offset) return false;
  change([&](ViewSettings& v) { follow_signal(v, *offset); }, true);
  return true;
}

bool LiveWaterfall::held() const { return scroll_ > 0 || paused_; }

long long LiveWaterfall::first_shown() const {
  // While live, the column under the head is left blank: the gap between the
  // newest and the oldest.
  return std::max(store_first_, end_shown() - columns_ + (held() ? 0 : 1));
}

// The next column's number gives the place: with 100 columns made and a plot 80 wide, columns 21
// to 99 are shown and the head is at 100 % 80 = 20, between column 99 at 19 and column 21 at 21.
int LiveWaterfall::head_x() const {
  if (held()) return -1;
  const auto x = static_cast<int>(end_shown() % columns_);
  return view_.reverse_time ? columns_ - 1 - x : x;
}

long long LiveWaterfall::end_shown() const { return newest_end() - scroll_; }

// Live, a column keeps its place until it is overwritten. Held, the newest stands at columns_ - 1,
// and a view that is not full leaves its blank part on the older side.
int LiveWaterfall::x_of(long long c) const {
  const auto x = static_cast<int>(held() ? c - (end_shown() - columns_) : c % columns_);
  return view_.reverse_time ? columns_ - 1 - x : x;
}

// `c` must be a shown column and `out` have room for pixel_rows_ bytes. Stored row 0 is the lowest
// frequency, so it goes to the bottom unless inverted.
void LiveWaterfall::greys(long long c, uint8_t* out) const {
  const Level* column = store_->column(c - store_first_);
  for (int r = 0; r < pixel_rows_; ++r) {
    out[view_.invert_frequency ? r : pixel_rows_ - 1 - r] = map_.grey(column[r]);
  }
}

std::vector<uint8_t> LiveWaterfall::frame() const {
  const auto rows = static_cast<std::size_t>(pixel_rows_);
  std::vector<uint8_t> frame(static_cast<std::size_t>(columns_) * rows, 0);
  for (long long c = first_shown(); c < end_shown(); ++c) {
    // Column by column: with 40 rows, row 29 of plot column 79 is byte 79 * 40 + 29 = 3189.
    greys(c, frame.data() + static_cast<std::size_t>(x_of(c)) * rows);
  }
  return frame;
}

std::string LiveWaterfall::status(int width, const std::string& input, uint64_t overruns,
                                  bool ended) const {
  // The black level as it is, to the half dB of the levels: b and B step it
  // by whole dB from there.
  std::string s = format("%.0fHz", view_.centre_hz) + format(" span %.0f", view_.span_hz) +
                  format(" %.3gc/s", view_.columns_per_second) +
                  format(" res %.3gHz", view_.resolution_hz) + format(" blk %.4g", black_db_) +
                  (view_.auto_black ? "a" : "") + format(" rng %.0f", view_.range_db);
  // A peak of 0.5 reads -6 dB; zero has no logarithm and is shown as -99.
  const double level = peak_ > 0 ? 20 * std::log10(peak_) : -99;
  s += format(" in %.0fdB", std::max(level, -99.0));
  if (clip_age_ < kClipShownSeconds) s += " CLIP";
  if (overruns > 0) s += format(" OVERRUN %.0f", static_cast<double>(overruns));
  if (!view_.rows_resolvable()) s += " ROWS<RES";
  if (view_.slant_ppm != 0) s += format(" slant %+.0fppm", view_.slant_ppm);
  if (view_.offset_hz != 0) s += format(" off %+.0fHz", view_.offset_hz);
  if (deslant_) s += " upright";
  if (view_.invert_frequency) s += " INV";
  if (view_.reverse_time) s += " REV";
  if (paused_) s += " PAUSED";
  if (scroll_ > 0) s += format(" -%.0fs", static_cast<double>(scroll_) / view_.columns_per_second);
  if (ended) s += " END";
  s += " " + input;
  // Cut from the end, so the input's name and END are lost before the settings.
  if (static_cast<int>(s.size()) > width) s.resize(static_cast<std::size_t>(std::max(width, 0)));
  return s;
}

GreyImage LiveWaterfall::picture(const std::string& label, const std::string& input,
                                 PngText& text) const {
  const long long first = first_shown();
  const long long end = end_shown();
  PictureLayout layout;
  for (int r = 0; r < maker_->rows(); ++r) layout.row_hz.push_back(maker_->row_hz(r));
  layout.column_seconds = maker_->column_seconds();
  layout.first_column_seconds = 0;
  std::string first_line = "hellrx  " + input;
  if (!label.empty()) first_line = label + "  " + first_line;
  layout.header = {first_line, describe(view_) + format("  black %.4g dB", black_db_) +
                                   format("  range %.0f dB", view_.range_db)};
  // The store counts from its own oldest column, hence the subtraction. The columns are passed in
  // order of time, not as they wrap on the screen.
  GreyImage image =
      compose_picture(*store_, first - store_first_, end - first, view_, map_, layout, text);
  if (deslant_) text.push_back({"Deslant", deslant_->describe()});
  if (view_.offset_hz != 0) text.push_back({"Offset", format("%.6f", view_.offset_hz)});
  return image;
}

}  // namespace hell::rx
