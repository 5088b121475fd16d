/*
 * Keeps two records of a press in step: a scan code stands in order_ exactly while its slot's
 * pending flag is set, so a repeated press finds the flag and adds nothing. Trapping or binding
 * creates the slot. Serving takes the oldest code whose command is bound and not already running,
 * and leaves the others queued.
 */
#include "core/events.h"

#include <algorithm>

namespace hell {

void Events::trap(int scan_code) { slots_[scan_code]; }

bool Events::is_trapped(int scan_code) const { return slots_.count(scan_code) != 0; }

void Events::bind(int scan_code, Command command) {
  slots_[scan_code].command = std::move(command);
}

void Events::press(int scan_code) {
  auto it = slots_.find(scan_code);
  if (it == slots_.end() || it->second.pending) return;
  it->second.pending = true;
  order_.push_back(scan_code);
}

bool Events::has_runnable() const {
  return std::any_of(order_.begin(), order_.end(), [this](int key) {
    const Slot& slot = slots_.at(key);
    return slot.command && !slot.running;
  });
}

void Events::drop_pending() {
  for (const int key : order_) slots_[key].pending = false;
  order_.clear();
}

void Events::run_pending() {
  for (;;) {
    auto ready = std::find_if(order_.begin(), order_.end(), [this](int key) {
      const Slot& slot = slots_[key];
      return slot.command && !slot.running;
    });
    if (ready == order_.end()) return;
    int key = *ready;
    order_.erase(ready);
    Slot& slot = slots_[key];
    // Cleared before the call, so that a press during the command queues again.
    slot.pending = false;
    slot.running = true;
    try {
      slot.command();
    } catch (...) {
      slot.running = false;
      throw;
    }
    slot.running = false;
  }
}

}  // namespace hell
