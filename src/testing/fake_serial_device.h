// An in-memory serial device behind SerialDeviceCalls, on a clock of its
// own, for tests of TtySerialLine and RtsPttLine: a kernel transmit queue
// that drains at a chosen rate, termios that may refuse what the hardware
// cannot do, the modem lines, and calls that fail on purpose.
#ifndef HELL_TESTING_FAKE_SERIAL_DEVICE_H_
#define HELL_TESTING_FAKE_SERIAL_DEVICE_H_

#include <map>
#include <string>
#include <vector>

#include "platform/serial/paced_serial_line.h"
#include "platform/serial/tty_serial_line.h"

namespace hell {

class FakeSerialDevice : public SerialDeviceCalls {
 public:
  FakeSerialDevice();

  // The device as it is.
  std::string path = "/dev/ttyFAKE0";
  int open_error = 0;           // errno for the open, 0 to succeed
  bool terminal = true;         // isatty
  bool takes_five_bits = true;  // else CS5 reads back as CS8
  bool takes_115200 = true;     // else tcsetattr fails with EINVAL
  // Characters per second that actually leave; 0 drains at once (a pty).
  double line_rate = kLineByteRate;
  double drain_latency = 0.016;  // s added by every tcdrain (a USB adapter)
  std::size_t kernel_buffer = 4096;
  // A driver that drops the modem lines at the last close when HUPCL is set;
  // off, only the program's own drop unkeys.
  bool honours_hupcl = true;
  // When >= 0, the kernel's queue holds this many bytes and never drains
  // (flow control holding the UART, an adapter that stopped).
  int stalled_queue = -1;

  // Makes the `nth` call (1 = the next one) named `call` fail with `error`.
  // Names: "open", "lock", "claim", "get_attributes", "set_attributes",
  // "set_modem_bits", "clear_modem_bits", "get_modem_bits", "output_queue",
  // "write", "drain".
  void fail(const std::string& call, int nth, int error);
  // From the `nth` call named `call` on (that one included), every call but
  // close fails with EIO, as on an adapter pulled out.
  void unplug_at(const std::string& call, int nth);

  // What happened.
  std::vector<std::string> calls;  // every call by name, in order
  std::string written;             // every byte accepted by write()
  termios attributes{};
  int modem_bits = 0;     // TIOCM_RTS, TIOCM_DTR
  int handler_drops = 0;  // clear_modem_bits_in_handler() calls, not in `calls`
  bool locked = false;
  bool unplugged = false;
  bool claimed = false;
  bool is_open = false;
  int sleeps = 0;
  double slept = 0;  // s
  double clock = 0;  // s
  std::size_t largest_queue = 0;
  // When the input a sleep may watch becomes readable (it stays so), s.
  double input_at = 1e9;

  int open(const std::string& path) override;
  int close(int fd) override;
  int is_terminal(int fd) override;
  int lock(int fd) override;
  int claim(int fd) override;
  int get_attributes(int fd, termios* t) override;
  int set_attributes(int fd, const termios* t) override;
  int set_modem_bits(int fd, int bits) override;
  int clear_modem_bits(int fd, int bits) override;
  int get_modem_bits(int fd, int* bits) override;
  void clear_modem_bits_in_handler(int fd, int bits) noexcept override;
  int output_queue(int fd, int* bytes) override;
  ssize_t write(int fd, const void* data, std::size_t size) override;
  int drain(int fd) override;
  int flush_output(int fd) override;
  double now() override { return clock; }
  void sleep(double seconds) override;
  bool sleep_or_input(double seconds, int fd) override;

  std::size_t queued() const;

 private:
  // Records the call; true (errno set) when it is to fail.
  bool failing(const std::string& call);

  std::map<std::string, std::vector<std::pair<int, int>>> faults_;  // nth, errno
  std::map<std::string, int> counts_;
  std::string unplug_call_;
  int unplug_nth_ = 0;
  LinePacer pacer_;
};

}  // namespace hell

#endif  // HELL_TESTING_FAKE_SERIAL_DEVICE_H_
