/*
 * Turns RTS changes and writes from the program into a keyed transmitter, with the deferred work
 * done in tick(). Keying records the times that the lead, the guard and the watch count from;
 * transmit() moves the feed time on, and next_tick_in() works out from the same fields when tick()
 * is next due. A failure found by tick() is stored after or before the lines drop, under one lock,
 * and thrown by the program's next keying or write.
 */
#include "platform/ptt/keying_host.h"

#include <algorithm>
#include <chrono>

#include "core/program_end.h"
#include "core/termination.h"
#include "platform/os/wake_fd.h"

namespace hell {
namespace {

// Past the guard's moment by this much, so that the look it wakes for finds it passed.
constexpr double kGuardMargin = 0.001;  // s

class SteadyKeyingClock : public KeyingClock {
 public:
  double now() override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  // Waits on the termination descriptor, so a signal ends the sleep early. The loop works out the
  // rest anew each time, since a wait may return before its deadline.
  void sleep_until(double when) override {
    const int fds[] = {termination_fd()};
    for (double left = when - now(); left > 0; left = when - now()) {
      throw_if_terminated();
      wait_for_readable(fds, WakeClock::now() + std::chrono::duration_cast<WakeClock::duration>(
                                                    std::chrono::duration<double>(left)));
    }
    throw_if_terminated();
  }
};

}  // namespace

KeyingClock& steady_keying_clock() {
  static SteadyKeyingClock clock;
  return clock;
}

KeyingHost::KeyingHost(std::unique_ptr<SerialHost> line, std::unique_ptr<PttLine> ptt,
                       KeyingTiming timing, KeyingClock& clock)
    : line_(std::move(line)), ptt_(std::move(ptt)), timing_(timing), clock_(clock) {
  // The guard comes before the thread, and both come after the other members are set up, because
  // run() uses them as soon as it starts.
  if (ptt_) signal_guard_.emplace(*ptt_);
  if (timing_.own_thread) thread_ = std::thread([this] { run(); });
}

KeyingHost::~KeyingHost() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so the thread cannot check stop_, miss the notify and then sleep for
    // good.
    stop_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  // The signal guard stays until the lines are down, so a signal arriving meanwhile still drops
  // the PTT.
  drop_all();
  signal_guard_.reset();
}

void KeyingHost::run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    // Asleep while unkeyed: only a keying gives the thread work.
    if (const std::optional<double> left = next_tick_in()) {
      wake_.wait_for(lock, std::chrono::duration<double>(*left));
    } else {
      wake_.wait(lock);
    }
    if (stop_) break;
    // tick() takes the mutex itself, and it is not recursive. A stop set in this gap is seen by
    // the loop's condition.
    lock.unlock();
    tick();
    lock.lock();
  }
}

void KeyingHost::drive(bool keyed) {
  if (ptt_) {
    ptt_->set_keyed(keyed);
  } else {
    line_->apply_modem_lines({dtr_, keyed});
  }
  // Reached only if the call above did not throw, so a failed change leaves keyed_ at its old
  // value.
  keyed_ = keyed;
}

void KeyingHost::drop_all() noexcept {
  line_->drop_rts();
  if (ptt_) ptt_->force_unkeyed();
  keyed_ = false;
  drop_pending_ = false;
  lead_due_ = false;
}

// The failure is never cleared: once one is stored, every later call that checks it throws it
// again.
void KeyingHost::rethrow_failure() {
  if (failure_) std::rethrow_exception(failure_);
}

void KeyingHost::apply_format(const LineFormat& format) { line_->apply_format(format); }

void KeyingHost::apply_modem_lines(ModemLines lines) {
  std::unique_lock lock(mutex_);
  rethrow_failure();
  if (lines.dtr != dtr_) {
    dtr_ = lines.dtr;
    // Sends the RTS that is in force, not the one asked for: during a tail keyed_ is still true,
    // so a DTR change does not cut it short.
    line_->apply_modem_lines({dtr_, keyed_ && !ptt_});
  }
  const double now = clock_.now();
  if (lines.rts) {
    drop_pending_ = false;
    if (!keyed_) {
      drive(true);
      keyed_at_ = now;
      fed_at_ = now;
      watched_at_ = now;
      lead_due_ = timing_.lead > 0;
      lock.unlock();
      wake_.notify_one();
    }
  } else if (keyed_ && !drop_pending_) {
    lead_due_ = false;
    if (timing_.tail > 0) {
      drop_pending_ = true;
      drop_at_ = now + timing_.tail;
      lock.unlock();
      wake_.notify_one();  // the tail's end is now the first moment
    } else {
      drive(false);
    }
  }
}

void KeyingHost::transmit(std::string_view bytes) {
  double lead_until = 0;
  {
    std::lock_guard lock(mutex_);
    rethrow_failure();
    if (lead_due_) {
      // Cleared before the wait, so only one write after a keying waits. With keying at 100 s and
      // a lead of 0.25 s it waits until 100.25 s. The sleep and the write run without the mutex,
      // leaving tick() free to act.
      lead_due_ = false;
      lead_until = keyed_at_ + timing_.lead;
    }
    if (ptt_) ptt_->check();
  }
  if (lead_until > 0) clock_.sleep_until(lead_until);
  line_->transmit(bytes);
  std::lock_guard lock(mutex_);
  fed_at_ = clock_.now();
}

void KeyingHost::drain() {
  line_->drain();
  std::lock_guard lock(mutex_);
  if (drop_pending_) {
    // Sleeps with the mutex held, so tick() cannot drop the PTT in between; it finds the host
    // unkeyed afterwards. If a signal ends the sleep by throwing, the drop stays pending.
    clock_.sleep_until(drop_at_);
    drop_pending_ = false;
    drive(false);
  }
}

void KeyingHost::reassert_modem_lines() {
  std::lock_guard lock(mutex_);
  rethrow_failure();
  line_->reassert_modem_lines();
  // A drop by the signal guard goes straight to the PTT and leaves keyed_ alone, so keyed_ still
  // tells whether to key again.
  if (ptt_ && keyed_) ptt_->set_keyed(true);
}

void KeyingHost::drop_rts() noexcept {
  std::lock_guard lock(mutex_);
  drop_all();
}

bool KeyingHost::keyed() const {
  std::lock_guard lock(mutex_);
  return keyed_;
}

std::optional<double> KeyingHost::time_to_next_tick() const {
  std::lock_guard lock(mutex_);
  return next_tick_in();
}

std::optional<double> KeyingHost::next_tick_in() const {
  if (failure_ || !keyed_) return std::nullopt;
  const double now = clock_.now();
  if (drop_pending_) return std::max(0.0, drop_at_ - now);
  const double guard =
      fed_at_ + timing_.held + timing_.feed_grace + (lead_due_ ? timing_.lead : 0) + kGuardMargin;
  // With the default timing, fed and watched at 100 s, the guard is due at 105.001 s and the
  // read-back at 100.5 s, so the result at 100 s is 0.5. A moment already past gives 0.
  return std::max(0.0, std::min(guard, watched_at_ + timing_.watch_period) - now);
}

void KeyingHost::tick() {
  std::lock_guard lock(mutex_);
  if (failure_ || !keyed_) return;
  const double now = clock_.now();
  try {
    if (drop_pending_) {
      if (now >= drop_at_) {
        drop_pending_ = false;
        drive(false);
      }
      // During a tail neither the guard nor the watch runs, as the PTT is about to drop anyway.
      return;
    }
    if (now > fed_at_ + timing_.held + timing_.feed_grace + (lead_due_ ? timing_.lead : 0)) {
      drop_all();
      failure_ = std::make_exception_ptr(
          FatalError("PTT dropped: nothing was sent for " +
                     std::to_string(static_cast<int>(timing_.feed_grace)) +
                     " s while the transmitter was keyed; the program had stopped feeding the "
                     "line"));
      return;
    }
    if (now >= watched_at_ + timing_.watch_period) {
      // Counts from now, not from the moment that was due, so a late tick is not followed by a
      // burst of read-backs.
      watched_at_ = now;
      // The state read is not used; only a throw matters, as the sign of a lost link.
      if (ptt_) ptt_->read_keyed();
      line_->read_back_modem_lines();
    }
  } catch (const FatalError&) {
    failure_ = std::current_exception();
    drop_all();
  }
}

}  // namespace hell
