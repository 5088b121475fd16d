// A real serial device as the host side of the port driver: termios, the
// modem lines through TIOCMBIS/TIOCMBIC, and the 512-byte transmit queue held
// with TIOCOUTQ.
//
// After the open DTR is asserted and RTS dropped at once (Linux raises both
// for a moment on open; nothing in user space prevents that). The line is
// raw, no parity, no flow control, CLOCAL, and keeps HUPCL, so the kernel
// drops the modem lines if the program dies. The device is locked (flock,
// which holds for root too; one that another program holds is refused
// before the open, which would raise its lines) and claimed (TIOCEXCL).
// While it is open, every caught signal drops RTS from the handler
// (ModemLineDrop). All calls go through SerialDeviceCalls, so that tests can
// run it on a pseudo-terminal or make a chosen call fail.
#ifndef HELL_PLATFORM_SERIAL_TTY_SERIAL_LINE_H_
#define HELL_PLATFORM_SERIAL_TTY_SERIAL_LINE_H_

#include <sys/ioctl.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/serial/com_driver.h"
#include "platform/serial/signal_safe_drop.h"

namespace hell {

// The system calls on a serial device. Each returns what the call returns
// (-1 with errno set on failure).
class SerialDeviceCalls {
 public:
  virtual ~SerialDeviceCalls() = default;
  // Read/write, no controlling tty, non-blocking. The open of a port that is
  // open already raises its DTR and RTS, keying the other program's
  // transmitter, so a device that /proc/locks shows locked is refused first
  // (EBUSY) without an open; the lock on the fd still decides in a race.
  virtual int open(const std::string& path) = 0;
  virtual int close(int fd) = 0;
  virtual int is_terminal(int fd) = 0;  // 1 or 0
  virtual int lock(int fd) = 0;         // flock LOCK_EX | LOCK_NB: EWOULDBLOCK when held
  virtual int claim(int fd) = 0;        // TIOCEXCL
  virtual int get_attributes(int fd, termios* t) = 0;
  virtual int set_attributes(int fd, const termios* t) = 0;  // TCSANOW
  virtual int set_modem_bits(int fd, int bits) = 0;          // TIOCMBIS
  virtual int clear_modem_bits(int fd, int bits) = 0;        // TIOCMBIC
  virtual int get_modem_bits(int fd, int* bits) = 0;         // TIOCMGET
  // TIOCMBIC from a signal handler: async-signal-safe, keeps errno.
  virtual void clear_modem_bits_in_handler(int fd, int bits) noexcept = 0;
  virtual int output_queue(int fd, int* bytes) = 0;  // TIOCOUTQ
  virtual ssize_t write(int fd, const void* data, std::size_t size) = 0;
  virtual int drain(int fd) = 0;         // tcdrain
  virtual int flush_output(int fd) = 0;  // tcflush TCOFLUSH
  virtual double now() = 0;              // monotonic seconds
  // Sleeps `seconds`, or less once a termination signal has come.
  virtual void sleep(double seconds) = 0;
  // Sleeps like sleep(), ended also once `fd` (>= 0) is readable; true then.
  virtual bool sleep_or_input(double seconds, int /*fd*/) {
    sleep(seconds);
    return false;
  }
};

// The real calls.
SerialDeviceCalls& system_serial_calls();

// Whether `proc_locks`, text as /proc/locks reads, lists a flock() lock on the
// inode `inode` of the file system `device` (a stat's st_dev and st_ino).
bool flock_listed(std::string_view proc_locks, dev_t device, ino_t inode);

// The role of a serial device that is a PTT line (--ptt rts: or dtr:).
inline constexpr char kPttRole[] = "PTT";

// Opens `path` as a serial device for `role` (e.g. "COM1" or kPttRole), locks
// and claims it, asserts the modem lines of `asserted` (TIOCM_DTR, TIOCM_RTS) and drops
// the others of the two. Throws FatalError: "Device unavailable" with the
// path, permission denied naming the dialout group, in use by another
// program (busy, or locked by another open), not a serial port. A device
// another program holds is closed untouched: its modem lines are the other's.
// With `no_modem_lines` given, a device that has no modem lines to set (a
// pseudo-terminal, an adapter without RTS: ENOTTY or EINVAL) is no refusal:
// *no_modem_lines becomes true and the lines are left alone.
int open_serial_device(SerialDeviceCalls& calls, const std::string& path, const std::string& role,
                       int asserted = TIOCM_DTR, bool* no_modem_lines = nullptr);

// The title screen's warning for a port without modem lines.
inline constexpr char kNoModemLinesWarning[] =
    "Warning: the port has no modem lines; its RTS and DTR stay as they are";

// What a message says after a device at `path` stopped answering (EIO,
// ENODEV, ENXIO): "the adapter may have been unplugged: check ...".
std::string unplugged_advice(const std::string& path);

struct TtySerialOptions {
  std::string path;  // e.g. /dev/ttyS0
  std::string role;  // "COM1", for messages and the notice; "" for a device named by --port
  // Time the character rate at 115200 bit/s and refuse a line more than 3 %
  // off 16457 characters/s (an adapter that sends 8 bits for 5).
  bool line_check = true;
  // False when another line keys the transmitter (--ptt): RTS then stays
  // down, and a port without modem lines is taken, with warning().
  bool rts_is_ptt = true;
  // Runs between the sleeps of a wait for room in the queue (serves the
  // program's keys and events); may throw to end the wait.
  std::function<void()> while_waiting = nullptr;
  // Serve the operator around a wait for the low-water mark.
  RoomWaitHooks hooks = {};
};

class TtySerialLine : public SerialLine {
 public:
  static constexpr double kLineTolerance = 0.03;
  // A queue that does not drain for this long has stopped: the run ends.
  static constexpr double kStallSeconds = 1.0;
  // A wait for room this long serves while_waiting between its sleeps.
  static constexpr double kServeAfterSeconds = 0.1;

  TtySerialLine(const TtySerialOptions& options, SerialDeviceCalls& calls);
  ~TtySerialLine() override;  // drops RTS; close() lets the queue drain, then HUPCL
  TtySerialLine(const TtySerialLine&) = delete;
  TtySerialLine& operator=(const TtySerialLine&) = delete;

  // Sets termios to the format; refuses (FatalError suggesting --audio) a
  // frame or rate the device does not take. At 115200 bit/s the line check
  // runs (with RTS dropped), unless switched off.
  void apply_format(const FrameFormat& format) override;
  void apply_modem_lines(ModemLines lines) override;
  // Writes at once what fits in 512 beside the kernel's queue (TIOCOUTQ);
  // else waits, asleep, until it has drained to room_to_wait_for() the
  // bytes (the low-water mark), then writes them; a wait past kServeAfterSeconds serves
  // while_waiting between sleeps. A failed write, or a queue that has not
  // drained for kStallSeconds ("the port stopped sending"), throws FatalError.
  // A queue found empty while RTS is keyed, after bytes were written since
  // the keying, is dead air: the line ran dry while the program still had
  // bytes for it.
  void transmit(std::string_view bytes) override;
  std::size_t taken_before_failure() const override { return taken_; }
  void drop_rts() noexcept override;
  void reassert_modem_lines() override;
  // TIOCMGET; touches nothing the other calls change, so it may run beside
  // them on another thread.
  void read_back_modem_lines() override;
  std::string description() const override;
  int guardian_descriptor() const override { return fd_; }
  void drain() override;

  // kNoModemLinesWarning when the port was taken without modem lines, else "".
  std::string warning() const { return modem_lines_ ? "" : kNoModemLinesWarning; }

  // Characters per second measured by the line check, 0 before it ran.
  double measured_rate() const { return measured_rate_; }
  // The times the queue ran dry while keyed (each counts once, however many
  // looks found it empty) and the bytes queued now. The program's thread.
  std::optional<SerialLineStats> stats() const override;

 private:
  class PortRoom;
  void check_line(const FrameFormat& format);
  void write_fully(std::string_view bytes);
  int queued_in_kernel();
  [[noreturn]] void fail(const std::string& what, int error) const;

  TtySerialOptions options_;
  SerialDeviceCalls& calls_;
  int fd_ = -1;
  FrameFormat format_;
  ModemLines lines_{true, false};
  bool modem_lines_ = true;  // false: a port without them, taken under --ptt
  // RTS as the UART asks for it (also when another line is the PTT), and
  // whether bytes were written since it was keyed.
  bool keyed_ = false;
  bool written_while_keyed_ = false;
  std::size_t taken_ = 0;  // bytes of the transmit() under way the port took
  uint64_t underruns_ = 0;
  double measured_rate_ = 0;
  ModemLineDrop handler_drop_;  // RTS, from the signal handlers
};

}  // namespace hell

#endif  // HELL_PLATFORM_SERIAL_TTY_SERIAL_LINE_H_
