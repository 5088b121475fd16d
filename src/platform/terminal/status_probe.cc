#include "platform/terminal/status_probe.h"

#include <algorithm>

namespace hell {

void StatusProbe::update(bool keyed, uint64_t answers, Time now) {
  if (!keyed) {
    keyed_since_.reset();
  } else if (!keyed_since_) {
    keyed_since_ = now;
  }
  if (answers != answers_) {
    answers_ = answers;
    heard_at_ = now;
    request_at_.reset();
  }
}

bool StatusProbe::request_due(Time now) const {
  if (!asked_) return true;
  if (request_at_ || !keyed_since_) return false;
  return now - heard_at_ >= kInterval;
}

void StatusProbe::requested(Time now) {
  asked_ = true;
  request_at_ = now;
}

bool StatusProbe::stalled(Time now) const {
  if (!ever_answered() || !request_at_ || !keyed_since_) return false;
  return now - std::max(heard_at_, *keyed_since_) >= kStallLimit &&
         now - *request_at_ >= kAnswerTime;
}

std::optional<StatusProbe::Time> StatusProbe::next_look() const {
  if (!keyed_since_ || !asked_) return std::nullopt;
  if (!request_at_) return heard_at_ + kInterval;
  if (!ever_answered()) return std::nullopt;
  return std::max(std::max(heard_at_, *keyed_since_) + kStallLimit, *request_at_ + kAnswerTime);
}

void StatusProbe::forget_request(Time now) {
  request_at_.reset();
  heard_at_ = now;
  if (keyed_since_) keyed_since_ = now;
}

}  // namespace hell
