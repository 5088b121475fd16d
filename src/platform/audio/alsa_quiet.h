// Keeps ALSA's own messages off the terminal: on start-up it complains on
// stderr about every card and plug-in it cannot find, which would scribble
// over the screen.
#ifndef HELL_PLATFORM_AUDIO_ALSA_QUIET_H_
#define HELL_PLATFORM_AUDIO_ALSA_QUIET_H_

namespace hell {

// Installs an ALSA error handler that drops every message. Call before
// PortAudio starts. Idempotent; does nothing where ALSA is not built in or
// libasound cannot be opened (it is opened by the first call).
void silence_alsa_messages();

// Whether ALSA's messages are being dropped (never, without ALSA).
bool alsa_messages_silenced();

}  // namespace hell

#endif  // HELL_PLATFORM_AUDIO_ALSA_QUIET_H_
