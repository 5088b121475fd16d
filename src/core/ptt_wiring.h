// The grammar of `--ptt WIRING`: which line keys the transmitter, the same in
// both programs.
//
//   DEVICE, rts:DEVICE       RTS of a serial port (DEVICE begins with "/", or
//                            has no ":" and is no kind's name)
//   dtr:DEVICE               DTR of a serial port
//   -rts:DEVICE, -dtr:DEVICE the same line, active low
//   cm108[:HIDRAW[:GPIO]]    a GPIO pin of a CM108-type sound interface
//                            (default: the first one found, GPIO 3)
//   gpio:CHIP:LINE           a GPIO line (CHIP: gpiochip0, /dev/gpiochip0 or 0)
//   -gpio:CHIP:LINE          the same, active low
//   rig:MODEL:DEVICE[:BAUD]  the radio's CAT command through hamlib (BAUD a
//                            positive whole number; a last field holding "."
//                            or "/" belongs to DEVICE, as in by-path links)
//   rigctld[:HOST[:PORT]]    a running rigctld (localhost, port 4532)
//   flrig[:HOST[:PORT]]      a running flrig's XML-RPC (localhost, port 12345)
//
// Pure: parsing opens nothing.
#ifndef HELL_CORE_PTT_WIRING_H_
#define HELL_CORE_PTT_WIRING_H_

#include <string>
#include <string_view>

namespace hell {

enum class PttKind { kRts, kDtr, kCm108, kGpio, kRig, kRigctld, kFlrig };

inline constexpr int kCm108DefaultGpio = 3;
inline constexpr int kCm108Gpios = 8;  // GPIO 1..8 (the CM108 has 4, the CM119 8)
inline constexpr int kRigctldDefaultPort = 4532;
inline constexpr int kFlrigDefaultPort = 12345;
inline constexpr char kDefaultHost[] = "localhost";

struct PttWiring {
  PttKind kind = PttKind::kRts;
  std::string text;         // the WIRING as written, for messages
  bool active_low = false;  // rts, dtr, gpio: asserted = line low / inactive
  // rts, dtr, rig: the serial device; cm108: the hidraw device, empty for
  // the first CM108-type device found; gpio: the chip as written.
  std::string device;
  int gpio = kCm108DefaultGpio;     // cm108: GPIO 1..8; gpio: the line offset
  int model = 0;                    // rig: hamlib's model number
  int baud = 0;                     // rig: bit/s, 0 for the model's default
  std::string host = kDefaultHost;  // rigctld, flrig
  int port = 0;                     // rigctld, flrig: TCP port

  bool operator==(const PttWiring&) const = default;
};

// Parses WIRING; throws UsageError (core/command_line.h) naming the WIRING and
// the form it should take. "help" is no WIRING: the caller checks it first.
PttWiring parse_ptt_wiring(std::string_view text);

// What the line is, for the title screen and messages, e.g. "RTS of
// /dev/ttyUSB0", "DTR (active low) of /dev/ttyUSB0", "rigctld at
// localhost:4532", "hamlib rig 1014 on /dev/ttyUSB0".
std::string describe_ptt(const PttWiring& wiring);

// The text of `--ptt help`: one line per form, with an example each.
std::string ptt_wiring_help();

}  // namespace hell

#endif  // HELL_CORE_PTT_WIRING_H_
