// The sound devices PortAudio can play on, and the choice of one by name.
//
// Names are matched by a part of them, ignoring case, because card numbers
// change between boots while names do not.
#ifndef HELL_PLATFORM_AUDIO_AUDIO_DEVICES_H_
#define HELL_PLATFORM_AUDIO_AUDIO_DEVICES_H_

#include <string>
#include <vector>

namespace hell {

struct AudioDevice {
  int index = -1;  // PortAudio's device index
  std::string name;
  std::string host_api;  // "ALSA", "JACK Audio Connection Kit", ...
  int max_output_channels = 0;
  double default_sample_rate = 0;
  double default_high_latency = 0;  // seconds
  bool is_default = false;
};

struct PortAudioApi;  // platform/audio/portaudio_api.h

// Keeps PortAudio initialised while it lives, with ALSA's messages silenced
// first; the first session opens libportaudio. Main thread only. Throws
// FatalError when PortAudio cannot be opened or cannot start.
class PortAudioSession {
 public:
  PortAudioSession();
  ~PortAudioSession();
  PortAudioSession(const PortAudioSession&) = delete;
  PortAudioSession& operator=(const PortAudioSession&) = delete;

  const PortAudioApi& api() const { return api_; }

 private:
  const PortAudioApi& api_;
};

// Every device that can play sound, in PortAudio's order.
std::vector<AudioDevice> output_devices(const PortAudioSession& session);

// The lines `--list-audio` prints: one per output device, its name, its host
// API and its rate, the default one marked; or a line saying there is none.
std::vector<std::string> list_audio_devices();

// Whether there is a default device to play on (no device at all, or no
// default, means the sound must go to a file).
bool have_sound_device();

// The device to play on: the default one when `name` is empty; otherwise the
// one whose name equals `name` ignoring case, or else the first whose name
// contains it ignoring case. Throws FatalError saying what to do when there
// is none.
const AudioDevice& choose_output_device(const std::vector<AudioDevice>& devices,
                                        const std::string& name);

}  // namespace hell

#endif  // HELL_PLATFORM_AUDIO_AUDIO_DEVICES_H_
