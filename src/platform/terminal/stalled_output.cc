/*
 * Runs a thread beside the writer that cuts off a terminal write lasting too long. begin()
 * publishes the write's start and keyed flag through atomics, then makes the count writes_ odd;
 * run() wakes on that and sleeps until a deadline. If the count has not moved by then, and the
 * write was keyed or a termination signal has come, divert() swaps the descriptor and interrupts
 * the writer, and the thread ends.
 */
#include "platform/terminal/stalled_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <string>

#include "core/termination.h"

namespace hell {
namespace {

int64_t to_ns(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

std::chrono::steady_clock::time_point from_ns(int64_t ns) {
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns));
}

// Compares the devices themselves; a regular file, a pipe or a failed fstat gives false.
bool same_terminal(int a, int b) {
  struct stat sa {
  }, sb{};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) &&
         sa.st_rdev == sb.st_rdev;
}

}  // namespace

void unblock_on_terminal(int fd, int terminal_fd) {
  if (!same_terminal(fd, terminal_fd)) return;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const int again = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (again < 0) return;
  dup3(again, fd, 0);
  close(again);
}

StalledOutputWatch::StalledOutputWatch(int fd) : fd_(fd), writer_(pthread_self()) {
  thread_ = std::thread([this] { run(); });
}

StalledOutputWatch::~StalledOutputWatch() {
  stopping_.store(true, std::memory_order_release);
  // Adding 2 changes the value the thread may be waiting on but keeps its parity; stop_ wakes it
  // from its other sleep, on descriptors.
  writes_.fetch_add(2, std::memory_order_acq_rel);
  writes_.notify_all();
  stop_.notify();
  thread_.join();
}

void StalledOutputWatch::begin(bool keyed) {
  keyed_.store(keyed, std::memory_order_relaxed);
  started_ns_.store(to_ns(Clock::now()), std::memory_order_relaxed);
  // The release makes the two relaxed stores above visible to run() once it reads the odd count,
  // so they must come first.
  writes_.fetch_add(1, std::memory_order_acq_rel);
  // A system call only when the watch sleeps until a write begins.
  writes_.notify_one();
}

void StalledOutputWatch::quiet_since(std::optional<Clock::time_point> since) {
  quiet_ns_.store(since ? to_ns(*since) : -1, std::memory_order_relaxed);
}

void StalledOutputWatch::end() { writes_.fetch_add(1, std::memory_order_acq_rel); }

void StalledOutputWatch::run() {
  block_caught_signals_on_this_thread();
  std::optional<Clock::time_point> terminated_at;
  while (!stopping_.load(std::memory_order_acquire)) {
    const uint32_t writes = writes_.load(std::memory_order_acquire);
    if (writes % 2 == 0) {
      writes_.wait(writes, std::memory_order_acquire);
      continue;
    }
    const Clock::time_point started = from_ns(started_ns_.load(std::memory_order_relaxed));
    const bool keyed = keyed_.load(std::memory_order_relaxed);
    if (termination_signal() != 0) {
      if (!terminated_at) terminated_at = Clock::now();
      // A signal noticed at 100 ms gives a write begun at 0 until 150 ms, and one begun at 120 ms
      // until 170 ms.
      const Clock::time_point due = std::max(started, *terminated_at) + kTerminationGrace;
      if (Clock::now() >= due) {
        if (writes_.load(std::memory_order_acquire) == writes) return divert(false);
        continue;
      }
      // The termination descriptor stays readable: only the stop is watched.
      const int fds[] = {stop_.fd()};
      wait_for_readable(fds, due);
      continue;
    }
    // Unkeyed, the limit is only a time to look again, and no diversion follows from it.
    Clock::time_point limit = keyed ? started + kStallLimit : Clock::now() + kStallLimit;
    if (const int64_t quiet = quiet_ns_.load(std::memory_order_relaxed); keyed && quiet >= 0) {
      // A write begun at 10 s with silence since 8.5 s is due at max(11, 10.5) = 11 s instead of
      // 12 s.
      limit =
          std::min(limit, std::max(started + kBlockedWithoutAnswer, from_ns(quiet) + kStallLimit));
    }
    const int fds[] = {stop_.fd(), termination_fd()};
    wait_for_readable(fds, limit);
    if (stopping_.load(std::memory_order_acquire) || termination_signal() != 0) continue;
    if (writes_.load(std::memory_order_acquire) != writes) continue;  // that write ended
    if (keyed && Clock::now() >= limit) return divert(true);
  }
}

void StalledOutputWatch::divert(bool stalled) {
  // The swap comes before the signal: a writer interrupted first could retry on the old terminal
  // and block again.
  divert_output(stalled);
  // The write under way returns EINTR, and curses writes again, to /dev/null.
  pthread_kill(writer_, SIGWINCH);
}

void StalledOutputWatch::divert_output(bool stalled) {
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    dup3(null, fd_, O_CLOEXEC);
    close(null);
  }
  stalled_.store(stalled, std::memory_order_release);
  diverted_.store(true, std::memory_order_release);
}

void StalledOutputWatch::stalled_while_keyed() { divert_output(true); }

}  // namespace hell
