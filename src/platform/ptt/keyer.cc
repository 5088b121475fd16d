/*
 * Turns what the output reports (start, progress, end) into calls of the PTT line, using a few
 * flags and the times of the last keying, progress, read-back and beat. The program's calls change
 * that state under mutex_ and let it go before they touch the line; switch_mutex_ puts keyings and
 * drops in order and is taken before mutex_, never after. The keyer's thread, or its owner, calls
 * tick(), which picks one act under the mutex and carries it out afterwards. The first failure
 * stays in failure_, forces the PTT down and is thrown again by later calls such as key(),
 * release() and check().
 */
#include "platform/ptt/keyer.h"

#include <algorithm>
#include <chrono>

#include "core/program_end.h"
#include "core/termination.h"
#include "platform/os/wake_fd.h"

namespace hell {
namespace {

// Past the guard's moment by this much, so that the look it wakes for finds it passed.
constexpr double kGuardMargin = 0.001;  // s

// Counts seconds on the steady clock, so setting the system's time moves no lead, tail or guard.
class SteadyKeyingClock : public KeyingClock {
 public:
  double now() override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void sleep_until(double when) override {
    const int fds[] = {termination_fd()};
    // The wait may end early, so the time left is worked out anew each round. When
    // termination_fd() ends it, the next throw_if_terminated() leaves the sleep.
    for (double left = when - now(); left > 0; left = when - now()) {
      throw_if_terminated();
      wait_for_readable(fds, WakeClock::now() + std::chrono::duration_cast<WakeClock::duration>(
                                                    std::chrono::duration<double>(left)));
    }
    throw_if_terminated();
  }
};

// These four share one signature so that call() can take any of them as a plain function pointer.
// The setters answer nullopt, which never compares equal to true.
std::optional<bool> set_on(PttLine& line) {
  line.set_keyed(true);
  return std::nullopt;
}
std::optional<bool> set_off(PttLine& line) {
  line.set_keyed(false);
  return std::nullopt;
}
std::optional<bool> force_off(PttLine& line) {
  line.force_unkeyed();
  return std::nullopt;
}
std::optional<bool> read_back(PttLine& line) { return line.read_keyed(); }

}  // namespace

KeyingClock& steady_keying_clock() {
  static SteadyKeyingClock clock;
  return clock;
}

Keyer::Keyer(std::shared_ptr<PttLine> line, KeyerTiming timing, KeyingClock& clock,
             GuardianLink* guardian, std::function<void()> read_back)
    : line_(std::move(line)),
      timing_(std::move(timing)),
      clock_(clock),
      guardian_(guardian),
      read_back_(std::move(read_back)) {
  // Whether calls_ exists decides the route of each later line call. The thread starts last
  // because run() uses the other members at once.
  if (line_->may_block()) calls_ = std::make_unique<DeadlineCalls>(timing_.call_deadline);
  if (timing_.own_thread) thread_ = std::thread([this] { run(); });
}

Keyer::~Keyer() {
  {
    // Set under the mutex, so that run() cannot miss it between testing stop_ and going to sleep.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  // Joined before the forced drop: a tick still running could otherwise key again after it.
  if (thread_.joinable()) thread_.join();
  force_drop();
}

void Keyer::run() {
  block_caught_signals_on_this_thread();
  std::unique_lock lock(mutex_);
  while (!stop_) {
    // Asleep while unkeyed: only a keying gives the thread work.
    if (const std::optional<double> left = next_tick_in()) {
      // An early or spurious wake does no harm, as tick() decides by the clock and not by having
      // been woken.
      wake_.wait_for(lock, std::chrono::duration<double>(*left));
    } else {
      wake_.wait(lock);
    }
    if (stop_) break;
    // tick() locks mutex_ itself, and it is not recursive.
    lock.unlock();
    tick();
    lock.lock();
  }
}

std::optional<bool> Keyer::call(std::optional<bool> (*body)(PttLine&), const char* what) {
  if (calls_) {
    // A call left hung past its deadline may end after the keyer: it holds
    // the line and its answer itself.
    auto answer = std::make_shared<std::optional<bool>>();
    calls_->run([line = line_, answer, body] { *answer = body(*line); },
                std::string("the PTT (") + what + ")");
    return *answer;
  }
  // The watch's read-back does not take switch_mutex_, so this lock is what keeps it from
  // overlapping a keying or a drop.
  std::lock_guard lock(line_mutex_);
  return body(*line_);
}

void Keyer::rethrow_failure() const {
  if (failure_) std::rethrow_exception(failure_);
}

// Call it with neither mutex_ nor switch_mutex_ held, as force_drop() takes both. A second failure
// returns early: the first reason is kept and the owner is told once.
void Keyer::fail(std::exception_ptr error) noexcept {
  {
    std::lock_guard lock(mutex_);
    if (failure_) return;
    failure_ = error;
  }
  force_drop();
  if (on_failure_) on_failure_();
}

void Keyer::or_fail(std::unique_lock<std::mutex>& switching, const std::function<void()>& body) {
  try {
    body();
  } catch (const FatalError&) {
    // fail() reaches force_drop(), which locks switch_mutex_ again; still holding it here would
    // deadlock.
    switching.unlock();
    fail(std::current_exception());
    throw;
  }
}

void Keyer::tell_keyed() {
  if (guardian_) guardian_->keyed();
  guardian_keyed_ = true;
}

// Speaks at most once per keyed(), so a forced drop after an orderly one is not reported twice.
void Keyer::tell_unkeyed() {
  if (guardian_ && guardian_keyed_) guardian_->unkeyed();
  guardian_keyed_ = false;
}

void Keyer::key() {
  std::unique_lock switching(switch_mutex_);
  {
    std::lock_guard lock(mutex_);
    rethrow_failure();
    if (keyed_) {
      // Within the tail only the release is undone. release() has already cleared lead_due_, so
      // wait_for_lead() returns at once.
      released_ = false;
      return;
    }
    // Told before the line is touched: if the keying then fails or hangs, the guardian already
    // counts the PTT as keyed.
    tell_keyed();
  }
  or_fail(switching, [this] { call(set_on, "keying"); });
  {
    std::lock_guard lock(mutex_);
    const double now = clock_.now();
    keyed_ = true;
    released_ = false;
    // Read after the line call, so a slow keying does not eat into the lead: begun at 10.0 and
    // done at 10.1, a lead of 0.2 s ends at 10.3.
    keyed_at_ = fed_at_ = watched_at_ = beat_at_ = now;
    lead_due_ = timing_.lead > 0;
  }
  wake_.notify_one();
}

void Keyer::release() {
  bool now_due = false;
  {
    std::lock_guard lock(mutex_);
    rethrow_failure();
    if (!keyed_ || released_) return;
    released_ = true;
    lead_due_ = false;
    // With the last progress at 0.1 and a tail of 0.25, the tail ended at 0.35, so a release at
    // 4.0 drops at once. The drop waits until mutex_ is let go, since it takes switch_mutex_
    // first.
    now_due = clock_.now() >= fed_at_ + timing_.tail;
  }
  if (now_due) {
    drop();
  } else {
    wake_.notify_one();  // the tail's end is now the first moment
  }
}

// The thread needs no wake: at the old tail's end it finds released_ false and works out its next
// moment.
void Keyer::cancel_release() {
  std::lock_guard lock(mutex_);
  released_ = false;
}

void Keyer::wait_for_lead() {
  double until = 0;
  {
    std::lock_guard lock(mutex_);
    rethrow_failure();
    if (!lead_due_) return;
    until = keyed_at_ + timing_.lead;
  }
  // Slept without the mutex, so that ticks can go on sending the guardian its beats.
  clock_.sleep_until(until);
  std::lock_guard lock(mutex_);
  lead_due_ = false;
  // The feed guard counts from the end of the lead, as no output could come before it.
  fed_at_ = clock_.now();
}

// Takes only mutex_, which is never held across a line call, so a hung line cannot hold up the
// output.
void Keyer::progress() {
  std::lock_guard lock(mutex_);
  fed_at_ = clock_.now();
  if (keyed_ && guardian_) guardian_->progress();
}

void Keyer::output_holding(bool holding) {
  std::lock_guard lock(mutex_);
  // Holding at 5.0 and empty at 5.5 sets fed_at_ to 5.5, and a tail of 0.25 ends at 5.75; an empty
  // look at 5.6 changes nothing.
  if (holding || was_holding_) {
    fed_at_ = clock_.now();
    if (keyed_ && holding && guardian_) guardian_->progress();
  }
  was_holding_ = holding;
}

void Keyer::drop_line() {
  call(set_off, "drop");
  // Only a definite true fails the drop; a line that cannot tell (nullopt) passes.
  if (call(read_back, "read-back") == true) {
    throw FatalError(
        "PTT still reads keyed after it was set off; check the wiring and that nothing else keys "
        "the radio");
  }
}

void Keyer::drop() { drop_unless_keyed_again(false); }

void Keyer::drop_unless_keyed_again(bool only_released) {
  std::unique_lock switching(switch_mutex_);
  {
    std::lock_guard lock(mutex_);
    if (!keyed_) return;
    // Tested again here, because key(), cancel_release() or new progress may have come since
    // decide_tick() let the mutex go.
    if (only_released && (!released_ || clock_.now() < fed_at_ + timing_.tail)) return;
    // Unkeyed from here: an output that starts meanwhile keys again (key()
    // waits for this drop), rather than finding it keyed and sending into it.
    keyed_ = false;
    released_ = false;
    lead_due_ = false;
  }
  or_fail(switching, [this] { drop_line(); });
  // Reached only when the line was set off without a failure; after a throw, telling the guardian
  // is left to force_drop().
  std::lock_guard lock(mutex_);
  tell_unkeyed();
}

// Does not look at keyed_ first: a keying that failed leaves it false although the line may have
// switched.
void Keyer::force_drop() noexcept {
  std::lock_guard switching(switch_mutex_);
  {
    std::lock_guard lock(mutex_);
    keyed_ = false;
    released_ = false;
    lead_due_ = false;
  }
  try {
    call(force_off, "drop");
    // A forced drop says nothing of its failure: only the read-back lets the
    // guardian stand down. Reading keyed, failing or hung, the guardian,
    // still told keyed, drops it from outside at the program's end.
    if (call(read_back, "read-back") == true) return;
  } catch (...) {
    return;
  }
  std::lock_guard lock(mutex_);
  tell_unkeyed();
}

void Keyer::key_again() {
  std::unique_lock switching(switch_mutex_);
  {
    std::lock_guard lock(mutex_);
    rethrow_failure();
    if (!keyed_) return;
    tell_keyed();
    keyed_at_ = fed_at_ = watched_at_ = beat_at_ = clock_.now();
    // In a running tail no further output is due, so no lead is started.
    lead_due_ = !released_ && timing_.lead > 0;
  }
  or_fail(switching, [this] { call(set_on, "keying"); });
  wake_.notify_one();
}

// If the drop throws, finish() is not sent and the guardian stays on duty.
void Keyer::finish() {
  drop();
  std::lock_guard lock(mutex_);
  if (guardian_) guardian_->finish();
}

void Keyer::check() {
  {
    std::lock_guard lock(mutex_);
    rethrow_failure();
  }
  try {
    // A line that may block fails only through its calls; its check() would
    // wait behind a hung one.
    if (!calls_) line_->check();
    // Calls to the guardian are made under mutex_, from whichever thread. The lock is gone again
    // by the time the handler below calls fail().
    if (guardian_) {
      std::lock_guard lock(mutex_);
      guardian_->check();
    }
  } catch (const FatalError&) {
    fail(std::current_exception());
    throw;
  }
}

bool Keyer::keyed() const {
  std::lock_guard lock(mutex_);
  return keyed_;
}

bool Keyer::released() const {
  std::lock_guard lock(mutex_);
  return released_;
}

void Keyer::wait_for_tail() {
  double until = 0;
  {
    std::lock_guard lock(mutex_);
    rethrow_failure();
    if (!keyed_ || !released_) return;
    until = fed_at_ + timing_.tail;
  }
  clock_.sleep_until(until);
  // Should the keyer's thread have dropped at the same moment, this finds keyed_ false and does
  // nothing.
  drop();
}

void Keyer::set_tail(double tail_seconds, double held_seconds) {
  {
    std::lock_guard lock(mutex_);
    timing_.tail = tail_seconds;
    timing_.held = held_seconds;
  }
  // The thread may be asleep until a moment worked out from the old tail.
  wake_.notify_one();
}

void Keyer::set_on_failure(std::function<void()> notice) { on_failure_ = std::move(notice); }

// Last progress at 5.4, held 0.5 and a grace of 5 give 10.9. The guard fires only past that
// moment, so a look at 10.9 keeps the PTT and one at 10.91 drops it.
double Keyer::guard_at() const {
  return fed_at_ + timing_.held + timing_.feed_grace + (lead_due_ ? timing_.lead : 0);
}

std::optional<double> Keyer::time_to_next_tick() const {
  std::lock_guard lock(mutex_);
  return next_tick_in();
}

std::optional<double> Keyer::next_tick_in() const {
  if (failure_ || !keyed_) return std::nullopt;
  // With the default timing and a keying at 0, the guard's 5.001 loses to the watch's 0.3, so the
  // next look comes at 0.3.
  double at = released_ ? fed_at_ + timing_.tail
                        : std::min(guard_at() + kGuardMargin, watched_at_ + timing_.watch_period);
  if (guardian_ && (released_ || lead_due_)) at = std::min(at, beat_at_ + kGuardianBeat);
  // A moment already past gives 0, an immediate look, and not a negative wait.
  return std::max(0.0, at - clock_.now());
}

void Keyer::tick() { act_on(decide_tick()); }

Keyer::Act Keyer::decide_tick() {
  Act act = Act::kNone;
  std::lock_guard lock(mutex_);
  if (failure_ || !keyed_) return Act::kNone;
  const double now = clock_.now();
  try {
    if (guardian_) {
      guardian_->check();
      // The guardian dropped the PTT while the program was stopped or hung.
      if (guardian_->take_guardian_drop()) act = Act::kKeyAgain;
      // The lead and the tail are the keyer's own output while on time.
      if ((released_ || lead_due_) && now >= beat_at_ + kGuardianBeat) {
        beat_at_ = now;
        guardian_->progress();
      }
    }
  } catch (const FatalError&) {
    // Stored directly, since fail() would lock the mutex held here; kGuard does the rest of its
    // work.
    failure_ = std::current_exception();
    act = Act::kGuard;
  }
  // Left empty on purpose: the guardian's part has already chosen the act.
  if (act != Act::kNone) {
  } else if (released_) {
    if (now >= fed_at_ + timing_.tail) act = Act::kDrop;
  } else if (now > guard_at()) {
    failure_ = std::make_exception_ptr(FatalError(
        "PTT dropped: nothing was sent for " +
        std::to_string(static_cast<int>(timing_.feed_grace)) +
        " s while the transmitter was keyed; the program had stopped feeding " + timing_.output));
    act = Act::kGuard;
  } else if (now >= watched_at_ + timing_.watch_period) {
    // Set when the look is chosen, so the period runs from the start of a read-back and a late
    // look is not made up for by several.
    watched_at_ = now;
    act = Act::kWatch;
  }
  return act;
}

// Runs with mutex_ free, as every act but kNone calls the line.
void Keyer::act_on(Act act) {
  switch (act) {
    case Act::kNone:
      return;
    case Act::kKeyAgain:
      try {
        key_again();
      } catch (const FatalError&) {
        // kept for the next call
      }
      return;
    // fail() would return early here because failure_ is already set, so its drop and its notice
    // are done directly.
    case Act::kGuard:
      // The failure is kept; now the PTT goes down and the owner hears of it.
      force_drop();
      if (on_failure_) on_failure_();
      return;
    case Act::kDrop:
      try {
        drop_unless_keyed_again(true);
      } catch (const FatalError&) {
        // kept by drop() for the next call
      }
      return;
    case Act::kWatch:
      try {
        // Only a throw counts as a failure here; the value read is not used.
        call(read_back, "read-back");
        if (read_back_) read_back_();
      } catch (const FatalError&) {
        fail(std::current_exception());
      }
      return;
  }
}

}  // namespace hell
