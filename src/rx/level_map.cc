/*
 * Counts quantised levels, derives a black level from their percentiles and tabulates the grey of
 * all 256 levels.
 */
#include "rx/level_map.h"

#include <algorithm>
#include <cmath>

namespace hell::rx {

void LevelHistogram::add(std::span<const Level> levels) {
  for (Level level : levels) ++counts_[level];
  total_ += static_cast<long long>(levels.size());
}

double LevelHistogram::percentile_db(double fraction) const {
  const int first = level_of_db(static_cast<float>(kSilenceDb));
  long long total = 0;
  for (int level = first; level < 256; ++level) total += counts_[static_cast<std::size_t>(level)];
  if (total == 0) return kLevelFloorDb;
  // With 100 counted levels and a fraction of 0.5, the scan stops at the 50th. The minimum of 1
  // below keeps a fraction of 0 from stopping at an empty bin.
  const auto wanted = static_cast<long long>(std::ceil(fraction * static_cast<double>(total)));
  long long seen = 0;
  for (int level = first; level < 256; ++level) {
    seen += counts_[static_cast<std::size_t>(level)];
    if (seen >= std::max(wanted, 1LL)) return db_of_level(static_cast<Level>(level));
  }
  return 0;
}

double LevelHistogram::floor_db() const { return percentile_db(0.5); }

double LevelHistogram::auto_black_db(double range_db) const {
  // With a floor of -80 and a top of -20, a range of 35 gives max(-77, -52) = -52, and a range of
  // 80 gives max(-77, -97) = -77.
  return std::max(floor_db() + kAutoBlackAboveFloorDb, percentile_db(0.995) - range_db + 3);
}

LevelMap::LevelMap(double black_db, double range_db) : black_db_(black_db), range_db_(range_db) {
  for (int level = 0; level < 256; ++level) {
    const double x = (db_of_level(static_cast<Level>(level)) - black_db) / range_db;
    table_[static_cast<std::size_t>(level)] =
        static_cast<uint8_t>(std::lround(std::clamp(x, 0.0, 1.0) * 255));
  }
}

}  // namespace hell::rx
