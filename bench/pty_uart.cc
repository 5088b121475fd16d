/*
 * Plays a UART on a pseudo-terminal: the user of calls() writes to the slave side while a thread
 * reads the master at the line's byte rate and notes where bytes ran out. Calls forwards most
 * operations to the system and answers the rest from atomics in PtyUart, which is also how the two
 * threads share RTS and the byte counts. The constructor returns only once the reader has
 * published its thread id; the destructor joins it before closing the descriptors.
 */
#include "bench/pty_uart.h"

#include <fcntl.h>
#include <pty.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace hell::bench {

class PtyUart::Calls : public SerialDeviceCalls {
 public:
  explicit Calls(PtyUart& uart) : uart_(uart) {}
  int open(const std::string& path) override { return real().open(path); }
  int close(int fd) override { return real().close(fd); }
  int is_terminal(int fd) override { return real().is_terminal(fd); }
  int lock(int fd) override { return real().lock(fd); }
  int claim(int fd) override { return real().claim(fd); }
  int get_attributes(int fd, termios* t) override {
    const int r = real().get_attributes(fd, t);
    // Puts the caller's frame size over the pty's CS8; until one has been set, the system's answer
    // stands.
    if (r == 0 && uart_.frame_bits_.load() >= 0) {
      t->c_cflag = (t->c_cflag & ~static_cast<tcflag_t>(CSIZE)) |
                   static_cast<tcflag_t>(uart_.frame_bits_.load());
    }
    return r;
  }
  int set_attributes(int fd, const termios* t) override {
    uart_.frame_bits_ = static_cast<int>(t->c_cflag & CSIZE);
    termios eight = *t;
    eight.c_cflag = (eight.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS8;
    return real().set_attributes(fd, &eight);
  }
  int set_modem_bits(int, int bits) override {
    // Only RTS is kept; other bits are accepted and dropped, and DTR always reads back as up.
    if ((bits & TIOCM_RTS) != 0) uart_.rts_ = true;
    return 0;
  }
  int clear_modem_bits(int, int bits) override {
    if ((bits & TIOCM_RTS) != 0) uart_.rts_ = false;
    return 0;
  }
  int get_modem_bits(int, int* bits) override {
    *bits = TIOCM_DTR | (uart_.rts_.load() ? TIOCM_RTS : 0);
    return 0;
  }
  void clear_modem_bits_in_handler(int, int bits) noexcept override {
    if ((bits & TIOCM_RTS) != 0) uart_.rts_ = false;
  }
  int output_queue(int, int* bytes) override {
    *bytes = static_cast<int>(uart_.queued());
    return 0;
  }
  ssize_t write(int fd, const void* data, std::size_t size) override {
    const ssize_t n = real().write(fd, data, size);
    if (n > 0) uart_.written_ += static_cast<uint64_t>(n);
    return n;
  }
  int drain(int fd) override { return real().drain(fd); }
  int flush_output(int fd) override { return real().flush_output(fd); }
  double now() override { return real().now(); }
  void sleep(double seconds) override { real().sleep(seconds); }

 private:
  static SerialDeviceCalls& real() { return system_serial_calls(); }
  PtyUart& uart_;
};

PtyUart::PtyUart(double bytes_per_second) : rate_(bytes_per_second), calls_(new Calls(*this)) {
  if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
    throw std::runtime_error(std::string("no pseudo-terminal: ") + std::strerror(errno));
  }
  path_ = ttyname(slave_);
  // An empty line must return at once, or the read would stall the reader's millisecond tick.
  fcntl(master_, F_SETFL, O_NONBLOCK);
  reader_ = std::thread([this] { read_loop(); });
  reader_handle_ = reader_.native_handle();
  while (reader_tid_.load() == 0) std::this_thread::yield();
}

uint64_t PtyUart::queued() const {
  const uint64_t read = read_.load();
  const uint64_t waiting = written_.load() - read;
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  const double since =
      static_cast<double>(std::chrono::nanoseconds(now).count() - read_at_ns_.load()) * 1e-9;
  // At 16457.14 bytes/s, 2 ms after the last read 32 bytes count as gone, so 100 waiting become
  // 68.
  const auto shifted = static_cast<uint64_t>(std::max(0.0, since * rate_));
  return shifted >= waiting ? 0 : waiting - shifted;
}

PtyUart::~PtyUart() {
  stop_ = true;
  reader_.join();
  ::close(master_);
  ::close(slave_);
  delete calls_;
}

SerialDeviceCalls& PtyUart::calls() { return *calls_; }

double PtyUart::reader_cpu_seconds() const {
  clockid_t id{};
  timespec ts{};
  if (pthread_getcpuclockid(reader_handle_, &id) != 0 || clock_gettime(id, &ts) != 0) return 0;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void PtyUart::read_loop() {
  // The hardware's own pace, above the program's real-time priority.
  sched_param param{};
  param.sched_priority = 20;
  // 0 is the calling thread. The result is ignored: without the privilege the loop runs at
  // ordinary priority.
  sched_setscheduler(0, SCHED_FIFO, &param);
  reader_tid_ = gettid();
  using Clock = std::chrono::steady_clock;
  Clock::time_point tick = Clock::now();
  Clock::time_point last = tick;
  double owed = 0;  // bytes the line could have sent by now
  bool sending = false;
  std::optional<Clock::time_point> dry_since;
  char buffer[4096];
  while (!stop_) {
    tick += std::chrono::milliseconds(1);
    std::this_thread::sleep_until(tick);
    const Clock::time_point now = Clock::now();
    // Measured time, not an assumed millisecond, so a late wake-up is made good. The fraction
    // carries over: 16.46 owed reads 16, then 16.91 reads 16, then 17.37 reads 17.
    owed += rate_ * std::chrono::duration<double>(now - last).count();
    last = now;
    const auto want = static_cast<std::size_t>(std::min(owed, static_cast<double>(sizeof buffer)));
    ssize_t got = want > 0 ? ::read(master_, buffer, want) : 0;
    if (got < 0) got = 0;
    read_ += static_cast<uint64_t>(got);
    read_at_ns_ = std::chrono::nanoseconds(now.time_since_epoch()).count();
    owed -= static_cast<double>(got);
    const bool keyed = rts_.load();
    if (got > 0) {
      // A gap is counted when bytes return, so silence after the last byte is not one; `sending`
      // leaves out the wait before the first. Dry at 10 ms and back at 13 ms gives 3000 us, over
      // the 2000 limit.
      if (dry_since && keyed && sending) {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - *dry_since);
        if (static_cast<double>(us.count()) > kGapMs * 1000) {
          ++count_;
          longest_us_ = std::max<uint64_t>(longest_us_.load(), static_cast<uint64_t>(us.count()));
        }
      }
      dry_since.reset();
      sending = keyed;
    }
    // Less than a byte owed: on time. More, with nothing queued: dry.
    if (owed >= 1 && static_cast<std::size_t>(got) < want) {
      // Kept from the first short tick; the later ones must not shorten the stretch.
      if (!dry_since) dry_since = now;
      owed = 0;  // an idle UART owes nothing
    }
    // RTS dropping ends the transmission, so a pause up to the next one is not a gap.
    if (!keyed) sending = false;
  }
}

}  // namespace hell::bench
