// What hellser's serial port is opened with, as the command line says: the
// line (a serial device, the simulated interface on the sound card or in a
// WAV file, or a simulated line paced in real time), an extra PTT line, and
// the capture and PTT log files.
#ifndef HELL_APPS_HELLSER_HELLSER_OUTPUTS_H_
#define HELL_APPS_HELLSER_HELLSER_OUTPUTS_H_

#include <functional>
#include <string>

#include "apps/hellser/hellser_options.h"
#include "core/guardian_link.h"
#include "core/ptt_wiring.h"
#include "platform/os/realtime.h"
#include "platform/os/wake_latency.h"
#include "platform/serial/com_driver.h"
#include "serial/sound_serial_line.h"

namespace hell {

inline constexpr int kWavSampleRate = 48000;

// The Linux device of COMn: /dev/ttyS0 for COM1, /dev/ttyS1 for COM2.
std::string com_device_path(int port);

// Opens everything; throws FatalError with the message of what failed.
// `while_waiting` serves keys and events while a serial port waits long for
// room. `sleep` is what a write to the sound of the line waits with while
// the transmit queue is full: real sleeping unless a benchmark measures it.
// A WAV file's writer asks `realtime` (may be null) for real-time priority.
// `hooks` serve the operator around a write's wait for the low-water mark.
// `guard`, when given, starts the guardian of the PTT once its line has
// opened (from the wiring and the line's descriptor: the --ptt line's, or the
// port's own when its RTS keys, as "rts:DEVICE") and returns it; the keyer
// tells it of its keying. The guardian outlives the outputs.
using GuardianStarter = std::function<GuardianLink&(const PttWiring&, int descriptor)>;
SerialOutputs open_hellser_outputs(const HellserOptions& options, const DeviceString& device,
                                   std::function<void()> while_waiting = {},
                                   const SoundSerialLine::Sleep& sleep = nullptr,
                                   Realtime* realtime = nullptr, const RoomWaitHooks& hooks = {},
                                   const GuardianStarter& guard = nullptr);

// The writer's lead, measured: the fixed mark of a writer with or without
// the real-time grant until its first wake-up is measured, then 1.5 x the
// worst lateness + 1 ms, at least 8 ms, never more than the fixed mark
// without the grant (384 bytes, 23.3 ms).
WakeLatency hellser_wake_latency(bool realtime_granted);
// `hooks` with the low-water mark taken from `latency`, which every timed
// wake-up for the mark is told to; `latency` must outlive the outputs.
RoomWaitHooks with_measured_lead(RoomWaitHooks hooks, WakeLatency& latency);

}  // namespace hell

#endif  // HELL_APPS_HELLSER_HELLSER_OUTPUTS_H_
