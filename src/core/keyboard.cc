/*
 * Moves keys from the KeyInput to the program's reads. Both reads and the event check pump first;
 * a key then goes to Events if trapped, else to the type-ahead, or waits in held_ while the input
 * holds its keys. The count of empty reads decides when a non-blocking read may sleep; a key read
 * or a command run by the event check sets it back to zero.
 */
#include "core/keyboard.h"

#include <algorithm>

#include "core/key.h"

namespace hell {

void Keyboard::take(const std::string& key) {
  if (is_extended(key) &&
      (scan_code_of(key) == scan::kPasteStart || scan_code_of(key) == scan::kPasteEnd)) {
    in_paste_ = scan_code_of(key) == scan::kPasteStart;
    // A start mark leaves a drop under way as it was; an end mark stops it.
    dropping_paste_ = dropping_paste_ && in_paste_;
    return;
  }
  if (dropping_paste_) return;
  if (is_extended(key) && events_.is_trapped(scan_code_of(key))) {
    events_.press(scan_code_of(key));
  } else if (typeahead_.size() < kTypeAhead) {
    typeahead_.push_back(key);
  } else {
    overflowed_ = true;
  }
}

void Keyboard::pump() {
  input_.pump([this](const std::string& key) {
    ++keys_taken_;
    // While older keys are still held, a new one queues behind them, or it would overtake them.
    if (!holding() && held_.empty()) {
      take(key);
    } else if (held_.size() + typeahead_.size() < kTypeAhead) {
      held_.push_back(key);
    } else {
      overflowed_ = true;
    }
  });
  if (!holding()) {
    while (!held_.empty()) {
      take(held_.front());
      held_.pop_front();
    }
  }
  if (pump_hook_) pump_hook_();
}

void Keyboard::discard_typed() {
  typeahead_.clear();
  held_.clear();
  dropping_paste_ = in_paste_;
}

bool Keyboard::take_overflow() {
  const bool overflowed = overflowed_;
  overflowed_ = false;
  return overflowed;
}

void Keyboard::unwatch(WakeSource& source) {
  sources_.erase(std::remove(sources_.begin(), sources_.end(), &source), sources_.end());
}

void Keyboard::sleep() {
  WaitFor what;
  for (WakeSource* source : sources_) {
    if (const int fd = source->wake_fd(); fd >= 0) what.fds.push_back(fd);
    if (const auto at = source->next_change(); at && (!what.until || *at < *what.until)) {
      what.until = at;
    }
  }
  input_.wait(what);
  for (WakeSource* source : sources_) source->seen();
}

std::string Keyboard::read_nowait() {
  pump();
  ++reads_;
  if (typeahead_.empty() || holding()) {
    if (++empty_reads_ >= kIdleReads) {
      // Kept at the limit so that the count cannot overflow and the next empty read may sleep too:
      // empty reads 1 to 499 return at once, the 500th may sleep.
      empty_reads_ = kIdleReads;
      // A function key already pressed is served by the next event check
      // (not while keys are held: it waits with them).
      if (holding() || events_paused_ || !events_.has_runnable()) sleep();
    }
    return {};
  }
  empty_reads_ = 0;
  std::string key = typeahead_.front();
  typeahead_.pop_front();
  return key;
}

std::string Keyboard::read_blocking() {
  for (;;) {
    pump();
    if (!holding()) {
      if (!typeahead_.empty()) break;
      events_.run_pending();
      // A command's own event checks may have taken in a key; sleeping now would leave it waiting.
      if (!typeahead_.empty()) break;
    }
    sleep();
  }
  ++reads_;
  empty_reads_ = 0;
  std::string key = typeahead_.front();
  typeahead_.pop_front();
  return key;
}

void Keyboard::check_events() {
  pump();
  if (holding() || events_paused_ || !events_.has_runnable()) return;
  events_.run_pending();
  // A command has run (a macro text queued, say): no longer idle.
  empty_reads_ = 0;
}

}  // namespace hell
