// Opens the PTT line a --ptt WIRING names, of whichever kind, behind PttLine.
#ifndef HELL_PLATFORM_PTT_PTT_LINES_H_
#define HELL_PLATFORM_PTT_PTT_LINES_H_

#include <memory>
#include <string>

#include "core/ptt_line.h"
#include "core/ptt_wiring.h"
#include "platform/ptt/cm108_ptt_line.h"
#include "platform/ptt/gpio_ptt_line.h"
#include "platform/ptt/hamlib_calls.h"
#include "platform/serial/tty_serial_line.h"

namespace hell {

// The system calls each kind goes through; tests put fakes in their place.
struct PttDevices {
  SerialDeviceCalls* serial = &system_serial_calls();
  HamlibCalls* hamlib = &system_hamlib_calls();
  HidrawCalls* hidraw = &system_hidraw_calls();
  GpioCalls* gpio = &system_gpio_calls();
  std::string program = "hell";  // the GPIO line's consumer, e.g. "hellser"
};

// Opens the line, sets it unkeyed and, where the kind can tell (CAT,
// rigctld, flrig, GPIO), reads it back. The line may be used from several
// threads (SerializedPttLine). Throws FatalError that begins
// "--ptt WIRING: " and says what was tried and what to do.
std::unique_ptr<PttLine> open_ptt_line(const PttWiring& wiring, const PttDevices& devices = {});

}  // namespace hell

#endif  // HELL_PLATFORM_PTT_PTT_LINES_H_
