/*
 * Paces status requests and judges silence from times the caller passes in: update() records
 * keying and answers, requested() marks a question as out, and quiet_since() combines them for
 * stalled() and next_look().
 */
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

std::optional<StatusProbe::Time> StatusProbe::quiet_since() const {
  if (!ever_answered() || !request_at_ || !keyed_since_) return std::nullopt;
  // Last heard at 5 ms and keyed at 60 s, the silence counts from 60 s.
  return std::max(heard_at_, *keyed_since_);
}

bool StatusProbe::stalled(Time now) const {
  const std::optional<Time> quiet = quiet_since();
  return quiet && now - *quiet >= kStallLimit && now - *request_at_ >= kAnswerTime;
}

std::optional<StatusProbe::Time> StatusProbe::next_look() const {
  if (!keyed_since_ || !asked_) return std::nullopt;
  if (!request_at_) return heard_at_ + kInterval;
  const std::optional<Time> quiet = quiet_since();
  if (!quiet) return std::nullopt;
  // stalled() needs both limits passed, hence the later: quiet since 5 ms with a request at 1900
  // ms gives 2900 ms, not 2005 ms.
  return std::max(*quiet + kStallLimit, *request_at_ + kAnswerTime);
}

void StatusProbe::forget_request(Time now) {
  request_at_.reset();
  heard_at_ = now;
  if (keyed_since_) keyed_since_ = now;
}

}  // namespace hell
