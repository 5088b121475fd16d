// A PTT line whose calls may come from several threads (the program's, a
// keying or PTT thread, the signal guard's): one mutex around each call, so
// that a CAT exchange is never interleaved with another. force_unkeyed()
// waits for a call in progress (at most one CAT time-out).
#ifndef HELL_PLATFORM_PTT_SERIALIZED_PTT_LINE_H_
#define HELL_PLATFORM_PTT_SERIALIZED_PTT_LINE_H_

#include <memory>
#include <mutex>

#include "core/ptt_line.h"

namespace hell {

class SerializedPttLine : public PttLine {
 public:
  explicit SerializedPttLine(std::unique_ptr<PttLine> line) : line_(std::move(line)) {}

  void set_keyed(bool keyed) override {
    std::lock_guard lock(mutex_);
    line_->set_keyed(keyed);
  }
  void force_unkeyed() noexcept override {
    std::lock_guard lock(mutex_);
    line_->force_unkeyed();
  }
  std::optional<bool> read_keyed() override {
    std::lock_guard lock(mutex_);
    return line_->read_keyed();
  }
  void check() override {
    std::lock_guard lock(mutex_);
    line_->check();
  }
  bool may_block() const override { return line_->may_block(); }
  std::optional<SignalSafeDrop> signal_safe_drop() const override {
    return line_->signal_safe_drop();
  }
  int guardian_descriptor() const override { return line_->guardian_descriptor(); }

 private:
  std::unique_ptr<PttLine> line_;
  std::mutex mutex_;
};

}  // namespace hell

#endif  // HELL_PLATFORM_PTT_SERIALIZED_PTT_LINE_H_
