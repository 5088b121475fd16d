/*
 * Feeds scripted keys in order: pump delivers the entries that are due, and wait makes the next
 * one due by advancing the clock or setting a one-shot flag.
 */
#include "testing/sim_key_input.h"

#include "core/key.h"

namespace hell {

SimKeyInput& SimKeyInput::key_after_reads(long reads, const std::string& key) {
  script_.push_back({false, reads, 0, key});
  return *this;
}

SimKeyInput& SimKeyInput::key_at(double seconds, const std::string& key) {
  script_.push_back({true, 0, seconds, key});
  return *this;
}

SimKeyInput& SimKeyInput::type(std::string_view text) {
  for (char c : text) key(std::string(1, c));
  return *this;
}

SimKeyInput& SimKeyInput::function_key(int number) {
  // F11 starts a second scan range, so 12 gives scan::kF11 + 1.
  int scan = number <= 10 ? scan::kF1 + number - 1 : scan::kF11 + number - 11;
  return key(extended_key(scan));
}

bool SimKeyInput::due(const Entry& e) const {
  if (e.timed) return clock_.now() >= e.time;
  return forced_ || reads_() >= e.reads;
}

void SimKeyInput::pump(const Deliver& deliver) {
  while (next_ < script_.size() && due(script_[next_])) {
    // Cleared before delivery, so one wait releases one read-counted key and later ones must meet
    // their own count.
    forced_ = false;
    deliver(script_[next_++].key);
  }
}

void SimKeyInput::wait(const WaitFor&) {
  ++waits_;
  if (next_ >= script_.size()) throw ScriptDone{};
  const Entry& e = script_[next_];
  if (e.timed) {
    clock_.advance_to(e.time);
  } else {
    forced_ = true;
  }
}

}  // namespace hell
