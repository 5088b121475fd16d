/*
 * Passes most calls through failing(), which logs and counts them by name and decides on failure
 * before the port's state is touched, so an injected failure leaves the port as it was. Time is
 * simulated: sleep() and drain() advance the clock, and nothing waits. write() hands its accepted
 * bytes to the pacer, and queued() asks the pacer how many remain at the current clock, so a full
 * queue empties only as that clock moves on.
 */
#include "testing/fake_serial_device.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>

namespace hell {
namespace {

constexpr int kFd = 42;

}  // namespace

// Begins with cooked settings at 9600 baud, so a test can see what a program changes and whether
// it puts it back.
FakeSerialDevice::FakeSerialDevice() {
  attributes.c_cflag = CS8 | CREAD | HUPCL;
  attributes.c_lflag = ICANON | ECHO;
  attributes.c_oflag = OPOST | ONLCR;
  attributes.c_iflag = IXON | ICRNL;
  cfsetospeed(&attributes, B9600);
  cfsetispeed(&attributes, B9600);
}

void FakeSerialDevice::fail(const std::string& call, int nth, int error) {
  // Counts from the calls already made: after three writes, fail("write", 2, EIO) stores 5 and
  // hits the fifth.
  faults_[call].push_back({counts_[call] + nth, error});
}

void FakeSerialDevice::unplug_at(const std::string& call, int nth) {
  unplug_call_ = call;
  unplug_nth_ = counts_[call] + nth;
}

bool FakeSerialDevice::failing(const std::string& call) {
  calls.push_back(call);
  const int n = ++counts_[call];
  // Latches, and is tested before the single faults, so EIO wins over an error chosen for the same
  // call.
  if (call == unplug_call_ && n == unplug_nth_) unplugged = true;
  if (unplugged) {
    errno = EIO;
    return true;
  }
  for (const auto& [nth, error] : faults_[call]) {
    if (nth == n) {
      errno = error;
      return true;
    }
  }
  return false;
}

std::size_t FakeSerialDevice::queued() const {
  if (line_rate <= 0) return 0;
  return static_cast<std::size_t>(pacer_.queued(clock));
}

int FakeSerialDevice::open(const std::string& p) {
  if (failing("open")) return -1;
  if (p != path || open_error != 0) {
    errno = open_error != 0 ? open_error : ENOENT;
    return -1;
  }
  is_open = true;
  // Linux raises both lines on open.
  modem_bits |= TIOCM_RTS | TIOCM_DTR;
  return kFd;
}

// Does not go through failing(), so it works after an unplug too. The modem lines drop only if
// HUPCL is still set in the attributes at this moment; otherwise they stay as they were.
int FakeSerialDevice::close(int) {
  calls.push_back("close");
  is_open = false;
  locked = false;
  if (honours_hupcl && (attributes.c_cflag & HUPCL)) modem_bits = 0;
  return 0;
}

int FakeSerialDevice::is_terminal(int) {
  calls.push_back("is_terminal");
  return terminal ? 1 : 0;
}

int FakeSerialDevice::lock(int) {
  if (failing("lock")) return -1;
  locked = true;
  return 0;
}

int FakeSerialDevice::claim(int) {
  if (failing("claim")) return -1;
  claimed = true;
  return 0;
}

int FakeSerialDevice::get_attributes(int, termios* t) {
  if (failing("get_attributes")) return -1;
  *t = attributes;
  return 0;
}

int FakeSerialDevice::set_attributes(int, const termios* t) {
  if (failing("set_attributes")) return -1;
  // Refused before anything is stored, so the old attributes all remain.
  if (!takes_115200 && cfgetospeed(t) == B115200) {
    errno = EINVAL;
    return -1;
  }
  attributes = *t;
  // Succeeds although CS5 was not taken, as tcsetattr may when it makes only some of the changes;
  // a caller finds out by reading the attributes back. CSIZE is a mask of several bits, so it is
  // cleared before CS8 goes in.
  if (!takes_five_bits && (attributes.c_cflag & CSIZE) == CS5) {
    attributes.c_cflag = (attributes.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS8;
  }
  return 0;
}

int FakeSerialDevice::set_modem_bits(int, int bits) {
  if (failing("set_modem_bits")) return -1;
  modem_bits |= bits;
  return 0;
}

// Bypasses failing(), so the lines still drop after an unplug.
void FakeSerialDevice::clear_modem_bits_in_handler(int, int bits) noexcept {
  modem_bits &= ~bits;
  ++handler_drops;
}

int FakeSerialDevice::clear_modem_bits(int, int bits) {
  if (failing("clear_modem_bits")) return -1;
  modem_bits &= ~bits;
  return 0;
}

int FakeSerialDevice::get_modem_bits(int, int* bits) {
  if (failing("get_modem_bits")) return -1;
  *bits = modem_bits;
  return 0;
}

int FakeSerialDevice::output_queue(int, int* bytes) {
  if (failing("output_queue")) return -1;
  *bytes = stalled_queue >= 0 ? stalled_queue : static_cast<int>(queued());
  return 0;
}

ssize_t FakeSerialDevice::write(int, const void* data, std::size_t size) {
  if (failing("write")) return -1;
  // The min keeps the unsigned subtraction from wrapping if a test shrinks kernel_buffer below
  // what is queued: 100 with 150 waiting leaves room 0.
  const std::size_t room = kernel_buffer - std::min(kernel_buffer, queued());
  if (room == 0) {
    errno = EAGAIN;
    return -1;
  }
  // A short write: 50 bytes into room for 30 takes 30 and returns 30, and the caller must offer
  // the rest again.
  const std::size_t n = std::min(size, room);
  written.append(static_cast<const char*>(data), n);
  if (line_rate > 0) {
    // A line_rate changed by the test reaches the pacer here, at the next write.
    if (pacer_.rate() != line_rate) pacer_.set_rate(clock, line_rate);
    pacer_.add(clock, n);
  }
  largest_queue = std::max(largest_queue, queued());
  return static_cast<ssize_t>(n);
}

int FakeSerialDevice::drain(int) {
  if (failing("drain")) return -1;
  // The max keeps the clock from going back when the line is idle already. At clock 2.0 with the
  // last byte out at 2.5, a latency of 0.016 ends the drain at 2.516.
  if (line_rate > 0) clock = std::max(clock, pacer_.idle_at());
  clock += drain_latency;
  return 0;
}

int FakeSerialDevice::flush_output(int) {
  if (failing("flush_output")) return -1;
  // Discards what is queued, but the bytes stay in `written`, which records what was accepted.
  pacer_ = LinePacer();
  return 0;
}

void FakeSerialDevice::sleep(double seconds) {
  ++sleeps;
  slept += seconds;
  clock += seconds;
}

bool FakeSerialDevice::sleep_or_input(double seconds, int fd) {
  // Input due exactly at the end counts as a timeout: at clock 10, a sleep of 0.5 with input at
  // 10.5 returns false, and with input at 10.2 it sleeps about 0.2 and returns true.
  if (fd < 0 || input_at >= clock + seconds) {
    sleep(seconds);
    return false;
  }
  // Input that was readable already makes the difference negative; the max turns that into a sleep
  // of 0, which is still counted.
  sleep(std::max(input_at - clock, 0.0));
  return true;
}

}  // namespace hell
