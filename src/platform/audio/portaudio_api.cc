/*
 * Keeps one heap-allocated table alive, so no destructor runs at exit.
 */
#include "platform/audio/portaudio_api.h"

namespace hell {

const PortAudioApi& portaudio_api() {
  static const PortAudioApi& api = *new PortAudioApi;
  return api;
}

}  // namespace hell
