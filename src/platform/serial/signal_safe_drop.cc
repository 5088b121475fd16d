#include "platform/serial/signal_safe_drop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "core/termination.h"
#include "platform/os/wake_fd.h"
#include "platform/serial/tty_serial_line.h"

namespace hell {
namespace {

// How long a stop (SIGTSTP) waits for the guard thread's drops: one CAT
// exchange, within the second the radio may stay keyed after a fault.
constexpr int kStopDropWaitMs = 900;

// A stop's request to the guard thread and its answer: eventfds, written
// and read from the SIGTSTP handler.
std::atomic<int> g_stop_request_fd{-1};
std::atomic<int> g_stop_done_fd{-1};
std::atomic<bool> g_stop_guarded{false};  // lines are in the guard thread's care

extern "C" void request_stop_drop() {
  if (!g_stop_guarded.load()) return;
  const int saved = errno;
  std::uint64_t stale = 0;
  (void)!::read(g_stop_done_fd.load(), &stale, sizeof stale);
  const std::uint64_t one = 1;
  (void)!::write(g_stop_request_fd.load(), &one, sizeof one);
  errno = saved;
}

extern "C" void await_stop_drop() {
  if (!g_stop_guarded.load()) return;
  const int saved = errno;
  pollfd done{g_stop_done_fd.load(), POLLIN, 0};
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (int left = kStopDropWaitMs; left > 0;) {
    if (::poll(&done, 1, left) != -1 || errno != EINTR) break;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    left = kStopDropWaitMs - static_cast<int>((now.tv_sec - start.tv_sec) * 1000 +
                                              (now.tv_nsec - start.tv_nsec) / 1000000);
  }
  std::uint64_t value = 0;
  (void)!::read(done.fd, &value, sizeof value);
  errno = saved;
}

// The lines whose drop needs a thread; the thread runs while there are any.
// It drops them at a termination signal, and at each stop before the
// process stops.
class GuardThread {
 public:
  GuardThread()
      : stop_request_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
        stop_done_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    g_stop_request_fd.store(stop_request_);
    g_stop_done_fd.store(stop_done_);
    if (stop_request_ >= 0 && stop_done_ >= 0) set_stop_drop(request_stop_drop, await_stop_drop);
  }

  void add(PttLine* line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
    g_stop_guarded.store(stop_request_ >= 0 && stop_done_ >= 0);
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
  }

  void remove(PttLine* line) {
    std::unique_lock lock(mutex_);
    lines_.erase(std::remove(lines_.begin(), lines_.end(), line), lines_.end());
    if (lines_.empty()) g_stop_guarded.store(false);
    if (!lines_.empty() || !thread_.joinable()) return;
    std::thread ending = std::move(thread_);
    lock.unlock();
    wake_.notify();
    ending.join();
    wake_.clear();
  }

 private:
  // Asleep until a termination signal, a stop or a change of the lines.
  void loop() {
    // The stop's handler waits for this thread: it must never run here.
    block_caught_signals_on_this_thread();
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
      // After the termination's drop only a change of the lines or a stop.
      const int fds[] = {wake_.fd(), stop_request_, dropped ? -1 : termination_fd()};
      const int woken = wait_for_readable(fds, std::nullopt);
      if (woken == 0) wake_.clear();
      if (woken == 1) {
        clear_wake_fd(stop_request_);
        {
          std::lock_guard lock(mutex_);
          for (PttLine* line : lines_) line->force_unkeyed();
        }
        const std::uint64_t one = 1;
        (void)!::write(stop_done_, &one, sizeof one);
      }
    }
  }

  const int stop_request_;
  const int stop_done_;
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
