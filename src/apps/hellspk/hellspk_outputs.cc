#include "apps/hellspk/hellspk_outputs.h"

#include <string>

#include "platform/audio/audio_devices.h"
#include "platform/audio/portaudio_output.h"
#include "platform/audio/wav_output.h"

namespace hell {

HellspkSound open_hellspk_sound(const HellspkOptions& o, Realtime* realtime) {
  // A WAV file written in real time, its writer at real-time priority where allowed.
  WavOptions paced;
  paced.realtime = realtime;
  paced.gain = level_gain(o.level_db);
  if (o.wav_file) {
    return {std::make_unique<WavOutput>(*o.wav_file, paced), "Sound: writing " + *o.wav_file};
  }
  if (!o.audio_device && !have_sound_device()) {
    // Created only once start-up has succeeded (Program::after_start_up).
    WavOptions deferred = paced;
    deferred.create_at_start = true;
    // Written while the program sits in the menu too: the pauses are cut.
    deferred.longest_silence_seconds = kFallbackLongestPause;
    return {std::make_unique<WavOutput>(kFallbackWavFile, deferred),
            std::string("No sound device: writing ") + kFallbackWavFile + " (pauses cut to 1 s)",
            true};
  }
  const std::string wanted = o.audio_device.value_or("");
  std::string name;
  {
    const PortAudioSession session;
    name = choose_output_device(output_devices(session), wanted).name;
  }
  PortAudioOptions options;
  options.device = wanted;
  options.gain = level_gain(o.level_db);
  return {std::make_unique<PortAudioOutput>(options),
          o.audio_device ? "Sound: " + name : "Sound: default device (" + name + ")"};
}

}  // namespace hell
