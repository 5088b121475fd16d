#include "core/keyboard.h"

#include "core/key.h"

namespace hell {

void Keyboard::pump() {
  input_.pump([this](const std::string& key) {
    if (is_extended(key) && events_.is_trapped(scan_code_of(key))) {
      events_.press(scan_code_of(key));
    } else if (typeahead_.size() < kTypeAhead) {
      typeahead_.push_back(key);
    }
  });
}

std::string Keyboard::read_nowait() {
  pump();
  ++reads_;
  if (typeahead_.empty()) {
    if (++empty_reads_ >= kIdleReads) {
      empty_reads_ = kIdleReads;
      input_.wait(kIdleSleepMs);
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
    input_.wait(20);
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
