// hellser's serial port: the choice of COM1 or COM2, the divisor change to
// 115200 bit/s through the UART's registers, the RTS line as PTT, and the
// byte writes. Runs on the platform's port driver (platform/serial/com_driver.h).
#ifndef HELL_SERIAL_COM_PORT_H_
#define HELL_SERIAL_COM_PORT_H_

#include <cstdint>
#include <string_view>

#include "platform/serial/com_driver.h"

namespace hell {

inline constexpr std::string_view kCom1DeviceString = "COM1:9600,n,5,1,RS,CS0,DS0";
inline constexpr std::string_view kCom2DeviceString = "COM2:9600,n,5,1,RS,CS0,DS0";

struct ComPort {
  explicit ComPort(ComDriver& d) : driver(d) {}
  ComDriver& driver;
  uint16_t base = 0;
  uint16_t divisor_low = 0;
  uint16_t divisor_high = 0;
  uint8_t saved_interrupt_enable = 0;
  uint8_t modem_control = 0;
};

// COM2 when `port_number` is exactly 2, else COM1; then the divisor set to 1
// in seven register steps with the UART's interrupts off. Throws FatalError
// when the port cannot be opened.
void open_serial_port(ComPort& port, float port_number);
// Read-modify-write of MCR: RTS raised or dropped, every other bit kept.
void key_transmitter(ComPort& port);
void unkey_transmitter(ComPort& port);
// Returns once the bytes are in the 512-byte transmit queue.
void write_serial_port(ComPort& port, std::string_view bytes);

}  // namespace hell

#endif  // HELL_SERIAL_COM_PORT_H_
