/*
 * Models a transmit queue by arithmetic alone: no byte is stored, and the fill at a given moment
 * follows from when the current run began, how many bytes it holds and the line's rate. transmit()
 * adds what fits to the pacer and sleeps until enough has left; drain() sleeps until the run is
 * over. Times are compared directly, so the pacer and the sleeps must use the same clock.
 */
#include "platform/serial/paced_serial_line.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/termination.h"
#include "platform/os/wake_fd.h"

namespace hell {
namespace {

// Absorbs the rounding of times computed as run start + bytes / rate.
constexpr double kByteEpsilon = 1e-6;

class SteadyPacedClock : public PacedClock {
 public:
  double now() override {
    return std::chrono::duration<double>(WakeClock::now().time_since_epoch()).count();
  }
  bool sleep(double seconds, int input_fd) override {
    // The order matters: a result of 1 stands for input_fd. A termination request also ends the
    // sleep but returns false, like the time running out, so drain() checks for it itself.
    const int fds[] = {termination_fd(), input_fd};
    return wait_for_readable(fds,
                             WakeClock::now() + std::chrono::duration_cast<WakeClock::duration>(
                                                    std::chrono::duration<double>(seconds))) == 1;
  }
};

}  // namespace

PacedClock& steady_paced_clock() {
  static SteadyPacedClock clock;
  return clock;
}

uint64_t LinePacer::sent(double now) const {
  if (now <= run_start_) return 0;
  // Without the epsilon, a writer woken exactly at the time room_at() gave could find 383.9999
  // bytes sent, floored to 383, and still no room.
  const double done = std::floor((now - run_start_) * rate_ + kByteEpsilon);
  if (done >= static_cast<double>(run_bytes_)) return run_bytes_;
  return static_cast<uint64_t>(done);
}

uint64_t LinePacer::queued(double now) const { return run_bytes_ - sent(now); }

double LinePacer::room_at(double now, uint64_t n, uint64_t capacity) const {
  if (queued(now) + n <= capacity) return now;
  // With 512 bytes in the run and 384 more to fit in a queue of 512, 384 must have left: at 960
  // bytes/s that is 0.4 s after the run began.
  const uint64_t must_leave = run_bytes_ + n - capacity;
  return std::max(now, run_start_ + static_cast<double>(must_leave) / rate_);
}

std::optional<double> LinePacer::add(double now, uint64_t n) {
  std::optional<double> idle_since;
  if (queued(now) == 0) {
    if (run_bytes_ > 0 && now > idle_at()) idle_since = idle_at();
    // Counted from the old start, the dry time would pass for sending time and the new bytes would
    // seem to have gone out already.
    run_start_ = now;
    run_bytes_ = 0;
  }
  run_bytes_ += n;
  return idle_since;
}

void LinePacer::set_rate(double now, double bytes_per_second) {
  // Must be read before rate_ changes, as what has left so far went at the old rate. A byte partly
  // sent still counts as queued.
  const uint64_t left = queued(now);
  run_start_ = now;
  run_bytes_ = left;
  rate_ = bytes_per_second;
}

// The paced queue for the one wait: room at the pacer's times, asleep on
// the line's clock.
class PacedSerialLine::PacedRoom : public RoomWaitQueue {
 public:
  explicit PacedRoom(PacedSerialLine& line) : line_(line) {}
  bool has_room(std::size_t units) override {
    const double t = line_.now();
    return line_.pacer_.room_at(t, units, kTransmitQueueBytes) <= t;
  }
  Woken sleep_for_room(std::size_t units, int input_fd) override {
    const double t = line_.now();
    const double due = line_.pacer_.room_at(t, units, kTransmitQueueBytes);
    if (line_.clock_.sleep(due - t, input_fd)) return Woken::kInput;
    late_ = line_.now() - due;
    return Woken::kTime;
  }
  std::optional<double> woke_late() const override { return late_; }

 private:
  PacedSerialLine& line_;
  double late_ = 0;  // s
};

PacedSerialLine::PacedSerialLine(std::string description, RoomWaitHooks hooks, PacedClock& clock)
    : description_(std::move(description)), hooks_(std::move(hooks)), clock_(clock) {}

void PacedSerialLine::apply_format(const FrameFormat& format) {
  pacer_.set_rate(now(), format.character_rate());
}

void PacedSerialLine::apply_modem_lines(ModemLines lines) {
  if (lines.rts && !rts_) keyed_since_ = now();
  rts_ = lines.rts;
}

void PacedSerialLine::reassert_modem_lines() {
  // Counts the keying from now, so that a queue that ran dry during the stop is not taken for an
  // underrun.
  if (rts_) keyed_since_ = now();
}

void PacedSerialLine::transmit(std::string_view bytes) {
  taken_ = 0;
  bool key_came = false;
  for (;;) {
    // What fits goes in at once, so that the queue is full when the writer
    // sleeps: it then wakes once per queue less the mark (380 bytes at 8 ms),
    // not once per whole write that no longer fits (330 at 40 px/s).
    const double t = now();
    const uint64_t queued = std::min<uint64_t>(pacer_.queued(t), kTransmitQueueBytes);
    const std::size_t n = std::min<std::size_t>(bytes.size(), kTransmitQueueBytes - queued);
    if (n > 0) {
      const std::optional<double> idle_since = pacer_.add(t, n);
      // Silence before the keying is no dead air: a line dry since 1.0 s counts if RTS has been up
      // since 0.5 s, but not if it rose at 1.2 s.
      if (idle_since && rts_ && keyed_since_ < *idle_since) ++underruns_;
      max_lead_ = std::max(max_lead_, pacer_.queued(t));
      bytes.remove_prefix(n);
      taken_ += n;
    }
    if (bytes.empty()) return;
    PacedRoom room(*this);
    // A write of 1000 bytes to an empty queue puts in 512 and has 488 left. With a mark of 128 the
    // wait asks for room for 488, as that is more than 512 - 128 = 384.
    wait_for_room(
        room, std::min(bytes.size(), kTransmitQueueBytes),
        room_to_wait_for(bytes.size(), low_water_bytes(hooks_, pacer_.rate(), kTransmitQueueBytes)),
        hooks_, &key_came);
  }
}

std::string PacedSerialLine::description() const { return description_; }

void PacedSerialLine::drain() {
  for (double t = now(); t < pacer_.idle_at(); t = now()) {
    throw_if_terminated();
    clock_.sleep(pacer_.idle_at() - t, -1);
  }
}

}  // namespace hell
