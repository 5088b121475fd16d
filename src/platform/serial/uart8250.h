// The registers of an 8250-class UART (8250, 16450, or a 16550 with its FIFO
// off), as a model whose state drives a host-side line.
//
// Registers at base + offset: 0 THR (write, DLAB 0) / DLL (DLAB 1),
// 1 IER (DLAB 0) / DLM (DLAB 1), 2 IIR (read), 3 LCR (bit 7 DLAB),
// 4 MCR (bit 0 DTR, bit 1 RTS, bit 3 OUT2), 5 LSR, 6 MSR, 7 scratch.
// The clock is the PC's: 115200 bit/s divided by the divisor latch.
//
// What reaches the host: the line format (bit rate and frame), applied when
// DLAB is switched off or the frame bits change with DLAB off, and only when
// it differs from what the host last got; the modem-control outputs, applied
// when DTR or RTS changes; every byte written to THR. Nothing is received:
// reads of RBR give 0, LSR always says the transmitter is empty, MSR 0.
// Single-threaded: the program's thread owns the registers.
#ifndef HELL_PLATFORM_SERIAL_UART8250_H_
#define HELL_PLATFORM_SERIAL_UART8250_H_

#include <cstdint>

namespace hell {

inline constexpr int kUartClockRate = 115200;  // bit/s at divisor 1

// hellser's line: 5N1 frames (a start bit, five data bits and a stop bit)
// at divisor 1, 16457.142857 bytes per second.
inline constexpr int kFrameBits5N1 = 7;
inline constexpr double kLineByteRate = static_cast<double>(kUartClockRate) / kFrameBits5N1;

// The I/O bases of COM1 and COM2.
inline constexpr uint16_t kCom1Base = 0x3F8;
inline constexpr uint16_t kCom2Base = 0x2F8;

// The frame and bit rate that the line carries.
struct FrameFormat {
  int bit_rate = 0;        // bit/s
  int data_bits = 5;       // 5..8
  char parity = 'N';       // 'N', 'O', 'E', 'M' (mark), 'S' (space)
  int stop_half_bits = 2;  // 2 = 1 stop bit, 3 = 1.5, 4 = 2
  bool operator==(const FrameFormat&) const = default;
  // Bit times per character: start + data + parity + stop.
  double frame_bits() const;
  // Characters per second with frames back to back.
  double character_rate() const { return bit_rate / frame_bits(); }
};

struct ModemLines {
  bool dtr = false;
  bool rts = false;
  bool operator==(const ModemLines&) const = default;
};

// The host side the registers drive. Calls come from within a register
// write; exceptions they throw leave the register written.
class UartPins {
 public:
  virtual ~UartPins() = default;
  virtual void apply_format(const FrameFormat& format) = 0;
  virtual void apply_modem_lines(ModemLines lines) = 0;
  virtual void transmit_byte(uint8_t byte) = 0;
};

class Uart8250 {
 public:
  static constexpr int kThr = 0, kIer = 1, kIir = 2, kLcr = 3, kMcr = 4, kLsr = 5, kMsr = 6,
                       kScratch = 7;
  static constexpr uint8_t kDlab = 0x80;
  static constexpr uint8_t kDtr = 0x01, kRts = 0x02, kOut2 = 0x08;

  // Registers as after a reset: all 0, divisor 0 (no clock).
  Uart8250(uint16_t base, UartPins& line) : base_(base), line_(line) {}

  uint16_t base() const { return base_; }
  bool decodes(uint16_t address) const { return address >= base_ && address < base_ + 8; }
  // Precondition: decodes(address).
  uint8_t read(uint16_t address) const;
  void write(uint16_t address, uint8_t value);

  uint8_t ier() const { return ier_; }
  uint8_t lcr() const { return lcr_; }
  uint8_t mcr() const { return mcr_; }
  uint16_t divisor() const { return divisor_; }
  ModemLines modem_lines() const;
  // The format the registers set; bit_rate 0 while the divisor is 0.
  FrameFormat format() const;
  // Clears RTS in MCR without telling the host, for a host that has already
  // dropped the line itself.
  void note_rts_dropped() { mcr_ &= static_cast<uint8_t>(~kRts); }

 private:
  void apply_format_if_changed();

  uint16_t base_;
  UartPins& line_;
  uint8_t ier_ = 0, lcr_ = 0, mcr_ = 0, scratch_ = 0;
  uint16_t divisor_ = 0;
  FrameFormat applied_format_{};
  bool format_applied_ = false;
};

}  // namespace hell

#endif  // HELL_PLATFORM_SERIAL_UART8250_H_
