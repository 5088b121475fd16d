// A PTT line that keeps its guardian (core/guardian_link.h) told: keyed
// before the line keys, unkeyed after it drops, and progress at each
// read-back, which the keyer makes at least twice a second while keyed on a
// thread of its own, so that a stopped program (every thread of it) is seen
// by the guardian. When the guardian has dropped the PTT on its own (the
// program was stopped), the next read-back keys the line again before it
// reads. A guardian that has died fails the next call (FatalError), the
// line dropped first.
//
// Thread-safety: that of `line` (SerializedPttLine) and of the link.
#ifndef HELL_PLATFORM_PTT_GUARDIAN_PTT_LINE_H_
#define HELL_PLATFORM_PTT_GUARDIAN_PTT_LINE_H_

#include <atomic>
#include <memory>

#include "core/guardian_link.h"
#include "core/ptt_line.h"

namespace hell {

class GuardianPttLine : public PttLine {
 public:
  GuardianPttLine(std::unique_ptr<PttLine> line, GuardianLink& guardian)
      : line_(std::move(line)), guardian_(guardian) {}

  void set_keyed(bool keyed) override {
    if (keyed) {
      checked();
      guardian_.keyed();
      line_->set_keyed(true);
    } else {
      line_->set_keyed(false);
      guardian_.unkeyed();
    }
    keyed_ = keyed;
  }
  void force_unkeyed() noexcept override {
    line_->force_unkeyed();
    keyed_ = false;
    guardian_.unkeyed();
  }
  std::optional<bool> read_keyed() override {
    checked();
    if (keyed_ && guardian_.take_guardian_drop()) {
      guardian_.keyed();
      line_->set_keyed(true);
    }
    if (keyed_) guardian_.progress();
    return line_->read_keyed();
  }
  void check() override {
    checked();
    line_->check();
  }
  std::optional<SignalSafeDrop> signal_safe_drop() const override {
    return line_->signal_safe_drop();
  }
  int guardian_descriptor() const override { return line_->guardian_descriptor(); }

 private:
  void checked() {
    try {
      guardian_.check();
    } catch (...) {
      line_->force_unkeyed();
      throw;
    }
  }

  std::unique_ptr<PttLine> line_;
  GuardianLink& guardian_;
  std::atomic<bool> keyed_{false};
};

}  // namespace hell

#endif  // HELL_PLATFORM_PTT_GUARDIAN_PTT_LINE_H_
