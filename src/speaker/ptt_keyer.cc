#include "speaker/ptt_keyer.h"

namespace hell {

void PttKeyer::note_queued() {
  quiet_since_.reset();
  if (keyed_) return;
  line_.set_keyed(true);
  keyed_ = true;
}

void PttKeyer::update(bool notes_pending) {
  if (notes_pending) {
    quiet_since_.reset();
    return;
  }
  if (!quiet_since_) quiet_since_ = clock_.now();
  if (keyed_ && !indicator_ && clock_.now() - *quiet_since_ >= tail_) drop();
}

void PttKeyer::drop() {
  if (!keyed_) return;
  keyed_ = false;
  line_.set_keyed(false);
}

void PttKeyer::force_unkeyed() noexcept {
  keyed_ = false;
  line_.force_unkeyed();
}

std::optional<double> PttKeyer::time_to_drop() const {
  if (!keyed_ || indicator_ || !quiet_since_) return std::nullopt;
  const double left = *quiet_since_ + tail_ - clock_.now();
  return left > 0 ? left : 0;
}

}  // namespace hell
