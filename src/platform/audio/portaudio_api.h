// The functions of libportaudio that the sound card's input and output call,
// typed by PortAudio's header. Only this folder's sources include it (it
// includes <portaudio.h>); the rest of the program sees PortAudioSession.
#ifndef HELL_PLATFORM_AUDIO_PORTAUDIO_API_H_
#define HELL_PLATFORM_AUDIO_PORTAUDIO_API_H_

#include <portaudio.h>

#include "platform/os/shared_library.h"

namespace hell {

#define HELL_PA_FUNCTION(name) \
  decltype(&::Pa_##name) name = library.function<decltype(::Pa_##name)>("Pa_" #name)

struct PortAudioApi {
  SharedLibrary library{{HELL_PORTAUDIO_SONAME, HELL_PORTAUDIO_PACKAGE, "the sound card"}};
  HELL_PA_FUNCTION(Initialize);
  HELL_PA_FUNCTION(Terminate);
  HELL_PA_FUNCTION(GetErrorText);
  HELL_PA_FUNCTION(GetDeviceCount);
  HELL_PA_FUNCTION(GetDefaultInputDevice);
  HELL_PA_FUNCTION(GetDefaultOutputDevice);
  HELL_PA_FUNCTION(GetDeviceInfo);
  HELL_PA_FUNCTION(GetHostApiInfo);
  HELL_PA_FUNCTION(IsFormatSupported);
  HELL_PA_FUNCTION(OpenStream);
  HELL_PA_FUNCTION(SetStreamFinishedCallback);
  HELL_PA_FUNCTION(GetStreamInfo);
  HELL_PA_FUNCTION(StartStream);
  HELL_PA_FUNCTION(StopStream);
  HELL_PA_FUNCTION(AbortStream);
  HELL_PA_FUNCTION(IsStreamActive);
  HELL_PA_FUNCTION(CloseStream);
};

#undef HELL_PA_FUNCTION

// libportaudio, opened by the first call (a sound card is used: a device
// listing, a sound card's output or input) and never closed, since its
// host APIs' threads and exit handlers may run until the program ends. Main
// thread only for the first call. Throws FatalError saying which package to
// install when it cannot be opened.
const PortAudioApi& portaudio_api();

}  // namespace hell

#endif  // HELL_PLATFORM_AUDIO_PORTAUDIO_API_H_
