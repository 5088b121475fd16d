#include "apps/hellser/hellser_outputs.h"

#include <memory>

#include "platform/audio/portaudio_output.h"
#include "platform/audio/wav_output.h"
#include "platform/ptt/keying_serial_line.h"
#include "platform/ptt/ptt_lines.h"
#include "platform/serial/capture_log.h"
#include "platform/serial/paced_serial_line.h"
#include "platform/serial/tty_serial_line.h"
#include "serial/sound_serial_line.h"

namespace hell {
namespace {

// Needs at least one of the two files to be set, which line_kind ensures by giving kSimulated only
// then. With both, the capture file alone is named.
std::string simulated_description(const HellserOptions& o) {
  std::string text = "Simulated line at 115200 bit/s";
  if (o.capture_file) return text + ", captured to " + *o.capture_file;
  return text + ", RTS logged to " + *o.ptt_log_file;
}

std::unique_ptr<SerialLine> open_line(const HellserOptions& o, const DeviceString& d,
                                      const std::function<void()>& while_waiting,
                                      const SoundSerialLine::Sleep& sleep, Realtime* realtime,
                                      const RoomWaitHooks& hooks) {
  const std::string com = "COM" + std::to_string(d.port);
  switch (line_kind(o)) {
    case LineKind::kSoundCard: {
      PortAudioOptions sound;
      sound.device = o.audio_device;
      sound.gain = level_gain(o.level_db);
      auto output = std::make_unique<PortAudioOutput>(sound);
      const std::string description = "Simulated " + com + " heard on the " + output->description();
      return std::make_unique<SoundSerialLine>(std::move(output), sleep, description,
                                               LineSignalOptions{.filter = o.filter}, hooks);
    }
    case LineKind::kWavFile: {
      WavOptions wav;
      wav.sample_rate = kWavSampleRate;
      wav.realtime = realtime;
      wav.gain = level_gain(o.level_db);
      return std::make_unique<SoundSerialLine>(std::make_unique<WavOutput>(*o.wav_file, wav), sleep,
                                               "Writing the line to " + *o.wav_file,
                                               LineSignalOptions{.filter = o.filter}, hooks);
    }
    case LineKind::kSimulated:
      return std::make_unique<PacedSerialLine>(simulated_description(o), hooks);
    case LineKind::kSerialPort:
      break;
  }
  return std::make_unique<TtySerialLine>(
      // "(COM1)" in messages only where the settings file chose the port.
      TtySerialOptions{o.port_device.value_or(com_device_path(d.port)),
                       o.port_device ? std::string() : com, o.line_check, !o.ptt.wiring,
                       while_waiting, hooks},
      system_serial_calls());
}

}  // namespace

// COM ports count from 1 and Linux devices from 0, so COM2 is /dev/ttyS1.
std::string com_device_path(int port) { return "/dev/ttyS" + std::to_string(port - 1); }

SerialOutputs open_hellser_outputs(const HellserOptions& o, const DeviceString& d,
                                   std::function<void()> while_waiting,
                                   const SoundSerialLine::Sleep& sleep, Realtime* realtime,
                                   const RoomWaitHooks& hooks, const GuardianStarter& guard) {
  SerialOutputs outputs;
  // Files first: a refused file name then costs no device opening; they are
  // emptied only once the port has opened (PortTap::begin).
  if (o.capture_file) outputs.taps.push_back(std::make_unique<CaptureFile>(*o.capture_file));
  if (o.ptt_log_file) outputs.taps.push_back(std::make_unique<PttLogFile>(*o.ptt_log_file));
  std::unique_ptr<PttLine> ptt;
  GuardianLink* guardian = nullptr;
  if (o.ptt.wiring) {
    PttDevices devices;
    devices.program = "hellser";
    ptt = open_ptt_line(*o.ptt.wiring, devices);
    if (guard) guardian = &guard(*o.ptt.wiring, ptt->guardian_descriptor());
    outputs.description_suffix = "; PTT: " + describe_ptt(*o.ptt.wiring);
  }
  KeyingTiming timing;
  timing.lead = o.ptt.lead_seconds();
  timing.tail = o.ptt.tail_seconds();
  timing.held = static_cast<double>(kTransmitQueueBytes) / kLineByteRate;  // s
  std::unique_ptr<SerialLine> line = open_line(o, d, while_waiting, sleep, realtime, hooks);
  if (const auto* port = dynamic_cast<const TtySerialLine*>(line.get())) {
    outputs.warning = port->warning();
  }
  // The port's own RTS keys the transmitter: its guardian holds the port.
  if (!ptt && guard && line->guardian_descriptor() >= 0) {
    const std::string path = o.port_device.value_or(com_device_path(d.port));
    guardian = &guard(parse_ptt_wiring("rts:" + path), line->guardian_descriptor());
  }
  outputs.host = std::make_unique<KeyingSerialLine>(std::move(line), std::move(ptt), timing,
                                                    steady_keying_clock(), guardian);
  return outputs;
}

WakeLatency hellser_wake_latency(bool realtime_granted) {
  // The least lead, with or without the grant: on a virtual machine with
  // every core busy even a writer with the grant woke 5.4 ms late now and
  // then, one without it 3-7 ms late while other programs kept some cores
  // busy (bench/notes.md). 8 ms (132 bytes) costs 50 wake-ups a second.
  const double least = 0.008;
  return WakeLatency(default_low_water_seconds(realtime_granted), least,
                     default_low_water_seconds(false));
}

RoomWaitHooks with_measured_lead(RoomWaitHooks hooks, WakeLatency& latency) {
  hooks.low_water_seconds = [&latency] { return latency.lead_seconds(); };
  hooks.woke_late = [&latency](double late) { latency.record(late); };
  return hooks;
}

}  // namespace hell
