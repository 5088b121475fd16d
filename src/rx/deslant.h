// Stands the letters upright: the seven rows of a column of a glyph are sent
// one after another, so each row's trace is moved back in time by its delay
// within the column.
//
// By default every row moves by its mean delay: half the rows before it taken
// as printed. Where the signal shows which pixels were blank (hellspk's blank
// pixels sound at their row's tone plus the FSK offset) the delay of each row
// can be followed column by column instead (follow_blanks): a row's pixel
// starts where the one before it ended, printed or blank, judged by which of
// the tones that can sound there is the louder, and by the mean step where
// neither is 6 dB the louder. On a strong signal that stands each column
// exactly upright; in noise its wrong judgements cost more than the mean's
// error (bench/RESULTS.md: 5 to 10 dB of the SNR read back), hence not the
// default. hellser's blank pixels are silent, and silence cannot be told from
// a faint pixel: it always takes the mean. Pixel rows between two signal rows
// move by a delay between theirs. One thread.
#ifndef HELL_RX_DESLANT_H_
#define HELL_RX_DESLANT_H_

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "rx/column_maker.h"
#include "rx/preset.h"

namespace hell::rx {

class Deslant {
 public:
  using OnColumn = std::function<void(const std::vector<Level>& column)>;

  // Columns of `row_hz.size()` pixel rows at `row_hz`, one every
  // `column_seconds`, from a signal whose row tones are preset.row_hz +
  // `offset_hz`. With `follow_blanks` (and an FSK offset in the preset) each
  // column also carries, after its pixel rows, the probes of probe_hz().
  Deslant(const Preset& preset, double offset_hz, const std::vector<double>& row_hz,
          double column_seconds, bool follow_blanks);

  // The probes the maker must append to each column: the seven row tones,
  // then the seven FSK tones, in Hz. Empty when the delays are the mean.
  const std::vector<double>& probe_hz() const { return probe_hz_; }
  bool follows_blanks() const { return !probe_hz_.empty(); }
  // The longest delay, in columns: how far the output lies behind the input.
  int lag() const { return lag_; }
  // The mean delay of each signal row in seconds, [row - 1].
  const std::array<double, 7>& mean_delay() const { return mean_delay_; }
  // "rows" or "mean D1 .. D7", as the picture's Deslant chunk says it.
  std::string describe() const;

  // Takes the next column (pixel rows, then the probes); hands on every
  // column that is complete, pixel rows only.
  void add(const std::vector<Level>& column, const OnColumn& on_column);
  // The signal has ended: the columns still held, with silence after them.
  void finish(const OnColumn& on_column);

 private:
  void emit(const OnColumn& on_column);
  void push(const std::vector<Level>& column);
  // Columns from the oldest held to the start of each signal row's pixel.
  std::array<double, 7> followed_delays() const;
  // Level `row` of the column `k` after the oldest held (at most lag()).
  Level held(std::size_t k, std::size_t row) const {
    return ring_[(oldest_ + std::min(k, static_cast<std::size_t>(lag_))) % ring_.size()][row];
  }

  Preset preset_;
  double column_seconds_;
  int rows_;
  int lag_ = 0;
  std::vector<double> probe_hz_;
  std::array<double, 7> mean_delay_{};
  std::array<double, 7> mean_columns_{};
  std::vector<double> position_;     // each pixel row's place among the signal rows, 0 .. 6
  std::vector<std::size_t> mean_k_;  // each pixel row's mean delay in whole columns
  // The last lag() + 1 columns, the oldest at oldest_; held_ of them filled.
  std::vector<std::vector<Level>> ring_;
  std::size_t oldest_ = 0;
  std::size_t held_ = 0;
  std::vector<Level> out_;
  long long taken_ = 0;
  long long given_ = 0;
};

}  // namespace hell::rx

#endif  // HELL_RX_DESLANT_H_
