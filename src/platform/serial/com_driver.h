// The serial-port driver that hellser's port code talks to: opened with a DOS
// device string ("COM1:9600,n,5,1,RS,CS0,DS0"), reached through the I/O
// addresses of an 8250 UART (COM1 at 0x3F8, COM2 at 0x2F8), and written as a
// byte stream through a transmit queue of 512 bytes.
//
// The UART is a register model (uart8250.h); its state drives a host side: a
// real serial device, a simulated line heard on the sound card or written to
// a WAV file, or a simulated line paced by the clock. Taps see every byte
// handed to the port and every change of RTS (--capture, --ptt-log); extra
// PTT lines follow RTS (--ptt).
//
// Single-threaded: the program's thread makes every call. A host may drain
// its queue on a thread of its own.
#ifndef HELL_PLATFORM_SERIAL_COM_DRIVER_H_
#define HELL_PLATFORM_SERIAL_COM_DRIVER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ptt_line.h"
#include "platform/serial/room_wait.h"
#include "platform/serial/signal_safe_drop.h"
#include "platform/serial/uart8250.h"

namespace hell {

// Bytes a write may run ahead of the line: 31.1 ms at 16457.14 characters/s.
inline constexpr std::size_t kTransmitQueueBytes = 512;

// The low-water mark: a write that finds too little room waits until the
// queue has drained to this many bytes (7.8 ms of the line at 16457.14
// characters/s), then puts its bytes; the writes after it fit without waiting
// until the queue is full again. So the program wakes once per 384 bytes (six
// ticks at 40 px/s) instead of once per 66-byte tick: a wake-up with its
// system calls costs ~100 us on a virtual machine. 7.8 ms is the lead the
// line has left when the writer wakes: the writer's scheduling delay (well
// under 1 ms with the real-time grant) must stay below it.
inline constexpr std::size_t kTransmitLowWaterBytes = kTransmitQueueBytes / 4;
// The mark of a writer refused the real-time grant: it shares the cores with
// everything else, and under a full load its wake-up came tens of ms late
// often enough to run a 7.8 ms lead dry. 384 bytes (23.3 ms) keeps most of
// the lead a write of one tick at a time had, for one wake-up per 128 bytes.
inline constexpr std::size_t kTransmitLowWaterUngrantedBytes = kTransmitQueueBytes * 3 / 4;

// The room a write of `n` more bytes that did not fit waits for: room for its
// bytes (at most a queue of them), and at least down to the low-water mark
// `low_water` (bytes left queued).
constexpr std::size_t room_to_wait_for(std::size_t n,
                                       std::size_t low_water = kTransmitLowWaterBytes) {
  const std::size_t bytes = n < kTransmitQueueBytes ? n : kTransmitQueueBytes;
  const std::size_t to_mark = kTransmitQueueBytes - low_water;
  return bytes > to_mark ? bytes : to_mark;
}

// What a device string asks for. Time-outs in ms; 0 ignores the line.
struct DeviceString {
  int port = 1;  // COMn
  int speed = 300;
  char parity = 'E';  // 'N', 'E', 'O', 'S', 'M'
  int data_bits = 7;
  int stop_bits = 1;
  bool rts_suppressed = false;  // RS: the open does not raise RTS
  int cts_timeout_ms = 1000;
  int dsr_timeout_ms = 1000;
  int cd_timeout_ms = 0;
};

// Parses "COMn:speed,parity,data,stop[,option...]"; fields left empty keep
// the defaults above (those of the DOS driver). Options: RS, CSn, DSn, CDn,
// BIN, ASC, LF, OPn, RBn, TBn. Case is ignored. Throws FatalError ("Bad file
// name ...") for anything else.
DeviceString parse_device_string(std::string_view text);

// The I/O base of COM1 and COM2, or nullopt for a port the PC has no address for.
std::optional<uint16_t> com_port_base(int port);

// What a line counts of itself.
struct SerialLineStats {
  // Times the line ran dry inside a transmission (dead air), each once
  // however long it lasted.
  uint64_t underruns = 0;
  uint64_t queued = 0;                        // bytes waiting for the line now
  uint64_t max_lead = 0;                      // the most bytes that ever waited (0 where not kept)
  std::optional<std::size_t> frames_written;  // of the sound output the line is heard on
  std::optional<uint64_t> idle_slots;         // of the line's sound: character slots it was dry
  std::optional<double> slip_seconds;         // how far a WAV file's timeline fell behind
  std::optional<double> stopped_seconds;      // and how far while the program was stopped
};

// The line behind the UART. Every call may throw FatalError, with a message
// that says what failed and what to do, except drop_rts().
class SerialLine {
 public:
  virtual ~SerialLine() = default;
  // The bit rate and frame the UART was programmed to.
  virtual void apply_format(const FrameFormat& format) = 0;
  virtual void apply_modem_lines(ModemLines lines) = 0;
  // Returns once every byte is in the host's queue of kTransmitQueueBytes,
  // waiting (asleep) only for room in it. Bytes go out unchanged. A write
  // that must wait sleeps until there is room_to_wait_for() the bytes left,
  // the low-water mark, not just room for them: one wake-up per batch of
  // writes. What fits goes in before such a wait, so that the writer sleeps
  // on a full queue.
  virtual void transmit(std::string_view bytes) = 0;
  // After a transmit() that threw: how many of its bytes the line had taken
  // before (what fitted before a wait, a write the port took in part).
  virtual std::size_t taken_before_failure() const { return 0; }
  // Drops RTS at once; never throws. For every abnormal end.
  virtual void drop_rts() noexcept = 0;
  // Waits until every queued byte has gone out (at most 31 ms of them).
  virtual void drain() {}
  // Sets the modem lines again as last applied, after a signal handler
  // dropped them behind the host's back (a stop by SIGTSTP).
  virtual void reassert_modem_lines() {}
  // Asks the device for its modem lines, where it has them, so that a lost
  // adapter is noticed while nothing changes them; throws FatalError when it
  // no longer answers. Called on the keying thread while the transmitter is
  // keyed, beside the program thread's calls.
  virtual void read_back_modem_lines() {}
  // For the title screen: where the line goes, e.g. "Serial port /dev/ttyS0
  // (COM1) at 115200 bit/s".
  virtual std::string description() const = 0;
  // What the line counts of itself, for the on-air line, the report at the
  // end and the benchmarks; nullopt for a line that counts nothing. From the
  // program's thread, or from any where the line says so.
  virtual std::optional<SerialLineStats> stats() const { return std::nullopt; }
  // A real device's descriptor, for the PTT guardian to drop its RTS from
  // outside the program (core/ptt_line.h, PttLine::guardian_descriptor());
  // -1 for a line without one.
  virtual int guardian_descriptor() const { return -1; }
};

// Sees the port's traffic. `offset` counts the bytes handed to the port before the change.
class PortTap {
 public:
  virtual ~PortTap() = default;
  // Once the port has opened: nothing can refuse the start any more (a file
  // is emptied only now).
  virtual void begin() {}
  // Called before the host gets the bytes.
  virtual void on_bytes(std::string_view bytes) = 0;
  // The host did not take the last `bytes` given to on_bytes() (a failed
  // write, a signal while it waited for room). Never throws.
  virtual void take_back(std::size_t) noexcept {}
  virtual void on_rts(bool keyed, uint64_t offset) = 0;
  // Puts what the tap holds back where it belongs (at the orderly end).
  virtual void flush() {}
};

// Everything the open of a port connects the UART to.
struct SerialOutputs {
  std::unique_ptr<SerialLine> host;
  std::vector<std::unique_ptr<PttLine>> ptt_lines;
  std::vector<std::unique_ptr<PortTap>> taps;
  // Added to the host's description, e.g. "; PTT: RTS of /dev/ttyUSB1".
  std::string description_suffix;
  // What the title screen warns of, e.g. a port taken without modem lines.
  std::string warning;
};

// Builds the outputs of the port a device string names; throws FatalError.
using SerialOutputFactory = std::function<SerialOutputs(const DeviceString&)>;

// What hellser's port code sees of the driver.
class ComDriver {
 public:
  virtual ~ComDriver() = default;
  // Opens the port; throws FatalError ("Device unavailable" and others).
  virtual void open(std::string_view device_string) = 0;
  // Register access at an I/O address. Addresses that no open port decodes
  // read 0xFF and ignore writes, like an empty ISA bus.
  virtual uint8_t in(uint16_t address) = 0;
  virtual void out(uint16_t address, uint8_t value) = 0;
  // Hands bytes to the transmit queue; see SerialLine::transmit.
  virtual void write(std::string_view bytes) = 0;
  // Waits until the queued bytes have gone out, before the program ends.
  virtual void drain() = 0;
  // Drops RTS at the host and on every PTT line, at once, then has the taps
  // write what they hold; never throws.
  virtual void emergency_rts_off() noexcept = 0;
  virtual std::string description() const = 0;
  // The outputs' warning for the title screen (SerialOutputs::warning), or "".
  virtual std::string warning() const { return ""; }
  // Whether RTS keys the transmitter now, as the PTT log records it.
  virtual bool rts_keyed() const = 0;
  // Dead air: the times the line ran dry while keyed (SerialLineStats::underruns),
  // 0 for a line that counts none or no open port.
  virtual uint64_t underruns() const { return 0; }
};

class UartComDriver final : public ComDriver, private UartPins {
 public:
  explicit UartComDriver(SerialOutputFactory factory) : factory_(std::move(factory)) {}
  ~UartComDriver() override;

  // The open programs what the DOS driver did: the frame and divisor of the
  // device string (9600 5N1: LCR 0, divisor 12), MCR 0x09 (DTR and OUT2; RTS
  // too unless RS), IER 0x0B. Handshake time-outs other than 0 are refused,
  // since no host holds back a write for a modem line.
  void open(std::string_view device_string) override;
  uint8_t in(uint16_t address) override;
  void out(uint16_t address, uint8_t value) override;
  void write(std::string_view bytes) override;
  void drain() override;
  void emergency_rts_off() noexcept override;
  std::string description() const override;
  std::string warning() const override { return outputs_.warning; }
  bool rts_keyed() const override { return tapped_rts_; }
  uint64_t underruns() const override;

  // After the process was stopped and continued (the handler dropped every
  // line): keys RTS and the PTT lines again if the port was keyed, and logs
  // the drop and the new keying at the bytes handed over before the stop.
  // write() does it by itself before the first bytes after a continue.
  // Throws FatalError.
  void key_again_after_stop();

  // Drops RTS and closes every output (a sound output stops, files are
  // closed); later register accesses find an empty bus. Never throws.
  void close() noexcept;

  bool is_open() const { return uart_ != nullptr; }
  const Uart8250* uart() const { return uart_.get(); }
  // Bytes handed to the port so far.
  uint64_t bytes_written() const { return bytes_written_; }
  SerialLine* host() { return outputs_.host.get(); }

 private:
  void apply_format(const FrameFormat& format) override;
  void apply_modem_lines(ModemLines lines) override;
  void transmit_byte(uint8_t byte) override;
  void note_rts(bool keyed);  // to the taps (the PTT log)

  SerialOutputFactory factory_;
  SerialOutputs outputs_;
  std::vector<std::unique_ptr<PttGuard>> ptt_guards_;  // one per PTT line
  std::unique_ptr<Uart8250> uart_;
  uint64_t bytes_written_ = 0;
  bool tapped_rts_ = false;      // the RTS state the taps last saw
  uint32_t continued_seen_ = 0;  // continued_count() when the lines were last set
};

}  // namespace hell

#endif  // HELL_PLATFORM_SERIAL_COM_DRIVER_H_
