// The live waterfall's state: the last minutes of the signal, its columns,
// the operator's settings and the status line. What keys do is a table
// (rx/waterfall_keys.h); drawing it is rx/waterfall_view.h.
//
// The signal is kept at the working rate for kHistorySeconds, so that a new
// setting (centre, span, speed, resolution, slant, upright letters) redraws
// what is on show from the signal itself, and PgUp scrolls back through it.
// Levels, black and range, and the orientation change only the mapping.
//
// The plot reads like a page: new columns are written one after another from
// the left (the right when reversed) and, at the right edge, from the left
// again over the oldest, a blank column (the head) between the newest and
// the oldest; so only the new column changes on the screen. Paused or
// scrolled back, the columns stand in order, the newest at the right. One
// thread.
#ifndef HELL_RX_LIVE_WATERFALL_H_
#define HELL_RX_LIVE_WATERFALL_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "rx/column_maker.h"
#include "rx/deslant.h"
#include "rx/grey_image.h"
#include "rx/level_map.h"
#include "rx/png_writer.h"
#include "rx/resampler.h"
#include "rx/view_settings.h"
#include "rx/waterfall_picture.h"

namespace hell::rx {

inline constexpr double kHistorySeconds = 300;

// What a key asks of the program beyond the view (kNotFound: the signal
// was looked for and not found; nothing changed).
enum class KeyAction { kNone, kChanged, kSave, kQuit, kNotFound };

class LiveWaterfall {
 public:
  LiveWaterfall(const ViewSettings& view, int input_rate);

  const ViewSettings& view() const { return view_; }
  // The size of the plot: `columns` wide, `pixel_rows` tall. Redraws.
  void set_size(int columns, int pixel_rows);
  // Takes input samples at the input rate.
  void take(std::span<const float> samples);

  // A change of the settings; with `analyse` the columns are made again from
  // the signal kept (a new band, speed, resolution, slant or uprightness),
  // else only the mapping changes.
  void change(const std::function<void(ViewSettings&)>& edit, bool analyse);
  // The black level by hand (no longer automatic), in dB.
  void set_black(double db);
  void toggle_pause();
  void scroll_back();  // half a page further into the past
  void scroll_on();    // half a page nearer the newest
  // Looks for the preset's signal in the last minute kept and moves the band
  // to it; false (nothing moves) without a preset or a signal found.
  bool find_signal();

  // Columns of the plot with something in them: [first_shown(),
  // end_shown()), in the order of time, absolute column numbers.
  long long first_shown() const;
  long long end_shown() const;
  // Where column `c` (first_shown() <= c < end_shown()) stands: 0 the
  // plot's leftmost.
  int x_of(long long c) const;
  // Where the next column will be written, blank until then; -1 when paused
  // or scrolled back.
  int head_x() const;
  // The greys of shown column `c` from the top row down (pixel_rows()).
  void greys(long long c, uint8_t* out) const;
  // Bumped by whatever changes more than the newest columns: a new setting,
  // mapping (the automatic black level moves in steps of 3 dB), size, a
  // pause or a scroll. What was drawn before is then stale.
  long long generation() const { return generation_; }

  // Greys of the plot as shown: columns() x pixel_rows(), column by column
  // from the left, each from its top row down; black where nothing is.
  std::vector<uint8_t> frame() const;
  int columns() const { return columns_; }
  int pixel_rows() const { return pixel_rows_; }
  double black_db() const { return black_db_; }

  // The status line, at most `width` characters: the settings, the input
  // level (with CLIP), `input` and its `overruns`, and what is going on.
  std::string status(int width, const std::string& input, uint64_t overruns, bool ended) const;

  // What is on show as a picture, with a header naming `label` and `input`.
  GreyImage picture(const std::string& label, const std::string& input, PngText& text) const;

  bool paused() const { return paused_; }
  // Columns the view lies behind the newest.
  long long scrolled() const { return scroll_; }

 private:
  void rebuild();
  void add_column(const std::vector<Level>& column);
  void take_column(const std::vector<Level>& column);
  void follow_black();
  long long newest_end() const { return store_first_ + store_->columns(); }
  bool held() const;  // paused or scrolled back

  ViewSettings view_;
  int input_rate_;
  Resampler resampler_;
  std::vector<float> history_;  // working-rate samples, oldest first
  std::vector<float> scratch_;
  int columns_ = 80;
  int pixel_rows_ = 44;
  std::unique_ptr<ColumnMaker> maker_;
  std::unique_ptr<Deslant> deslant_;
  std::unique_ptr<ColumnStore> store_;
  long long store_first_ = 0;  // the absolute number of the store's first column
  long long generation_ = 0;
  double black_db_ = -80;  // as the greys are mapped
  LevelMap map_{-80, 35};
  double peak_ = 0;        // of the input over the last half second
  double peak_age_ = 0;    // seconds the peak has been held
  double clip_age_ = 1e9;  // seconds since a sample reached full scale
  bool paused_ = false;
  long long scroll_ = 0;
};

}  // namespace hell::rx

#endif  // HELL_RX_LIVE_WATERFALL_H_
