/*
 * Turns a DOS-style device string into port settings and runs an emulated 8250 UART whose effects
 * go to a host serial line, to PTT lines and to taps that record them. open() builds the outputs,
 * then programs the UART through its registers; the UART calls back into the apply and transmit
 * methods, which pass each change on. Bytes given to write() skip the registers but share the path
 * that transmit_byte() uses. bytes_written_ is the offset at which RTS changes are logged, and
 * tapped_rts_ is the state last told to the taps, which decides whether a drop or a new keying is
 * due.
 */
#include "platform/serial/com_driver.h"

#include <cctype>
#include <charconv>

#include "core/program_end.h"
#include "core/termination.h"

namespace hell {
namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed because toupper() is undefined for negative values, which
  // a plain char above 127 may have.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

[[noreturn]] void bad_name(std::string_view text, std::string_view why) {
  throw FatalError("Bad file name \"" + std::string(text) + "\": " + std::string(why));
}

// A whole decimal number, or nullopt.
std::optional<int> number(std::string_view field) {
  int value = 0;
  const char* end = field.data() + field.size();
  auto [ptr, ec] = std::from_chars(field.data(), end, value);
  // Comparing ptr with end refuses trailing text such as "12X"; ec catches a value too large for
  // int.
  if (field.empty() || ec != std::errc() || ptr != end || value < 0) return std::nullopt;
  return value;
}

// An option with an optional number after its two letters ("CS0", "CS").
bool timeout_option(std::string_view field, std::string_view name, int& timeout) {
  // "CS1000" sets the time-out to 1000 and "CS" leaves it as it was. "CSX" returns false, so
  // read_option() goes on and reports it as unknown.
  if (field.substr(0, 2) != name) return false;
  std::string_view digits = field.substr(2);
  if (digits.empty()) return true;  // the name alone keeps the default
  std::optional<int> n = number(digits);
  if (!n) return false;
  timeout = *n;
  return true;
}

// Empty fields are kept, since the place of a field gives its meaning: "300,,8" yields three
// parts. The parts are views into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(separator, start);
    // At the last part end is npos; the oversized length is cut to what is left by substr().
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Builds the line control value: the data bits less 5 in the two lowest bits, then stop bits and
// parity. 8 data bits, N, 1 stop bit give 0x03; 7, E, 2 give 0x02 | 0x04 | 0x18 = 0x1E.
uint8_t frame_bits(const DeviceString& d) {
  uint8_t lcr = static_cast<uint8_t>(d.data_bits - 5);
  if (d.stop_bits == 2) lcr |= 0x04;
  switch (d.parity) {
    case 'O':
      lcr |= 0x08;
      break;
    case 'E':
      lcr |= 0x18;
      break;
    case 'M':
      lcr |= 0x28;
      break;
    case 'S':
      lcr |= 0x38;
      break;
    default:
      break;
  }
  return lcr;
}

// The first four fields of the settings, by their place: speed, parity,
// data bits and stop bits. `text` is the whole string, for the message.
void read_frame_field(std::string_view text, std::size_t i, std::string_view f, DeviceString& d) {
  if (i == 0) {
    std::optional<int> speed = number(f);
    // Zero must not get through: open() divides the UART's clock rate by the speed.
    if (!speed || *speed == 0) bad_name(text, "the speed is not a number of bit/s");
    d.speed = *speed;
  } else if (i == 1) {
    if (f.size() != 1 || std::string_view("NEOSM").find(f[0]) == std::string_view::npos) {
      bad_name(text, "the parity is none of N, E, O, S, M");
    }
    d.parity = f[0];
  } else if (i == 2) {
    std::optional<int> bits = number(f);
    if (!bits || *bits < 5 || *bits > 8) bad_name(text, "the data bits are not 5 to 8");
    d.data_bits = *bits;
  } else {
    std::optional<int> bits = number(f);
    if (!bits || (*bits != 1 && *bits != 2)) bad_name(text, "the stop bits are not 1 or 2");
    d.stop_bits = *bits;
  }
}

// A named option after the first four fields.
void read_option(std::string_view text, std::string_view f, DeviceString& d) {
  // The names are compared in capitals because the caller has already raised the whole string. The
  // time-out calls store their value as they match, so their branch has nothing left to do.
  if (f == "RS") {
    d.rts_suppressed = true;
  } else if (timeout_option(f, "CS", d.cts_timeout_ms) ||
             timeout_option(f, "DS", d.dsr_timeout_ms) ||
             timeout_option(f, "CD", d.cd_timeout_ms)) {
  } else if (f == "BIN" || f == "ASC" || f == "LF" || f.starts_with("OP") || f.starts_with("RB") ||
             f.starts_with("TB")) {
    // Accepted as the DOS driver did; they change nothing this driver sends.
  } else {
    bad_name(text, "unknown option \"" + std::string(f) + "\"");
  }
}

}  // namespace

DeviceString parse_device_string(std::string_view text) {
  const std::string all = upper(text);
  const std::size_t colon = all.find(':');
  // The colon must be the fifth character, which limits the port to one digit: "com1:300,n,8,1"
  // passes, "COM10:300" does not.
  if (colon == std::string::npos || colon != 4 || all.compare(0, 3, "COM") != 0 ||
      !std::isdigit(static_cast<unsigned char>(all[3]))) {
    bad_name(text, "expected COMn: followed by the port settings");
  }
  DeviceString d;
  d.port = all[3] - '0';
  // The fields point into `all`, not into `text`, so `all` has to live until the loop is done.
  const std::vector<std::string_view> fields = split(std::string_view(all).substr(colon + 1), ',');
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string_view f = trim(fields[i]);
    // An empty field among the first four keeps its default; from the fifth on it reaches
    // read_option(), which refuses it.
    if (i < 4 && f.empty()) continue;
    if (i < 4) {
      read_frame_field(text, i, f, d);
    } else {
      read_option(text, f, d);
    }
  }
  return d;
}

std::optional<uint16_t> com_port_base(int port) {
  if (port == 1) return kCom1Base;
  if (port == 2) return kCom2Base;
  return std::nullopt;
}

UartComDriver::~UartComDriver() = default;

// The string is checked in full before the factory runs, so a refused one opens no device and keys
// nothing.
void UartComDriver::open(std::string_view device_string) {
  const DeviceString d = parse_device_string(device_string);
  const std::optional<uint16_t> base = com_port_base(d.port);
  if (!base) throw FatalError("Device unavailable: COM" + std::to_string(d.port));
  if (is_open()) throw FatalError("File already open: COM" + std::to_string(d.port));
  if (d.cts_timeout_ms != 0 || d.dsr_timeout_ms != 0 || d.cd_timeout_ms != 0) {
    throw FatalError("\"" + std::string(device_string) +
                     "\": handshakes on CTS, DSR or CD are not supported; give CS0,DS0");
  }
  // The divisor must be whole and fit 16 bits. With a clock rate of 115200, 300 bit/s gives 384,
  // while 110 leaves a remainder and 1 gives a divisor above 0xFFFF.
  if (kUartClockRate % d.speed != 0 || kUartClockRate / d.speed > 0xFFFF) {
    throw FatalError("\"" + std::string(device_string) + "\": " + std::to_string(d.speed) +
                     " bit/s is not a rate of the UART (115200 divided by a whole number)");
  }
  // Read before the lines are opened, so that a stop and continue during the opening is still
  // noticed by the first write().
  continued_seen_ = continued_count();
  outputs_ = factory_(d);
  // The guards exist before the modem control write below, which may already key the lines.
  for (auto& ptt : outputs_.ptt_lines) ptt_guards_.push_back(std::make_unique<PttGuard>(*ptt));
  uart_ = std::make_unique<Uart8250>(*base, static_cast<UartPins&>(*this));
  const uint16_t divisor = static_cast<uint16_t>(kUartClockRate / d.speed);
  const uint8_t lcr = frame_bits(d);
  Uart8250& u = *uart_;
  // While DLAB is set, the next two addresses take the divisor's low and high bytes; 384 goes in
  // as 0x80 and 0x01. Writing lcr without DLAB gives them back their usual meaning.
  u.write(*base + Uart8250::kLcr, lcr | Uart8250::kDlab);
  u.write(*base + Uart8250::kThr, static_cast<uint8_t>(divisor & 0xFF));
  u.write(*base + Uart8250::kIer, static_cast<uint8_t>(divisor >> 8));
  u.write(*base + Uart8250::kLcr, lcr);
  // Unless the RS option is given, this raises RTS, so opening the port keys the transmitter.
  u.write(*base + Uart8250::kMcr, static_cast<uint8_t>(Uart8250::kDtr | Uart8250::kOut2 |
                                                       (d.rts_suppressed ? 0 : Uart8250::kRts)));
  // Has to follow the clearing of DLAB, or the value would land in the divisor's high byte.
  u.write(*base + Uart8250::kIer, 0x0B);
  for (auto& tap : outputs_.taps) tap->begin();
}

uint8_t UartComDriver::in(uint16_t address) {
  if (!uart_ || !uart_->decodes(address)) return 0xFF;
  return uart_->read(address);
}

void UartComDriver::out(uint16_t address, uint8_t value) {
  if (uart_ && uart_->decodes(address)) uart_->write(address, value);
}

void UartComDriver::write(std::string_view bytes) {
  // Not a byte on a line the stop dropped: keyed again first.
  if (continued_seen_ != continued_count()) key_again_after_stop();
  if (!uart_) throw FatalError("Bad file mode: the serial port is not open");
  if (bytes.empty()) return;
  // The taps come before the line, so a tap that throws stops the bytes from being sent.
  for (auto& tap : outputs_.taps) tap->on_bytes(bytes);
  try {
    outputs_.host->transmit(bytes);
  } catch (...) {
    // The capture holds what the line took: not the bytes of a failed write.
    const std::size_t taken = std::min(bytes.size(), outputs_.host->taken_before_failure());
    for (auto& tap : outputs_.taps) tap->take_back(bytes.size() - taken);
    bytes_written_ += taken;
    throw;
  }
  bytes_written_ += bytes.size();
}

void UartComDriver::drain() {
  if (!uart_) return;
  for (auto& tap : outputs_.taps) tap->flush();
  outputs_.host->drain();
}

// Drops the transmitter first and does the bookkeeping after, so that no slow or failing file
// delays the drop. A repeated call drops the lines again but logs nothing new, as tapped_rts_ is
// already false.
void UartComDriver::emergency_rts_off() noexcept {
  if (!uart_) return;
  outputs_.host->drop_rts();
  for (auto& ptt : outputs_.ptt_lines) ptt->force_unkeyed();
  uart_->note_rts_dropped();
  if (tapped_rts_) {
    tapped_rts_ = false;
    for (auto& tap : outputs_.taps) {
      try {
        tap->on_rts(false, bytes_written_);
      } catch (...) {
        // A log that cannot be written must not keep the transmitter keyed.
      }
    }
  }
  // Every abnormal end comes here: what the taps hold goes to their files.
  for (auto& tap : outputs_.taps) {
    try {
      tap->flush();
    } catch (...) {
      // The end under way has its own message.
    }
  }
}

uint64_t UartComDriver::underruns() const {
  if (!outputs_.host) return 0;
  const std::optional<SerialLineStats> stats = outputs_.host->stats();
  return stats ? stats->underruns : 0;
}

void UartComDriver::close() noexcept {
  // Must come first, as it does nothing once uart_ is gone. The guards are then removed before the
  // PTT lines they were made for.
  emergency_rts_off();
  uart_.reset();
  ptt_guards_.clear();
  outputs_ = SerialOutputs();
}

void UartComDriver::key_again_after_stop() {
  if (continued_seen_ == continued_count()) return;
  continued_seen_ = continued_count();
  if (!uart_ || !tapped_rts_) return;
  for (auto& tap : outputs_.taps) {
    // The taps hear a drop and a keying at the same offset, such as "1300 0" and "1300 1".
    // PttLogFile skips the drop if its stop handler has already written it.
    tap->on_rts(false, bytes_written_);
    tap->on_rts(true, bytes_written_);
  }
  outputs_.host->reassert_modem_lines();
  for (auto& ptt : outputs_.ptt_lines) ptt->set_keyed(true);
}

std::string UartComDriver::description() const {
  if (!uart_) return "Serial port not open";
  return outputs_.host->description() + outputs_.description_suffix;
}

// The UART calls this from within open(), which is why outputs_ is filled before uart_ is made.
void UartComDriver::apply_format(const FrameFormat& format) { outputs_.host->apply_format(format); }

void UartComDriver::apply_modem_lines(ModemLines lines) {
  // A keying is logged before it is made, a drop once it has been made: the
  // log never says the radio was unkeyed when the drop failed.
  const bool changed = lines.rts != tapped_rts_;
  if (changed && lines.rts) note_rts(true);
  outputs_.host->apply_modem_lines(lines);
  // Set on every call, also when only DTR changed; just the log is limited to changes of RTS.
  for (auto& ptt : outputs_.ptt_lines) ptt->set_keyed(lines.rts);
  if (changed && !lines.rts) note_rts(false);
}

void UartComDriver::note_rts(bool keyed) {
  // Stored before the taps are told: if one throws, or the keying after it fails,
  // emergency_rts_off() still finds a keying to close in the log.
  tapped_rts_ = keyed;
  for (auto& tap : outputs_.taps) tap->on_rts(keyed, bytes_written_);
}

void UartComDriver::transmit_byte(uint8_t byte) {
  const char c = static_cast<char>(byte);
  // Going through write() gives a byte sent by register the same tapping, counting and keying
  // after a stop as a block.
  write(std::string_view(&c, 1));
}

}  // namespace hell
