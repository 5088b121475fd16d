// The tune carrier (KeyCommand::kTuneCarrier, F9 in both programs): a
// steady tone at the centre of the chosen tones for an antenna tuner or an
// amplifier, keyed from the first stretch to the last, with "TUNE" on the
// on-air line. It ends at the first key of any kind, which does nothing
// else (Esc included), and when the transmit watchdog's time is up with no
// key, which also sends the program to the menu as it does while sending
// text. Runs as a function-key command, at an event check.
#ifndef HELL_CORE_TUNE_CARRIER_H_
#define HELL_CORE_TUNE_CARRIER_H_

#include "core/program.h"

namespace hell {

void send_tune_carrier(Program& p);

}  // namespace hell

#endif  // HELL_CORE_TUNE_CARRIER_H_
