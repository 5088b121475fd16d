// Wake-ups between threads without polling: an eventfd that one thread (or
// an audio callback, or a signal handler) makes readable and another sleeps
// on in ppoll, together with the descriptor of the termination signals.
#ifndef HELL_PLATFORM_OS_WAKE_FD_H_
#define HELL_PLATFORM_OS_WAKE_FD_H_

#include <chrono>
#include <optional>
#include <span>

namespace hell {

using WakeClock = std::chrono::steady_clock;

class WakeFd {
 public:
  // Throws FatalError when the system gives no descriptor.
  WakeFd();
  ~WakeFd();
  WakeFd(const WakeFd&) = delete;
  WakeFd& operator=(const WakeFd&) = delete;

  // Readable from the first notify() to the next clear().
  int fd() const { return fd_; }
  // Any thread, a signal handler too: never blocks, locks or allocates.
  void notify() noexcept;
  // Takes back every notify() so far.
  void clear() noexcept;
  // Sleeps until notified, a termination signal has come or `until` has
  // passed (nullopt: no deadline). True when notified; the notice is then
  // cleared. Returns at once, false, once a termination signal has come.
  bool wait_until(std::optional<WakeClock::time_point> until);

 private:
  int fd_ = -1;
};

// Takes back every notice of the WakeFd whose descriptor is `fd` (< 0: none).
void clear_wake_fd(int fd) noexcept;

// A descriptor that is readable for good once a termination signal has
// come (core/termination); created, and its notifier installed, by the first
// call. Every sleep of the program watches it. -1 if it cannot be made.
int termination_fd();

// Sleeps in one ppoll until one of `fds` (entries < 0 are left out) is
// readable or `until` passes. Returns the index of the first readable one,
// or -1 after the deadline or a signal. Throws FatalError when ppoll fails
// otherwise (not there, refused), which would return at once every time.
int wait_for_readable(std::span<const int> fds, std::optional<WakeClock::time_point> until);

}  // namespace hell

#endif  // HELL_PLATFORM_OS_WAKE_FD_H_
