// Turns a signal at the working rate into waterfall columns: levels in dB
// (full-scale sine = 0 dB) at the frequencies of the picture's pixel rows.
//
// Frames are centred at hop intervals from the first sample on (the signal
// is taken as silent before it); every column is the peak of the frames
// centred within it, so a pixel of the signal shorter than a column still
// shows at its full level. A pixel row is the peak of the spectrum over its
// band, interpolated between bins where the band is narrower than a bin.
// The slant correction takes the sound card's rate as kWorkingRate x (1 +
// ppm / 10^6) for both frequencies and time. One thread.
#ifndef HELL_RX_COLUMN_MAKER_H_
#define HELL_RX_COLUMN_MAKER_H_

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "rx/spectrogram.h"
#include "rx/view_settings.h"

namespace hell::rx {

// A column's levels, quantised: 0.5 dB steps from kLevelFloorDb (0) to 0 dB
// (255); enough for a display of 35 dB and an eighth of the memory of floats.
using Level = uint8_t;
inline constexpr double kLevelFloorDb = -127.5;
Level level_of_db(float db);
// The same for a power (1 = 0 dB), without a logarithm.
Level level_of_power(float power);
double db_of_level(Level level);

class ColumnMaker {
 public:
  using OnColumn = std::function<void(const std::vector<Level>& column)>;

  // `rows` pixel rows spread evenly over view.low_hz() .. view.high_hz(),
  // row 0 the lowest frequency; then a probe at each of `probe_hz` (the peak
  // within half a bin of it), wherever it lies, appended to every column.
  ColumnMaker(const ViewSettings& view, int rows, const std::vector<double>& probe_hz = {});

  int rows() const { return rows_; }
  // The centre frequency of pixel row `i`, in Hz.
  double row_hz(int i) const { return row_hz_[static_cast<std::size_t>(i)]; }
  // Seconds of the signal per column, and frames analysed per column.
  double column_seconds() const { return column_seconds_; }
  int frames_per_column() const { return frames_per_column_; }
  const Spectrum& spectrum() const { return spectrum_; }

  // Takes the next samples; hands every column completed to `on_column`.
  void feed(std::span<const float> samples, const OnColumn& on_column);
  // The signal has ended: completes the last column (silence after it).
  void finish(const OnColumn& on_column);

 private:
  void analyse_ready(const OnColumn& on_column);

  Spectrum spectrum_;
  double column_seconds_;
  int frames_per_column_;
  double hop_samples_;  // working-rate samples between frame centres
  int rows_;
  std::vector<double> row_hz_;
  // Linear interpolation between bins k and k + 1.
  struct Tap {
    std::size_t k = 0;
    float frac = 0;
    static Tap at(double bin, std::size_t bins);
    float of(const std::vector<float>& power) const {
      return power[k] + (power[k + 1] - power[k]) * frac;
    }
  };
  // A pixel row's band: its edges interpolated, the whole bins inside it.
  struct Band {
    Tap low, high;
    std::size_t first = 0, last = 0;
  };
  std::vector<Band> bands_;
  std::vector<float> buffer_;   // samples from buffer_start_ on
  long long buffer_start_ = 0;  // index of buffer_[0] in the padded signal
  long long frame_ = 0;         // the next frame to analyse
  long long fed_ = 0;           // samples of the signal taken
  std::vector<float> peak_;     // power per row over the frames of this column
  std::vector<Level> column_;
};

}  // namespace hell::rx

#endif  // HELL_RX_COLUMN_MAKER_H_
