// The live waterfall: the last minutes of the signal, the columns on show,
// the operator's settings and what the keys do to them, and the status line.
//
// The signal is kept at the working rate for kHistorySeconds, so that a new
// setting (centre, span, speed, resolution, slant) redraws what is on show
// from the signal itself, and PgUp scrolls back through it. Levels, black and
// range, and the orientation change only the mapping. One thread.
#ifndef HELL_RX_LIVE_WATERFALL_H_
#define HELL_RX_LIVE_WATERFALL_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "rx/column_maker.h"
#include "rx/grey_image.h"
#include "rx/level_map.h"
#include "rx/png_writer.h"
#include "rx/resampler.h"
#include "rx/view_settings.h"
#include "rx/waterfall_picture.h"

namespace hell::rx {

inline constexpr double kHistorySeconds = 300;

// What a key asks of the program beyond the view.
enum class KeyAction { kNone, kChanged, kSave, kQuit };

class LiveWaterfall {
 public:
  LiveWaterfall(const ViewSettings& view, int input_rate);

  const ViewSettings& view() const { return view_; }
  // The size of the plot: `columns` wide, `pixel_rows` tall. Redraws.
  void set_size(int columns, int pixel_rows);
  // Takes input samples at the input rate.
  void take(std::span<const float> samples);
  // Acts on a key of core/key.h.
  KeyAction key(const std::string& key);

  // Greys of the plot as shown: columns() x pixel_rows(), column by column
  // from the left, each from its top row down.
  const std::vector<uint8_t>& frame();
  int columns() const { return columns_; }
  int pixel_rows() const { return pixel_rows_; }
  double black_db() const { return black_db_; }

  // The status line, at most `width` characters: the settings, the input
  // level (with CLIP), `input` and its `overruns`, and what is going on.
  std::string status(int width, const std::string& input, uint64_t overruns, bool ended) const;
  // The help line naming the keys.
  static std::string help(int width);

  // What is on show as a picture, with a header naming `label` and `input`.
  GreyImage picture(const std::string& label, const std::string& input, PngText& text) const;

  bool paused() const { return paused_; }
  // Columns the view lies behind the newest.
  long long scrolled() const { return scroll_; }

 private:
  void rebuild();
  void add_column(const std::vector<Level>& column);

  ViewSettings view_;
  int input_rate_;
  Resampler resampler_;
  std::vector<float> history_;  // working-rate samples, oldest first
  std::vector<float> scratch_;
  int columns_ = 80;
  int pixel_rows_ = 44;
  std::unique_ptr<ColumnMaker> maker_;
  std::unique_ptr<ColumnStore> store_;
  std::vector<uint8_t> frame_;
  double black_db_ = -80;
  double peak_ = 0;        // of the input over the last half second
  double peak_age_ = 0;    // seconds the peak has been held
  double clip_age_ = 1e9;  // seconds since a sample reached full scale
  bool paused_ = false;
  long long scroll_ = 0;
};

}  // namespace hell::rx

#endif  // HELL_RX_LIVE_WATERFALL_H_
