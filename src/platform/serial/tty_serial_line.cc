#include "platform/serial/tty_serial_line.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/program_end.h"
#include "core/termination.h"
#include "platform/os/wake_fd.h"

namespace hell {
namespace {

// "/dev/ttyS0 (COM1)" when the port came from the settings file's port
// number; the device alone when the operator named it (`role` empty).
std::string device_name(const std::string& path, const std::string& role) {
  return role.empty() ? path : path + " (" + role + ")";
}

FatalError in_use(const std::string& where) {
  return FatalError(where + " is in use by another program");
}

// Two bursts of silence characters; the difference of their drain times
// cancels the fixed latency of the device (USB adapters have milliseconds of it).
constexpr std::size_t kShortBurst = 800;  // 48.6 ms at 16457 characters/s
constexpr std::size_t kLongBurst = 4800;  // 291.7 ms
constexpr char kSilenceCharacter = '7';

constexpr double kMinSleep = 0.0005;  // s

class SystemSerialCalls : public SerialDeviceCalls {
 public:
  int open(const std::string& path) override {
    struct stat node {};
    if (::stat(path.c_str(), &node) == 0 && S_ISCHR(node.st_mode)) {
      std::ifstream locks("/proc/locks");
      const std::string text((std::istreambuf_iterator<char>(locks)),
                             std::istreambuf_iterator<char>());
      if (flock_listed(text, node.st_dev, node.st_ino)) {
        errno = EBUSY;
        return -1;
      }
    }
    return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  int close(int fd) override { return ::close(fd); }
  int is_terminal(int fd) override { return ::isatty(fd); }
  int lock(int fd) override { return ::flock(fd, LOCK_EX | LOCK_NB); }
  int claim(int fd) override { return ::ioctl(fd, TIOCEXCL); }
  int get_attributes(int fd, termios* t) override { return ::tcgetattr(fd, t); }
  int set_attributes(int fd, const termios* t) override { return ::tcsetattr(fd, TCSANOW, t); }
  int set_modem_bits(int fd, int bits) override { return ::ioctl(fd, TIOCMBIS, &bits); }
  int clear_modem_bits(int fd, int bits) override { return ::ioctl(fd, TIOCMBIC, &bits); }
  int get_modem_bits(int fd, int* bits) override { return ::ioctl(fd, TIOCMGET, bits); }
  void clear_modem_bits_in_handler(int fd, int bits) noexcept override {
    const int saved = errno;
    ::ioctl(fd, TIOCMBIC, &bits);
    errno = saved;
  }
  int output_queue(int fd, int* bytes) override { return ::ioctl(fd, TIOCOUTQ, bytes); }
  ssize_t write(int fd, const void* data, std::size_t size) override {
    return ::write(fd, data, size);
  }
  int drain(int fd) override { return ::tcdrain(fd); }
  int flush_output(int fd) override { return ::tcflush(fd, TCOFLUSH); }
  double now() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
  }
  void sleep(double seconds) override { sleep_or_input(seconds, -1); }
  bool sleep_or_input(double seconds, int fd) override {
    // One ppoll, ended at once by a termination signal.
    const int fds[] = {termination_fd(), fd};
    return wait_for_readable(fds,
                             WakeClock::now() + std::chrono::duration_cast<WakeClock::duration>(
                                                    std::chrono::duration<double>(seconds))) == 1;
  }
};

struct SpeedEntry {
  int rate;
  speed_t code;
};

constexpr SpeedEntry kSpeeds[] = {
    {50, B50},       {75, B75},        {110, B110},   {134, B134},     {150, B150},
    {200, B200},     {300, B300},      {600, B600},   {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},    {9600, B9600}, {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200}};

std::optional<speed_t> speed_code(int rate) {
  for (const SpeedEntry& e : kSpeeds) {
    if (e.rate == rate) return e.code;
  }
  return std::nullopt;
}

tcflag_t size_flag(int data_bits) {
  switch (data_bits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

std::string frame_text(const FrameFormat& f) {
  return std::to_string(f.data_bits) + "-bit frames at " + std::to_string(f.bit_rate) + " bit/s";
}

}  // namespace

bool flock_listed(std::string_view proc_locks, dev_t device, ino_t inode) {
  // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10953086 0 EOF"; a waiter's line
  // has "->" before the kind. Major and minor are hex, the inode decimal.
  std::istringstream lines{std::string(proc_locks)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string number, kind, mode, access, pid, where;
    words >> number >> kind;
    if (kind == "->") words >> kind;
    words >> mode >> access >> pid >> where;
    unsigned major_number = 0, minor_number = 0;
    unsigned long long node = 0;
    if (kind != "FLOCK" ||
        std::sscanf(where.c_str(), "%x:%x:%llu", &major_number, &minor_number, &node) != 3) {
      continue;
    }
    if (major_number == major(device) && minor_number == minor(device) && node == inode) {
      return true;
    }
  }
  return false;
}

SerialDeviceCalls& system_serial_calls() {
  static SystemSerialCalls calls;
  return calls;
}

std::string unplugged_advice(const std::string& path) {
  return "the adapter may have been unplugged: check its USB cable and that " + path +
         " is there, then start again";
}

namespace {

// The open(2) of the port failed with `e`.
[[noreturn]] void refuse_open(const std::string& path, const std::string& role, int e) {
  const std::string where = device_name(path, role);
  if (e == ENOENT || e == ENXIO || e == ENODEV) {
    // A PTT line's device is named by --ptt, in either program; the port
    // of the tones (hellser's alone) by the settings or --port.
    const std::string advice =
        role == kPttRole ? "check the DEVICE that --ptt names (ls /dev/serial/by-id lists the "
                           "adapters plugged in)"
                         : "name the port with --port DEVICE, or use --audio to send through "
                           "the sound card";
    throw FatalError("Device unavailable: " + where + ": " + std::strerror(e) + "; " + advice);
  }
  if (e == EACCES || e == EPERM) {
    throw FatalError("permission denied on " + where +
                     ": add your user to the dialout group (sudo usermod -aG dialout $USER), "
                     "then log in again");
  }
  if (e == EBUSY) throw in_use(where);
  throw FatalError("cannot open " + where + ": " + std::strerror(e));
}

// A step after the open failed: closes the port and says `what`, with
// errno's reason when it has one.
[[noreturn]] void give_up(SerialDeviceCalls& calls, int fd, const std::string& path,
                          const std::string& role, const std::string& what) {
  const int e = errno;
  calls.close(fd);
  throw FatalError(device_name(path, role) + ": " + what +
                   (e ? std::string(": ") + std::strerror(e) : ""));
}

// RTS and DTR as `asserted` asks, drops first: the open raised both lines,
// and either may key a transmitter. False when the port has no modem lines
// and `no_modem_lines` takes that.
bool set_modem_lines(SerialDeviceCalls& calls, int fd, int asserted, bool* no_modem_lines,
                     const std::string& path, const std::string& role) {
  const bool rts = (asserted & TIOCM_RTS) != 0;
  const bool dtr = (asserted & TIOCM_DTR) != 0;
  struct Change {
    bool wanted;
    int (SerialDeviceCalls::*call)(int fd, int bits);
    int bit;
    const char* what;
  };
  const Change changes[] = {
      {!dtr, &SerialDeviceCalls::clear_modem_bits, TIOCM_DTR, "cannot drop DTR"},
      {!rts, &SerialDeviceCalls::clear_modem_bits, TIOCM_RTS, "cannot drop RTS"},
      {rts, &SerialDeviceCalls::set_modem_bits, TIOCM_RTS, "cannot assert RTS"},
      {dtr, &SerialDeviceCalls::set_modem_bits, TIOCM_DTR, "cannot assert DTR"},
  };
  for (const Change& c : changes) {
    if (!c.wanted || (calls.*c.call)(fd, c.bit) == 0) continue;
    if (no_modem_lines != nullptr && (errno == ENOTTY || errno == EINVAL)) return false;
    give_up(calls, fd, path, role, c.what);
  }
  return true;
}

}  // namespace

int open_serial_device(SerialDeviceCalls& calls, const std::string& path, const std::string& role,
                       int asserted, bool* no_modem_lines) {
  const int fd = calls.open(path);
  if (fd < 0) refuse_open(path, role, errno);
  if (calls.is_terminal(fd) != 1) {
    errno = 0;
    give_up(calls, fd, path, role, "not a serial port");
  }
  // TIOCEXCL refuses a second open, except root's; the lock holds for root
  // too. Before any modem line changes: those of a held port are the other
  // program's to set.
  if (calls.lock(fd) != 0) {
    if (errno != EWOULDBLOCK) give_up(calls, fd, path, role, "cannot lock the port");
    calls.close(fd);
    throw in_use(device_name(path, role));
  }
  if (calls.claim(fd) != 0) give_up(calls, fd, path, role, "cannot claim the port");
  if (no_modem_lines != nullptr) *no_modem_lines = false;
  if (!set_modem_lines(calls, fd, asserted, no_modem_lines, path, role)) *no_modem_lines = true;
  return fd;
}

TtySerialLine::TtySerialLine(const TtySerialOptions& options, SerialDeviceCalls& calls)
    : options_(options), calls_(calls) {
  bool no_modem_lines = false;
  fd_ = open_serial_device(calls_, options_.path, options_.role, TIOCM_DTR,
                           options_.rts_is_ptt ? nullptr : &no_modem_lines);
  modem_lines_ = !no_modem_lines;
  termios t{};
  if (calls_.get_attributes(fd_, &t) != 0) {
    const int e = errno;
    calls_.close(fd_);
    fd_ = -1;
    fail("reading the line settings", e);
  }
  cfmakeraw(&t);
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  t.c_cflag |= CLOCAL | CREAD | HUPCL;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (calls_.set_attributes(fd_, &t) != 0) {
    const int e = errno;
    calls_.close(fd_);
    fd_ = -1;
    fail("setting raw mode", e);
  }
  if (modem_lines_) handler_drop_.arm(calls_, fd_, TIOCM_RTS);
}

TtySerialLine::~TtySerialLine() {
  if (fd_ < 0) return;
  drop_rts();
  handler_drop_.disarm();
  calls_.close(fd_);
}

void TtySerialLine::fail(const std::string& what, int error) const {
  throw FatalError(
      device_name(options_.path, options_.role) + ": " + what + " failed: " + std::strerror(error) +
      (error == EIO || error == ENODEV || error == ENXIO ? "; " + unplugged_advice(options_.path)
                                                         : ""));
}

void TtySerialLine::apply_format(const FrameFormat& format) {
  const std::string refusal = options_.path + " does not take " + frame_text(format) +
                              ", which the tones need; use --audio to send through the sound card";
  const std::optional<speed_t> speed = speed_code(format.bit_rate);
  if (!speed) throw FatalError(refusal);
  termios t{};
  if (calls_.get_attributes(fd_, &t) != 0) fail("reading the line settings", errno);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
  t.c_cflag |= size_flag(format.data_bits);
  if (format.parity != 'N') t.c_cflag |= PARENB;
  if (format.parity == 'O' || format.parity == 'M') t.c_cflag |= PARODD;
  if (format.parity == 'M' || format.parity == 'S') t.c_cflag |= CMSPAR;
  if (format.stop_half_bits > 2) t.c_cflag |= CSTOPB;
  cfsetospeed(&t, *speed);
  cfsetispeed(&t, *speed);
  if (calls_.set_attributes(fd_, &t) != 0) {
    const int e = errno;
    if (e == EINVAL) throw FatalError(refusal);
    fail("setting " + frame_text(format), e);
  }
  termios back{};
  if (calls_.get_attributes(fd_, &back) != 0) fail("reading the line settings", errno);
  if ((back.c_cflag & CSIZE) != size_flag(format.data_bits) || cfgetospeed(&back) != *speed) {
    throw FatalError(refusal);
  }
  format_ = format;
  if (format.bit_rate == kUartClockRate && options_.line_check) check_line(format);
}

void TtySerialLine::check_line(const FrameFormat& format) {
  if (calls_.flush_output(fd_) != 0) fail("emptying the transmit queue", errno);
  auto burst = [&](std::size_t n) {
    const double start = calls_.now();
    write_fully(std::string(n, kSilenceCharacter));
    while (calls_.drain(fd_) != 0) {
      if (errno != EINTR) fail("waiting for the line check", errno);
      throw_if_terminated();
    }
    return calls_.now() - start;
  };
  const double short_time = burst(kShortBurst);
  const double long_time = burst(kLongBurst);
  const double expected = format.character_rate();
  const double span = long_time - short_time;
  measured_rate_ = span > 0 ? static_cast<double>(kLongBurst - kShortBurst) / span : INFINITY;
  if (std::fabs(measured_rate_ / expected - 1.0) <= kLineTolerance) return;
  const std::string measured =
      std::isfinite(measured_rate_)
          ? std::to_string(std::lround(measured_rate_)) + " characters per second"
          : "characters faster than can be timed";
  throw FatalError(options_.path + " sends " + measured + " where " + frame_text(format) +
                   " give " + std::to_string(std::lround(expected)) +
                   " (more than 3 % off): the adapter does not send these frames as set, so every "
                   "tone would be off frequency. Use --audio to send through the sound card, or "
                   "--no-line-check to use the port anyway");
}

void TtySerialLine::apply_modem_lines(ModemLines lines) {
  if (lines.rts != keyed_) written_while_keyed_ = false;
  keyed_ = lines.rts;
  if (!modem_lines_) return;
  if (!options_.rts_is_ptt) lines.rts = false;
  if (lines.dtr != lines_.dtr) {
    const int r =
        lines.dtr ? calls_.set_modem_bits(fd_, TIOCM_DTR) : calls_.clear_modem_bits(fd_, TIOCM_DTR);
    if (r != 0) fail(lines.dtr ? "asserting DTR" : "dropping DTR", errno);
    lines_.dtr = lines.dtr;
  }
  if (lines.rts != lines_.rts) {
    const int r =
        lines.rts ? calls_.set_modem_bits(fd_, TIOCM_RTS) : calls_.clear_modem_bits(fd_, TIOCM_RTS);
    if (r != 0) fail(lines.rts ? "keying RTS" : "dropping RTS", errno);
    lines_.rts = lines.rts;
  }
}

void TtySerialLine::read_back_modem_lines() {
  if (!modem_lines_) return;
  int bits = 0;
  if (calls_.get_modem_bits(fd_, &bits) != 0) fail("reading the modem lines back", errno);
}

void TtySerialLine::reassert_modem_lines() {
  const ModemLines wanted{lines_.dtr, keyed_};
  lines_ = {!lines_.dtr, !lines_.rts};
  apply_modem_lines(wanted);
  // Keyed again after a stop: the queue emptied while the transmitter was off.
  written_while_keyed_ = false;
}

int TtySerialLine::queued_in_kernel() {
  int queued = 0;
  if (calls_.output_queue(fd_, &queued) != 0) fail("reading the transmit queue", errno);
  return std::max(queued, 0);
}

// The kernel's transmit queue for the one wait: its count by ioctl, asleep
// for the time the bytes take to drain at the line's rate; a queue that has
// not drained for kStallSeconds has stalled.
class TtySerialLine::PortRoom : public RoomWaitQueue {
 public:
  PortRoom(TtySerialLine& host, double rate, bool& first_look)
      : host_(host),
        rate_(rate),
        first_look_(first_look),
        waiting_since_(host.calls_.now()),
        draining_since_(waiting_since_) {}

  bool has_room(std::size_t units) override {
    if (looked_) {
      looked_ = false;
      return queued_ + units <= kTransmitQueueBytes;
    }
    queued_ = static_cast<std::size_t>(host_.queued_in_kernel());
    // Only the first look tells of dead air: the line ran dry before these
    // bytes came. Later looks find it empty because this call waited for room.
    if (first_look_ && queued_ == 0 && host_.written_while_keyed_) ++host_.underruns_;
    first_look_ = false;
    return queued_ + units <= kTransmitQueueBytes;
  }
  // Bytes that fit now, from one look.
  std::size_t room_now() {
    has_room(0);
    return kTransmitQueueBytes - std::min(queued_, kTransmitQueueBytes);
  }
  // After room_now() and a write of `bytes` (at most the room): the next
  // look is that one, without asking the kernel again.
  void took(std::size_t bytes) {
    // Taking bytes is no drain: a stall counts on from the look before.
    last_queued_ = queued_;
    queued_ += bytes;
    looked_ = true;
  }

  Woken sleep_for_room(std::size_t units, int input_fd) override {
    const double now = host_.calls_.now();
    if (queued_ < last_queued_) {
      last_queued_ = queued_;
      draining_since_ = now;
    } else if (now - draining_since_ >= kStallSeconds) {
      throw FatalError(host_.options_.path + " (" + host_.options_.role +
                       "): the port stopped sending (its queue has not drained for " +
                       std::to_string(static_cast<int>(kStallSeconds)) +
                       " s where it drains in 31 ms: check that no hardware flow control holds "
                       "the line (CTS), that the adapter is plugged in and working, or use "
                       "--audio to send through the sound card)");
    }
    // Not past the moment the queue counts as stalled.
    const double wait = std::min(static_cast<double>(queued_ + units - kTransmitQueueBytes) / rate_,
                                 draining_since_ + kStallSeconds - now);
    // A wait longer than the queue's 31 ms serves the keys (ESC, Ctrl+C);
    // a line that drains never sees a command between its bytes.
    if (host_.options_.while_waiting && now - waiting_since_ >= kServeAfterSeconds) {
      host_.options_.while_waiting();
    }
    const double due = now + std::max(wait, kMinSleep);
    if (host_.calls_.sleep_or_input(due - now, input_fd)) return Woken::kInput;
    late_ = host_.calls_.now() - due;
    return Woken::kTime;
  }
  std::optional<double> woke_late() const override { return late_; }

 private:
  TtySerialLine& host_;
  const double rate_;
  bool& first_look_;
  const double waiting_since_;
  double draining_since_;
  std::size_t last_queued_ = SIZE_MAX;
  std::size_t queued_ = 0;
  bool looked_ = false;  // queued_ is a look just made
  double late_ = 0;      // s
};

void TtySerialLine::transmit(std::string_view bytes) {
  const double rate = format_.bit_rate > 0 ? format_.character_rate() : 1000.0;
  bool first_look = true;
  bool key_came = false;
  taken_ = 0;
  while (!bytes.empty()) {
    PortRoom room(*this, rate, first_look);
    // What fits goes in at once, so that the queue is full when the writer
    // sleeps: one wake-up per queue less the mark, not per whole write that
    // no longer fits.
    const std::size_t fits = std::min(bytes.size(), room.room_now());
    if (fits > 0) {
      write_fully(bytes.substr(0, fits));
      written_while_keyed_ = keyed_;
      bytes.remove_prefix(fits);
      if (bytes.empty()) return;
    }
    room.took(fits);
    const std::size_t n = std::min(bytes.size(), kTransmitQueueBytes);
    wait_for_room(room, n,
                  room_to_wait_for(bytes.size(), low_water_bytes(options_.hooks, kLineByteRate,
                                                                 kTransmitQueueBytes)),
                  options_.hooks, &key_came);
    write_fully(bytes.substr(0, n));
    written_while_keyed_ = keyed_;
    bytes.remove_prefix(n);
  }
}

void TtySerialLine::write_fully(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = calls_.write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      taken_ += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      throw_if_terminated();
      calls_.sleep(kMinSleep);
      continue;
    }
    fail("writing", n < 0 ? errno : EIO);
  }
}

void TtySerialLine::drain() {
  while (calls_.drain(fd_) != 0) {
    if (errno != EINTR) fail("waiting for the last bytes", errno);
    throw_if_terminated();
  }
}

void TtySerialLine::drop_rts() noexcept {
  keyed_ = false;
  written_while_keyed_ = false;
  if (fd_ < 0 || !modem_lines_) return;
  calls_.clear_modem_bits(fd_, TIOCM_RTS);
  lines_.rts = false;
}

std::optional<SerialLineStats> TtySerialLine::stats() const {
  int queued = 0;
  if (fd_ < 0 || calls_.output_queue(fd_, &queued) != 0) queued = 0;
  SerialLineStats s;
  s.underruns = underruns_;
  s.queued = static_cast<uint64_t>(std::max(queued, 0));
  return s;
}

std::string TtySerialLine::description() const {
  std::string text = "Serial port " + device_name(options_.path, options_.role);
  if (format_.bit_rate > 0) text += " at " + std::to_string(format_.bit_rate) + " bit/s";
  return text;
}

}  // namespace hell
