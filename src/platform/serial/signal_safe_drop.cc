/*
 * Gets transmitters unkeyed when a signal arrives, by one of two routes. Where a single device
 * call is enough, an action registered for the kUnkey stage makes it in the signal handler. Other
 * PTT lines go to one shared thread, which sleeps until termination is signalled and then calls
 * force_unkeyed() on them.
 */
#include "platform/serial/signal_safe_drop.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

#include "core/termination.h"
#include "platform/os/wake_fd.h"
#include "platform/serial/serial_device_linux.h"

namespace hell {
namespace {

// The lines whose drop needs a thread; the thread runs while there are any.
class GuardThread {
 public:
  void add(PttLine* line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
  }

  // Taking out the last line ends the thread. The lock is released before the join because loop()
  // needs it to see the empty list; holding it would deadlock. wake_ is cleared afterwards so that
  // a later thread does not start with a stale wake-up.
  void remove(PttLine* line) {
    std::unique_lock lock(mutex_);
    lines_.erase(std::remove(lines_.begin(), lines_.end(), line), lines_.end());
    if (!lines_.empty() || !thread_.joinable()) return;
    std::thread ending = std::move(thread_);
    lock.unlock();
    wake_.notify();
    ending.join();
    wake_.clear();
  }

 private:
  // Asleep until a termination signal or a change of the lines.
  void loop() {
    const int fds[] = {termination_fd(), wake_.fd()};
    bool dropped = false;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (lines_.empty()) return;
        if (!dropped && termination_signal() != 0) {
          for (PttLine* line : lines_) line->force_unkeyed();
          dropped = true;
        }
      }
      // After the drop only wake_ is watched, since nothing here resets the termination descriptor
      // and it could keep ending the wait at once. Adding 1 turns index 0 of the shortened list
      // into wake_'s index in fds.
      const int woken = dropped
                            ? 1 + wait_for_readable(std::span<const int>(fds + 1, 1), std::nullopt)
                            : wait_for_readable(fds, std::nullopt);
      if (woken == 1) wake_.clear();
    }
  }

  std::mutex mutex_;
  WakeFd wake_;
  std::vector<PttLine*> lines_;
  std::thread thread_;
};

GuardThread& guard_thread() {
  static GuardThread guard;
  return guard;
}

}  // namespace

// The fields are set between removing the old action and adding the new one, as a handler may read
// them as soon as it is registered.
void ModemLineDrop::arm(SerialDeviceCalls& calls, int fd, int bits) {
  disarm();
  calls_ = &calls;
  fd_ = fd;
  bits_ = bits;
  handle_ = add_signal_safe_action(SignalStage::kUnkey, &ModemLineDrop::run, this);
}

void ModemLineDrop::disarm() {
  remove_signal_safe_action(handle_);
  handle_ = -1;
}

void ModemLineDrop::run(const void* context) {
  const auto* self = static_cast<const ModemLineDrop*>(context);
  self->calls_->clear_modem_bits_in_handler(self->fd_, self->bits_);
}

PttGuard::PttGuard(PttLine& line) : line_(line), drop_(line.signal_safe_drop()) {
  if (drop_ && drop_->fd >= 0) {
    handle_ = add_signal_safe_action(SignalStage::kUnkey, &PttGuard::run, this);
  }
  // Reached with no handle when the line offers no drop, its descriptor is negative, or the
  // registration failed.
  if (handle_ < 0) {
    guard_thread().add(&line_);
    guarded_ = true;
  }
}

// The guard thread calls force_unkeyed() under its mutex, so once remove() returns it no longer
// touches the line.
PttGuard::~PttGuard() {
  remove_signal_safe_action(handle_);
  if (guarded_) guard_thread().remove(&line_);
}

void PttGuard::run(const void* context) {
  const auto* self = static_cast<const PttGuard*>(context);
  // The interrupted code may be about to read errno, so the ioctl must not change it.
  const int saved = errno;
  int bits = self->drop_->bits;
  ::ioctl(self->drop_->fd, self->drop_->request, &bits);
  errno = saved;
}

}  // namespace hell
