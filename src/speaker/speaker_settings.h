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

// Reads `path`. Throws FatalError: "<file>: File not found", "<file>: Input
// past end of file", or a refusal naming the file, line and field of a value
// the program cannot run with.
Settings load_speaker_settings(const std::string& path);
// The same from the file's bytes; `name` is the file named in messages.
Settings parse_speaker_settings(std::string_view bytes, const std::string& name);

// The file's fields for the settings form (--setup).
SettingsFormat speaker_settings_format();

}  // namespace hell

#endif  // HELL_SPEAKER_SPEAKER_SETTINGS_H_
