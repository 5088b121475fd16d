// Where hellspk's sound goes, as the command line says: a WAV file, the
// sound card, or the fallback WAV file when there is no sound device.
#ifndef HELL_APPS_HELLSPK_HELLSPK_OUTPUTS_H_
#define HELL_APPS_HELLSPK_HELLSPK_OUTPUTS_H_

#include <memory>
#include <string>

#include "apps/hellspk/hellspk_options.h"
#include "platform/audio/audio_output.h"
#include "platform/os/realtime.h"

namespace hell {

struct HellspkSound {
  std::unique_ptr<AudioOutput> output;
  std::string notice;  // the title screen's line
  bool start_after_start_up = false;
};

// Opens the output; throws FatalError with the message of what failed. A WAV
// file's writer asks `realtime` (may be null) for real-time priority.
HellspkSound open_hellspk_sound(const HellspkOptions& options, Realtime* realtime = nullptr);

}  // namespace hell

#endif  // HELL_APPS_HELLSPK_HELLSPK_OUTPUTS_H_
