#include "platform/audio/audio_devices.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/program_end.h"
#include "core/termination.h"
#include "platform/audio/alsa_quiet.h"
#include "platform/audio/portaudio_api.h"

namespace hell {
namespace {

// Works byte by byte; the unsigned char parameter matters because std::tolower is undefined for
// negative values other than EOF.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

const PortAudioApi& open_portaudio() {
  try {
    return portaudio_api();
  } catch (const FatalError& e) {
    throw FatalError(std::string(e.what()) + ", or use --wav FILE to write the sound to a file");
  }
}

}  // namespace

PortAudioSession::PortAudioSession() : api_(open_portaudio()) {
  silence_alsa_messages();
  // The sound server's threads start here and inherit the mask.
  const CaughtSignalsBlocked blocked;
  const PaError error = api_.Initialize();
  if (error != paNoError) {
    throw FatalError(std::string("cannot start the sound system: ") + api_.GetErrorText(error) +
                     "; use --wav FILE to write the sound to a file");
  }
}

PortAudioSession::~PortAudioSession() { api_.Terminate(); }

std::vector<AudioDevice> output_devices(const PortAudioSession& session) {
  const PortAudioApi& pa = session.api();
  std::vector<AudioDevice> devices;
  // A negative count is PortAudio's error code; the loop then does not run and the list is empty.
  const PaDeviceIndex count = pa.GetDeviceCount();
  const PaDeviceIndex default_output = pa.GetDefaultOutputDevice();
  for (PaDeviceIndex i = 0; i < count; ++i) {
    const PaDeviceInfo* info = pa.GetDeviceInfo(i);
    // Input-only devices are left out, so a device's place in the list can differ from its index.
    if (!info || info->maxOutputChannels <= 0) continue;
    AudioDevice d;
    d.index = i;
    d.name = info->name ? info->name : "";
    const PaHostApiInfo* api = pa.GetHostApiInfo(info->hostApi);
    d.host_api = api && api->name ? api->name : "";
    d.max_output_channels = info->maxOutputChannels;
    d.default_sample_rate = info->defaultSampleRate;
    d.default_high_latency = info->defaultHighOutputLatency;
    d.is_default = i == default_output;
    devices.push_back(d);
  }
  return devices;
}

std::vector<std::string> list_audio_devices() {
  const PortAudioSession session;
  const auto devices = output_devices(session);
  std::vector<std::string> lines;
  for (const AudioDevice& d : devices) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.0f Hz", d.default_sample_rate);
    lines.push_back(d.name + " (" + d.host_api + ", " + rate + ")" +
                    (d.is_default ? " [default]" : ""));
  }
  if (lines.empty()) lines.push_back("no sound device found");
  return lines;
}

bool have_sound_device() {
  try {
    const PortAudioSession session;
    const auto devices = output_devices(session);
    // Other devices do not count without a default, just as choose_output_device() throws for an
    // empty name then.
    return std::any_of(devices.begin(), devices.end(),
                       [](const AudioDevice& d) { return d.is_default; });
  } catch (const FatalError&) {
    return false;
  }
}

// The result refers to an element of `devices`, which must outlive its use.
const AudioDevice& choose_output_device(const std::vector<AudioDevice>& devices,
                                        const std::string& name) {
  if (devices.empty()) {
    throw FatalError("no sound device found; use --wav FILE to write the sound to a file");
  }
  if (name.empty()) {
    for (const AudioDevice& d : devices)
      if (d.is_default) return d;
    throw FatalError(
        "there is no default sound device; name one with --audio (--list-audio shows them)");
  }
  const std::string wanted = lower(name);
  // Whole names are tried over the full list first: "usb" picks a device called "USB" even when
  // "USB Headset" is listed before it.
  for (const AudioDevice& d : devices)
    if (lower(d.name) == wanted) return d;
  for (const AudioDevice& d : devices)
    if (lower(d.name).find(wanted) != std::string::npos) return d;
  throw FatalError("no sound device matches \"" + name + "\"; --list-audio shows the devices");
}

}  // namespace hell
