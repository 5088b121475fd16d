/*
 * Measures keyed time since the first keying or the last key press; expired() also drops keyed_,
 * so it reports once until the next keyed().
 */
#include "core/tx_watchdog.h"

#include <cmath>
#include <sstream>

namespace hell {

void TxWatchdog::keyed(double now) {
  if (keyed_) return;
  keyed_ = true;
  since_ = now;
}

void TxWatchdog::key_pressed(double now) {
  since_ = now;
  warning_.clear();
}

bool TxWatchdog::expired(double now) {
  if (limit_ <= 0 || !keyed_ || now - since_ < limit_) return false;
  std::ostringstream text;
  text << "Tx watchdog: no key for " << limit_ / 60 << " min";
  warning_ = text.str();
  keyed_ = false;
  return true;
}

std::optional<int> TxWatchdog::seconds_left(double now) const {
  if (limit_ <= 0 || !keyed_) return std::nullopt;
  const double left = limit_ - (now - since_);
  // With 60.1 s left nothing shows, 59.5 shows 60, and past the limit it stays at 0.
  if (left > kCountdown) return std::nullopt;
  return left > 0 ? static_cast<int>(std::ceil(left)) : 0;
}

}  // namespace hell
