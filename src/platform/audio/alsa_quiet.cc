#include "platform/audio/alsa_quiet.h"

#ifdef HELL_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace hell {

#ifdef HELL_HAVE_ALSA
namespace {

void drop_message(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void silence_alsa_messages() { snd_lib_error_set_handler(drop_message); }

bool alsa_messages_silenced() { return snd_lib_error == drop_message; }
#else
void silence_alsa_messages() {}

bool alsa_messages_silenced() { return false; }
#endif

}  // namespace hell
