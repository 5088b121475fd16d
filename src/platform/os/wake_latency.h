// How late this machine wakes a thread that sleeps until a moment, and so
// how much of the line a writer that feeds a queue in real time must leave in
// it when it goes to sleep (its lead, in seconds of output).
//
// A writer that sleeps until the queue is down to a low-water mark wakes once
// per (queue - mark) bytes: the smaller the mark, the rarer the wake-ups
// (512 bytes at 16457 bytes/s: 32 a second at a mark of 0, 43 at 128 bytes,
// 128 at 384). But the mark is the lead the line has left when the writer is
// due to wake: a wake-up that comes later than that runs the line dry (dead
// air). How late wake-ups come depends on the machine, on the real-time
// grant and on the load, so the lead is measured, not fixed: a probe at start
// (a few short sleeps of a thread like the writer), then every wake-up of the
// writer itself (record()). The lead is the worst lateness of the last
// kWindows windows of kWakesPerWindow wake-ups, with headroom, within the
// least and the most the writer allows: a late wake-up raises it at once,
// and it comes down again only after as many wake-ups as the windows hold
// (about 50 s of sending), so a machine that is sometimes slow keeps the
// lead it needs. The least lead is the margin for the first wake-up later
// than any seen yet, which no measurement can foresee.
//
// Thread-safe: the writer records and asks, a probe thread records.
#ifndef HELL_PLATFORM_OS_WAKE_LATENCY_H_
#define HELL_PLATFORM_OS_WAKE_LATENCY_H_

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace hell {

class WakeLatency {
 public:
  // Lead per second of the worst lateness held, and seconds added to it
  // (the writer's own work from its wake-up to the write).
  static constexpr double kHeadroom = 1.5;
  static constexpr double kMarginSeconds = 0.001;
  static constexpr int kWakesPerWindow = 256;
  static constexpr int kWindows = 8;

  // `initial_lead_seconds` until the first lateness is known; then never
  // below `least_lead_seconds` nor above `most_lead_seconds` (what the queue
  // can hold and still batch the writes; at least the least).
  WakeLatency(double initial_lead_seconds, double least_lead_seconds, double most_lead_seconds);

  // How late (s) a wake-up came after the moment it was asked for; a
  // negative figure (woken early) counts as 0.
  void record(double late_seconds);
  // Sleeps `count` times for `sleep_seconds` on the calling thread and
  // records how late each woke. For a thread that sleeps as the writer does
  // (the same grant), at start.
  void probe(int count, double sleep_seconds);

  // The lead (s) the queue must hold when the writer is due to wake.
  double lead_seconds() const;
  // The worst lateness (s) held in the windows, and the wake-ups recorded.
  double worst_seconds() const;
  std::uint64_t recorded() const;

 private:
  double worst_locked() const;

  mutable std::mutex mutex_;
  const double initial_;
  const double least_;
  const double most_;
  std::array<double, kWindows> worst_{};  // per window, the current one at `window_`
  int window_ = 0;
  int in_window_ = 0;
  std::uint64_t recorded_ = 0;
};

// The probe at start, on a thread of its own so that the start-up does not
// wait for it: `prepare` runs first on that thread (to ask for the grant the
// writer has), then kProbes sleeps of kProbeSeconds. Joined by the
// destructor; a termination signal ends the probe at once.
class WakeLatencyProbe {
 public:
  static constexpr int kProbes = 16;
  static constexpr double kProbeSeconds = 0.002;

  WakeLatencyProbe(WakeLatency& latency, std::function<void()> prepare);
  ~WakeLatencyProbe();
  WakeLatencyProbe(const WakeLatencyProbe&) = delete;
  WakeLatencyProbe& operator=(const WakeLatencyProbe&) = delete;

 private:
  std::thread thread_;
};

}  // namespace hell

#endif  // HELL_PLATFORM_OS_WAKE_LATENCY_H_
