/*
 * Measures how late a sleeping thread wakes and turns the worst lateness into a lead time. Samples
 * enter through record(), from probe() or a caller, and lead_seconds() scales the worst one kept,
 * adds a margin and clamps the result. One mutex guards the samples, so a WakeLatencyProbe's
 * thread can record while another reads.
 */
#include "platform/os/wake_latency.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "core/termination.h"
#include "platform/os/wake_fd.h"

namespace hell {

// std::clamp is undefined when its lower bound exceeds the upper, so most_ is raised to least_ if
// needed.
WakeLatency::WakeLatency(double initial_lead_seconds, double least_lead_seconds,
                         double most_lead_seconds)
    : initial_(initial_lead_seconds),
      least_(least_lead_seconds),
      most_(std::max(most_lead_seconds, least_lead_seconds)) {}

void WakeLatency::record(double late_seconds) {
  std::lock_guard lock(mutex_);
  // A full window is left only when the next sample comes; the oldest maximum is then overwritten,
  // so one bad wake stops counting after a while.
  if (in_window_ == kWakesPerWindow) {
    window_ = (window_ + 1) % kWindows;
    worst_[static_cast<std::size_t>(window_)] = 0;
    in_window_ = 0;
  }
  double& worst = worst_[static_cast<std::size_t>(window_)];
  worst = std::max(worst, late_seconds);
  ++in_window_;
  ++recorded_;
}

void WakeLatency::probe(int count, double sleep_seconds) {
  const auto length =
      std::chrono::duration_cast<WakeClock::duration>(std::chrono::duration<double>(sleep_seconds));
  for (int i = 0; i < count; ++i) {
    const WakeClock::time_point due = WakeClock::now() + length;
    // Only the termination signals can end it early; then the probe ends.
    const int fds[] = {termination_fd()};
    if (wait_for_readable(fds, due) >= 0) return;
    record(std::chrono::duration<double>(WakeClock::now() - due).count());
  }
}

// The caller holds mutex_; locking it again here would deadlock.
double WakeLatency::worst_locked() const { return *std::max_element(worst_.begin(), worst_.end()); }

double WakeLatency::lead_seconds() const {
  std::lock_guard lock(mutex_);
  if (recorded_ == 0) return std::clamp(initial_, least_, most_);
  return std::clamp(kHeadroom * worst_locked() + kMarginSeconds, least_, most_);
}

double WakeLatency::worst_seconds() const {
  std::lock_guard lock(mutex_);
  return worst_locked();
}

std::uint64_t WakeLatency::recorded() const {
  std::lock_guard lock(mutex_);
  return recorded_;
}

// The thread keeps a reference to `latency`, which must outlive this object.
WakeLatencyProbe::WakeLatencyProbe(WakeLatency& latency, std::function<void()> prepare)
    : thread_([&latency, prepare = std::move(prepare)] {
        block_caught_signals_on_this_thread();
        if (prepare) prepare();
        latency.probe(kProbes, kProbeSeconds);
      }) {}

// Waits until the probe has finished or a termination signal has cut it short.
WakeLatencyProbe::~WakeLatencyProbe() { thread_.join(); }

}  // namespace hell
