// A serial port for the benchmarks without one: a pseudo-terminal whose far
// end is read at the line's byte rate, as a UART shifts its bytes out.
// `calls()` are the system's calls on the device except where a pty is no
// UART: the modem lines are kept here (a pty has none), the frame set is the
// frame read back (Linux keeps a pty at 8 bits), and TIOCOUTQ counts the
// bytes written and not yet read at the far end, as a UART's queue would.
//
// The reader runs on a thread of its own, at real-time priority where
// allowed (it stands for hardware), once a millisecond. While RTS is up and
// bytes have been sent, a moment at which bytes are due and none are queued
// is the line running dry; such a stretch longer than kGapMs is a gap.
#ifndef HELL_BENCH_PTY_UART_H_
#define HELL_BENCH_PTY_UART_H_

#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/serial/tty_serial_line.h"

namespace hell::bench {

class PtyUart {
 public:
  static constexpr double kGapMs = 2;

  // `bytes_per_second`: the line's character rate (16457.14 at 115200 bit/s, 5N1).
  explicit PtyUart(double bytes_per_second);
  ~PtyUart();
  PtyUart(const PtyUart&) = delete;
  PtyUart& operator=(const PtyUart&) = delete;

  const std::string& path() const { return path_; }
  // Bytes written and not yet shifted out: those the far end has not read,
  // less what the line has sent since its last read (a UART drains
  // continuously, the reader once a millisecond).
  uint64_t queued() const;
  SerialDeviceCalls& calls();

  struct Gaps {
    uint64_t count = 0;
    double longest_ms = 0;
    uint64_t bytes = 0;  // read at the far end
  };
  Gaps gaps() const {
    return {count_.load(), static_cast<double>(longest_us_.load()) / 1000.0, read_.load()};
  }
  // The reader's own processor time and thread, to leave out of the program's.
  double reader_cpu_seconds() const;
  pid_t reader_tid() const { return reader_tid_.load(); }

 private:
  class Calls;
  void read_loop();

  int master_ = -1;
  int slave_ = -1;  // held open, so that the far end never hangs up
  std::string path_;
  std::atomic<uint64_t> written_{0};
  std::atomic<uint64_t> read_{0};
  std::atomic<int64_t> read_at_ns_{0};  // steady clock of the last read
  std::atomic<bool> rts_{false};
  std::atomic<int> frame_bits_{-1};  // CSIZE as last set (CS5 is 0); -1 before
  std::atomic<uint64_t> count_{0};
  std::atomic<uint64_t> longest_us_{0};
  std::atomic<bool> stop_{false};
  std::atomic<pid_t> reader_tid_{0};
  double rate_;
  Calls* calls_;
  std::thread reader_;
  pthread_t reader_handle_{};
};

}  // namespace hell::bench

#endif  // HELL_BENCH_PTY_UART_H_
