#include "platform/os/wake_fd.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/program_end.h"
#include "core/termination.h"

namespace hell {
namespace {

// The notifier of the signal handler can only reach a global.
int g_termination_fd = -1;

extern "C" void wake_on_termination() {
  const int saved = errno;
  const std::uint64_t one = 1;
  if (g_termination_fd >= 0) (void)!::write(g_termination_fd, &one, sizeof one);
  errno = saved;
}

int make_termination_fd() {
  g_termination_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (g_termination_fd >= 0) {
    set_termination_notifier(wake_on_termination);
    if (termination_signal() != 0) wake_on_termination();
  }
  return g_termination_fd;
}

}  // namespace

WakeFd::WakeFd() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (fd_ < 0) {
    throw FatalError(std::string("cannot create an event descriptor: ") + std::strerror(errno) +
                     "; close other programs or raise the limit of open files (ulimit -n)");
  }
}

WakeFd::~WakeFd() { ::close(fd_); }

void WakeFd::notify() noexcept {
  const std::uint64_t one = 1;
  (void)!::write(fd_, &one, sizeof one);
}

void WakeFd::clear() noexcept { clear_wake_fd(fd_); }

void clear_wake_fd(int fd) noexcept {
  std::uint64_t count = 0;
  if (fd >= 0) (void)!::read(fd, &count, sizeof count);
}

bool WakeFd::wait_until(std::optional<WakeClock::time_point> until) {
  const int fds[] = {fd_, termination_fd()};
  if (termination_signal() != 0) return false;
  if (wait_for_readable(fds, until) != 0) return false;
  clear();
  return true;
}

int termination_fd() {
  static const int fd = make_termination_fd();
  return fd;
}

namespace {

// The time left until `until` in `timeout`, or null (no limit) without one.
timespec* time_left(std::optional<WakeClock::time_point> until, timespec& timeout) {
  if (!until) return nullptr;
  const auto left = std::max(WakeClock::duration::zero(), *until - WakeClock::now());
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  timeout.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  return &timeout;
}

// The index of the first descriptor ppoll found readable, -1 when there is
// none. The handler records the signal before it writes the termination
// descriptor, so a readable one with no signal recorded was written by a
// forked child (the descriptor is shared across fork): not this process's
// signal, emptied and passed over.
int first_readable(std::span<pollfd> polled) {
  for (std::size_t i = 0; i < polled.size(); ++i) {
    if (polled[i].revents == 0) continue;
    if (polled[i].fd == termination_fd() && termination_signal() == 0) {
      clear_wake_fd(polled[i].fd);
      polled[i].revents = 0;
      continue;
    }
    return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

int wait_for_readable(std::span<const int> fds, std::optional<WakeClock::time_point> until) {
  // Every sleep of the sending path comes here: no allocation for the few
  // descriptors a wait watches.
  std::array<pollfd, 8> few{};
  std::vector<pollfd> many(fds.size() > few.size() ? fds.size() : 0);
  const std::span<pollfd> polled =
      many.empty() ? std::span<pollfd>(few).first(fds.size()) : std::span<pollfd>(many);
  for (std::size_t i = 0; i < fds.size(); ++i) polled[i] = {fds[i], POLLIN, 0};
  for (;;) {
    timespec timeout{};
    // ppoll leaves out descriptors below 0 by itself.
    const int ready = ::ppoll(polled.data(), polled.size(), time_left(until, timeout), nullptr);
    if (ready < 0 && errno != EINTR) {
      // Returning would make every caller's loop wait again at once: a
      // spin at full speed where the system (a sandbox, an emulator) has no
      // ppoll or refuses it.
      throw FatalError(std::string("cannot wait for the devices (ppoll: ") + std::strerror(errno) +
                       "); the system or emulator refuses the call the program waits with");
    }
    if (ready <= 0) return -1;
    if (const int readable = first_readable(polled); readable >= 0) return readable;
  }
}

}  // namespace hell
