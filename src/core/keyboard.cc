#include "core/keyboard.h"

#include <algorithm>

#include "core/key.h"

namespace hell {

void Keyboard::pump() {
  input_.pump([this](const std::string& key) {
    ++keys_taken_;
    if (is_extended(key) && events_.is_trapped(scan_code_of(key))) {
      events_.press(scan_code_of(key));
    } else if (typeahead_.size() < kTypeAhead) {
      typeahead_.push_back(key);
    }
  });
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
  if (typeahead_.empty()) {
    if (++empty_reads_ >= kIdleReads) {
      empty_reads_ = kIdleReads;
      // A function key already pressed is served by the next event check.
      if (!events_.has_runnable()) sleep();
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
    if (!typeahead_.empty()) break;
    events_.run_pending();
    if (!typeahead_.empty()) break;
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
  events_.run_pending();
}

}  // namespace hell
