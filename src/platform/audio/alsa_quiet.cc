#include "platform/audio/alsa_quiet.h"

#ifdef HELL_HAVE_ALSA
#include <alsa/asoundlib.h>

#include "core/program_end.h"
#include "platform/os/shared_library.h"
#endif

namespace hell {

#ifdef HELL_HAVE_ALSA
namespace {

void drop_message(const char*, int, const char*, int, const char*, ...) {}

// libasound, opened as PortAudio opens it (the same library, mapped once),
// and never closed for the same reason; nullptr where it cannot be opened:
// then there is no ALSA to print anything.
struct AlsaApi {
  SharedLibrary library{{HELL_ALSA_SONAME, HELL_ALSA_PACKAGE, "the sound card"}};
  decltype(&snd_lib_error_set_handler) set_handler =
      library.function<decltype(snd_lib_error_set_handler)>("snd_lib_error_set_handler");
  snd_lib_error_handler_t* handler = library.object<snd_lib_error_handler_t>("snd_lib_error");
};

const AlsaApi* alsa_api() {
  static const AlsaApi* const api = []() -> const AlsaApi* {
    try {
      return new AlsaApi;
    } catch (const FatalError&) {
      return nullptr;
    }
  }();
  return api;
}

}  // namespace

void silence_alsa_messages() {
  if (const AlsaApi* alsa = alsa_api()) alsa->set_handler(drop_message);
}

bool alsa_messages_silenced() {
  const AlsaApi* alsa = alsa_api();
  return alsa != nullptr && *alsa->handler == drop_message;
}
#else
void silence_alsa_messages() {}

bool alsa_messages_silenced() { return false; }
#endif

}  // namespace hell
