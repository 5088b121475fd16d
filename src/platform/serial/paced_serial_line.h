// A serial line without a device: the bytes leave a 512-byte queue at the
// character rate of the programmed format (16457.14 bytes/s at 115200 bit/s
// 5N1), in real time, for --capture and --ptt-log without a port. LinePacer
// is the queue's arithmetic, shared with the virtual line of the tests.
#ifndef HELL_PLATFORM_SERIAL_PACED_SERIAL_LINE_H_
#define HELL_PLATFORM_SERIAL_PACED_SERIAL_LINE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/serial/com_driver.h"

namespace hell {

// The arithmetic of a queue drained at a fixed rate: bytes go out back to
// back from the moment they are queued; the line idles (mark) while empty.
// Times in seconds on any clock that starts at 0 or later.
class LinePacer {
 public:
  // Bytes per second from `now` on; bytes already queued go out at the new rate.
  void set_rate(double now, double bytes_per_second);
  double rate() const { return rate_; }
  // Bytes queued and not yet fully sent at `now` (the one on the line counts).
  uint64_t queued(double now) const;
  // The earliest time from which `n` more bytes fit in `capacity`.
  double room_at(double now, uint64_t n, uint64_t capacity) const;
  // Queues `n` bytes at `now`. When the line had fallen idle after earlier
  // bytes (an empty queue between two writes), returns the time it did.
  std::optional<double> add(double now, uint64_t n);
  // When the last queued byte has left the line.
  double idle_at() const { return run_start_ + static_cast<double>(run_bytes_) / rate_; }

 private:
  uint64_t sent(double now) const;

  double rate_ = 1;
  double run_start_ = 0;  // start of the current back-to-back run
  uint64_t run_bytes_ = 0;
};

// The clock a paced line runs on, and its sleep.
class PacedClock {
 public:
  virtual ~PacedClock() = default;
  virtual double now() = 0;  // s, 0 or later
  // Sleeps `seconds` in one wait that a termination signal ends at once, and
  // so does `input_fd` (>= 0) once readable; true when the input ended it.
  virtual bool sleep(double seconds, int input_fd) = 0;
};

// The steady clock, with a ppoll for the sleep.
PacedClock& steady_paced_clock();

// A line paced by a clock: a write that finds no room sleeps until the
// low-water mark (room_to_wait_for), in one sleep that a termination signal
// ends at once, served by `hooks` (RoomWaitHooks).
class PacedSerialLine : public SerialLine {
 public:
  // `description` is the title screen's notice of this line.
  explicit PacedSerialLine(std::string description, RoomWaitHooks hooks = {},
                           PacedClock& clock = steady_paced_clock());

  void apply_format(const FrameFormat& format) override;
  void apply_modem_lines(ModemLines lines) override;
  void transmit(std::string_view bytes) override;
  std::size_t taken_before_failure() const override { return taken_; }
  void drop_rts() noexcept override { rts_ = false; }
  // Keyed again after a stop: what the line idled while stopped was no dead air.
  void reassert_modem_lines() override;
  std::string description() const override;
  void drain() override;

  // The times the line ran dry between two writes while keyed.
  int underruns() const { return underruns_; }
  uint64_t max_lead() const { return max_lead_; }
  // The program's thread only.
  std::optional<SerialLineStats> stats() const override {
    SerialLineStats s;
    s.underruns = static_cast<uint64_t>(underruns_);
    s.max_lead = max_lead_;
    s.queued = pacer_.queued(clock_.now());
    return s;
  }

 private:
  class PacedRoom;
  double now() const { return clock_.now(); }

  std::string description_;
  RoomWaitHooks hooks_;
  PacedClock& clock_;
  LinePacer pacer_;
  bool rts_ = false;
  std::size_t taken_ = 0;  // bytes of the transmit() under way already queued
  double keyed_since_ = 0;
  int underruns_ = 0;
  uint64_t max_lead_ = 0;
};

}  // namespace hell

#endif  // HELL_PLATFORM_SERIAL_PACED_SERIAL_LINE_H_
