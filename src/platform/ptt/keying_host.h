// hellser's PTT between the port code and the line: RTS as the UART sets it
// becomes the transmitter's keying, with
// - the lead (--ptt-lead): after keying, the first byte waits that long;
// - the tail (--ptt-tail): after RTS drops, the PTT stays keyed that long
//   (keying again within it keeps it keyed, with no new lead);
// - the feed guard: while keyed, if no byte is handed on for 5 s beyond
//   what the line still holds, PTT is dropped and the next call fails, so a
//   hung program never leaves the transmitter on;
// - the link watch: twice a second while keyed, the PTT line is read back
//   (TIOCMGET on an RTS or DTR line; CAT, rigctld, flrig, GPIO; whether a
//   CM108 interface is still there) and so are the line's own modem lines
//   (SerialHost::read_back_modem_lines); a failure drops every line and the
//   next call throws it, so a lost adapter ends the run within a second.
// The PTT is the line `ptt` when there is one (the line's RTS then stays
// down), else the RTS of the line itself.
//
// Threads: the program's thread makes the SerialHost calls; a thread of its
// own (or the test, through tick()) does the deferred drops, the guard and
// the watch, asleep until the first of them is due (never on a tick). One mutex serialises them. A
// caught signal drops `ptt` through a PttGuard (its ioctl, or force_unkeyed() on the guard's
// thread: `ptt` must then be safe beside the others, as SerializedPttLine is).
#ifndef HELL_PLATFORM_PTT_KEYING_HOST_H_
#define HELL_PLATFORM_PTT_KEYING_HOST_H_

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/ptt_line.h"
#include "platform/serial/serial_driver.h"
#include "platform/serial/signal_safe_drop.h"

namespace hell {

class KeyingClock {
 public:
  virtual ~KeyingClock() = default;
  virtual double now() = 0;  // seconds, monotonic
  // Sleeps until `when`; may throw (a termination signal) to end the wait.
  virtual void sleep_until(double when) = 0;
};

// The steady clock; its sleeps end at once when a termination signal comes.
KeyingClock& steady_keying_clock();

struct KeyingTiming {
  double lead = 0;            // s
  double tail = 0;            // s
  double feed_grace = 5;      // s beyond what the line holds
  double held = 0;            // s of bytes the line holds at most
  double watch_period = 0.5;  // s between read-backs while keyed
  bool own_thread = true;     // false: the test calls tick()
};

class KeyingHost : public SerialHost {
 public:
  KeyingHost(std::unique_ptr<SerialHost> line, std::unique_ptr<PttLine> ptt, KeyingTiming timing,
             KeyingClock& clock);
  ~KeyingHost() override;  // stops the thread, drops the PTT
  KeyingHost(const KeyingHost&) = delete;
  KeyingHost& operator=(const KeyingHost&) = delete;

  void apply_format(const LineFormat& format) override;
  void apply_modem_lines(ModemLines lines) override;
  void transmit(std::string_view bytes) override;
  void drop_rts() noexcept override;
  void drain() override;
  // After a stop (SIGTSTP) dropped the lines: keys them again as they were.
  void reassert_modem_lines() override;
  std::string description() const override { return line_->description(); }
  // The line's own, unlocked: as thread-safe as the line's.
  std::optional<LineStats> stats() const override { return line_->stats(); }

  // The thread's work once: a due tail drop, the guard, the watch.
  void tick();
  // Seconds until tick() may act though nothing else changes (the tail's
  // end, the guard, the next read-back); none while unkeyed or failed. The
  // thread sleeps this long, or until a keying or a drop of RTS wakes it.
  std::optional<double> time_to_next_tick() const;
  bool keyed() const;
  SerialHost& line() { return *line_; }
  PttLine* ptt() { return ptt_.get(); }

 private:
  void drive(bool keyed);                      // mutex held
  void drop_all() noexcept;                    // mutex held
  void rethrow_failure();                      // mutex held
  std::optional<double> next_tick_in() const;  // mutex held
  void run();

  std::unique_ptr<SerialHost> line_;
  std::unique_ptr<PttLine> ptt_;
  const KeyingTiming timing_;
  KeyingClock& clock_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool dtr_ = true;
  bool keyed_ = false;     // the transmitter is keyed
  bool lead_due_ = false;  // the next byte waits for the lead
  double keyed_at_ = 0;
  bool drop_pending_ = false;  // RTS dropped; the tail runs
  double drop_at_ = 0;
  double fed_at_ = 0;
  double watched_at_ = 0;
  std::exception_ptr failure_;
  std::thread thread_;
  std::optional<PttGuard> signal_guard_;
};

}  // namespace hell

#endif  // HELL_PLATFORM_PTT_KEYING_HOST_H_
