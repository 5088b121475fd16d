/*
 * Drives the UART registers of one COM port through ComDriver. open_serial_port must come first:
 * it fills in port.base, from which the keying functions reckon the modem control register's
 * address.
 */
#include "serial/com_port.h"

namespace hell {
namespace {

constexpr uint16_t kIer = 1, kLcr = 3, kMcr = 4;
constexpr uint8_t kDlabOn = 0x80, kDlabOff = 0x7F;
constexpr uint8_t kRtsOn = 2, kRtsOff = 0xFD;

}  // namespace

void open_serial_port(ComPort& port, float port_number) {
  if (port_number == 2.0f) {
    port.driver.open(kCom2DeviceString);
    port.base = kCom2Base;
  } else {
    port.driver.open(kCom1DeviceString);
    port.base = kCom1Base;
  }
  ComDriver& d = port.driver;
  const uint16_t base = port.base;
  port.divisor_low = 1;
  port.divisor_high = 0;
  port.saved_interrupt_enable = d.in(base + kIer);
  d.out(base + kIer, 0);
  // While DLAB is set, base and base + 1 reach the divisor latch instead of the data and interrupt
  // enable registers. So the old interrupt value is saved before this step and written back only
  // once DLAB is clear.
  d.out(base + kLcr, d.in(base + kLcr) | kDlabOn);
  d.out(base, static_cast<uint8_t>(port.divisor_low));
  d.out(base + kIer, static_cast<uint8_t>(port.divisor_high));
  d.out(base + kLcr, d.in(base + kLcr) & kDlabOff);
  d.out(base + kIer, port.saved_interrupt_enable);
}

void key_transmitter(ComPort& port) {
  port.modem_control = port.driver.in(port.base + kMcr);
  port.driver.out(port.base + kMcr, port.modem_control | kRtsOn);
}

void unkey_transmitter(ComPort& port) {
  port.modem_control = port.driver.in(port.base + kMcr);
  port.driver.out(port.base + kMcr, port.modem_control & kRtsOff);
}

void write_serial_port(ComPort& port, std::string_view bytes) { port.driver.write(bytes); }

}  // namespace hell
