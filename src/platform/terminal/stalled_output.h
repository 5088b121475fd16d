// Keeps a terminal that stops reading (a stalled SSH session, a pty whose
// other end is not read) from holding the program: curses retries a write
// that a signal interrupts, so a blocked write would keep the program deaf
// to SIGTERM and the transmitter keyed for as long as the stall lasts.
//
// The writing thread brackets every write to the terminal with begin() and
// end(). A watch thread, asleep while no write is under way, diverts the
// output descriptor to /dev/null (so the write under way and every later one
// completes at once) and interrupts the writer with SIGWINCH when
// - a termination signal has arrived and a write has not finished
//   kTerminationGrace after it (or after its own start), or
// - a write begun while keyed has not finished after kStallLimit, or after
//   kBlockedWithoutAnswer where the terminal has not answered for
//   kStallLimit (quiet_since(), platform/terminal/status_probe.h): a writer
//   blocked in a write cannot read the answers itself. stalled() is then
//   true, and the writer ends the run as for a lost terminal.
// The writer may find the stall another way (a terminal that has stopped
// answering, platform/terminal/status_probe.h) and say so with
// stalled_while_keyed(): the output is diverted as well, so that nothing
// written on the way out waits on that terminal.
// After a diversion, unblock_on_terminal() keeps the last message on
// standard error from holding the program either.
#ifndef HELL_PLATFORM_TERMINAL_STALLED_OUTPUT_H_
#define HELL_PLATFORM_TERMINAL_STALLED_OUTPUT_H_

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include "platform/os/wake_fd.h"

namespace hell {

// Where `fd` is the terminal of `terminal_fd`, gives it an open file
// description of its own without blocking (the shell's keeps its modes):
// what the terminal does not take is then lost instead of waited for.
void unblock_on_terminal(int fd, int terminal_fd);

class StalledOutputWatch {
 public:
  static constexpr std::chrono::milliseconds kTerminationGrace{50};
  static constexpr std::chrono::milliseconds kStallLimit{2000};
  static constexpr std::chrono::milliseconds kBlockedWithoutAnswer{1000};

  // `fd` is the descriptor the writes go to: a copy of the terminal's own
  // that this watch may replace. The constructing thread is the writer.
  explicit StalledOutputWatch(int fd);
  // Stops the watch thread; before `fd` is closed.
  ~StalledOutputWatch();
  StalledOutputWatch(const StalledOutputWatch&) = delete;
  StalledOutputWatch& operator=(const StalledOutputWatch&) = delete;

  // Writer thread, between writes: since when the terminal, which has
  // answered before, has not answered while keyed (nullopt: no such time).
  void quiet_since(std::optional<std::chrono::steady_clock::time_point> since);
  // Writer thread only, around each write; `keyed`: the transmitter is on.
  void begin(bool keyed);
  void end();
  // Writer thread, between writes: the terminal has stalled while keyed.
  void stalled_while_keyed();
  // The output goes to /dev/null now.
  bool diverted() const { return diverted_.load(std::memory_order_acquire); }
  // Diverted because a write begun while keyed took longer than kStallLimit.
  bool stalled() const { return stalled_.load(std::memory_order_acquire); }

 private:
  using Clock = std::chrono::steady_clock;
  void run();
  void divert(bool stalled);
  void divert_output(bool stalled);

  int fd_;
  pthread_t writer_;
  // Odd while a write is under way; grows by 2 to wake the watch for its end.
  std::atomic<uint32_t> writes_{0};
  std::atomic<int64_t> started_ns_{0};  // steady clock, of the write under way
  std::atomic<int64_t> quiet_ns_{-1};   // steady clock; -1: not quiet
  std::atomic<bool> keyed_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> diverted_{false};
  std::atomic<bool> stalled_{false};
  WakeFd stop_;
  std::thread thread_;
};

}  // namespace hell

#endif  // HELL_PLATFORM_TERMINAL_STALLED_OUTPUT_H_
