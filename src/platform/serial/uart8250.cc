#include "platform/serial/uart8250.h"

namespace hell {
namespace {

constexpr uint8_t kFrameBits = 0x7F;
constexpr uint8_t kLsrTransmitterEmpty = 0x60;  // THRE and TEMT
constexpr uint8_t kIirNoInterrupt = 0x01;

}  // namespace

double FrameFormat::frame_bits() const {
  return 1.0 + data_bits + (parity == 'N' ? 0 : 1) + stop_half_bits / 2.0;
}

ModemLines Uart8250::modem_lines() const { return {(mcr_ & kDtr) != 0, (mcr_ & kRts) != 0}; }

FrameFormat Uart8250::format() const {
  FrameFormat f;
  f.bit_rate = divisor_ == 0 ? 0 : kUartClockRate / divisor_;
  f.data_bits = 5 + (lcr_ & 0x03);
  if ((lcr_ & 0x04) == 0) {
    f.stop_half_bits = 2;
  } else {
    f.stop_half_bits = f.data_bits == 5 ? 3 : 4;
  }
  if ((lcr_ & 0x08) == 0) {
    f.parity = 'N';
  } else {
    const bool even = (lcr_ & 0x10) != 0;
    const bool stick = (lcr_ & 0x20) != 0;
    f.parity = stick ? (even ? 'S' : 'M') : (even ? 'E' : 'O');
  }
  return f;
}

uint8_t Uart8250::read(uint16_t address) const {
  const bool dlab = (lcr_ & kDlab) != 0;
  switch (address - base_) {
    case kThr:
      return dlab ? static_cast<uint8_t>(divisor_ & 0xFF) : 0;
    case kIer:
      return dlab ? static_cast<uint8_t>(divisor_ >> 8) : ier_;
    case kIir:
      return kIirNoInterrupt;
    case kLcr:
      return lcr_;
    case kMcr:
      return mcr_;
    case kLsr:
      return kLsrTransmitterEmpty;
    case kMsr:
      return 0;
    default:
      return scratch_;
  }
}

void Uart8250::write(uint16_t address, uint8_t value) {
  const bool dlab = (lcr_ & kDlab) != 0;
  switch (address - base_) {
    case kThr:
      if (dlab) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
      } else {
        line_.transmit_byte(value);
      }
      return;
    case kIer:
      if (dlab) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
      } else {
        ier_ = value & 0x0F;
      }
      return;
    case kLcr:
      lcr_ = value;
      // The two divisor bytes arrive in separate writes with DLAB on; waiting keeps a half-written
      // divisor from the host.
      if ((lcr_ & kDlab) == 0) apply_format_if_changed();
      return;
    case kMcr: {
      const ModemLines before = modem_lines();
      mcr_ = value & 0x1F;
      if (modem_lines() != before) line_.apply_modem_lines(modem_lines());
      return;
    }
    case kScratch:
      scratch_ = value;
      return;
    default:
      return;  // FCR (the FIFO stays off), LSR and MSR are not written
  }
}

void Uart8250::apply_format_if_changed() {
  const FrameFormat f = format();
  if (f.bit_rate == 0) return;
  if (format_applied_ && f == applied_format_) return;
  applied_format_ = f;
  format_applied_ = true;
  line_.apply_format(f);
}

}  // namespace hell
