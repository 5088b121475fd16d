// hellspk's settings file, ORRY1_2.CFG: 19 fields, the four macro texts, the
// F6 text, the six options (the shift setting in Hz between rows), the
// centre frequency and the FSK offset.
#ifndef HELL_SPEAKER_SPEAKER_SETTINGS_H_
#define HELL_SPEAKER_SPEAKER_SETTINGS_H_

#include <string>
#include <string_view>

#include "core/settings.h"
#include "core/settings_form.h"

namespace hell {

// hellspk refuses an option any of whose tones, with or without the FSK
// offset, rounds to a whole number of Hz outside this range.
inline constexpr int kLowestTone = 37;      // Hz
inline constexpr int kHighestTone = 20000;  // Hz

// hellspk's speeds. The note queue holds its notes by time, so the top is
// set by the sound: at 10000 px/s a printed pixel lasts 4.8 samples at
// 48 kHz (4.4 at 44.1 kHz), a blank one at 10 % half a sample.
inline constexpr SpeedRange kSpeakerSpeeds{kSlowestSpeed, 10000,
                                           "faster, a printed pixel would last under a tenth of a "
                                           "millisecond, a few samples of the sound"};

// Reads `path`. Throws FatalError: "<file>: File not found", "<file>: Input
// past end of file", or a refusal naming the file, line and field of a value
// the program cannot run with (a speed outside kSpeakerSpeeds among them).
Settings load_speaker_settings(const std::string& path);
// The same from the file's bytes; `name` is the file named in messages.
Settings parse_speaker_settings(std::string_view bytes, const std::string& name);

// The file's fields for the settings form (--setup).
SettingsFormat speaker_settings_format();

}  // namespace hell

#endif  // HELL_SPEAKER_SPEAKER_SETTINGS_H_
