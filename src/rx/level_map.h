// From a level in dB to a grey: black at the black level, white the range
// above it, in 256 steps; and the noise floor that the automatic black level
// follows.
#ifndef HELL_RX_LEVEL_MAP_H_
#define HELL_RX_LEVEL_MAP_H_

#include <array>
#include <cstdint>
#include <span>

#include "rx/column_maker.h"

namespace hell::rx {

// How far above the noise floor the automatic black level lies: the noise
// then shows mostly black and a signal a few dB above it already grey.
inline constexpr double kAutoBlackAboveFloorDb = 3;
// Levels below this are taken as digital silence, not as noise.
inline constexpr double kSilenceDb = -120;

// Counts of the quantised levels seen, for the noise floor.
class LevelHistogram {
 public:
  void add(std::span<const Level> levels);
  void clear() {
    counts_.fill(0);
    total_ = 0;
  }
  long long total() const { return total_; }
  // The median level in dB of what is not digital silence (below
  // kSilenceDb): most of a waterfall is noise, so this is the noise floor as
  // the display shows it. kLevelFloorDb when there is nothing else.
  double floor_db() const;
  // The level that `fraction` (0..1) of what is not silence lies below.
  double percentile_db(double fraction) const;
  // The black level to show a waterfall of these levels with `range_db`:
  // kAutoBlackAboveFloorDb over the noise floor, and no lower than the
  // strongest levels (the top 0.5 %) less the range and 3 dB, so that a
  // clean signal fills the range instead of its faint side lobes.
  double auto_black_db(double range_db) const;

 private:
  std::array<long long, 256> counts_{};
  long long total_ = 0;
};

class LevelMap {
 public:
  LevelMap(double black_db, double range_db);
  double black_db() const { return black_db_; }
  double range_db() const { return range_db_; }
  // 0 (black) .. 255 (white).
  uint8_t grey(Level level) const { return table_[level]; }

 private:
  double black_db_, range_db_;
  std::array<uint8_t, 256> table_{};
};

}  // namespace hell::rx

#endif  // HELL_RX_LEVEL_MAP_H_
