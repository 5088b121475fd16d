// hellser's settings file, ORRY1_5.CFG: 17 fields, the four macro texts,
// the six options (the shift setting a tone set selector) and the port
// number.
#ifndef HELL_SERIAL_SERIAL_SETTINGS_H_
#define HELL_SERIAL_SERIAL_SETTINGS_H_

#include <string>
#include <string_view>

#include "core/settings.h"
#include "core/settings_form.h"

namespace hell {

// hellser's speeds: a printed pixel is 200 / speed writes of its tone string,
// rounded down, so above 200 px/s it would send nothing.
inline constexpr SpeedRange kSerialSpeeds{
    kSlowestSpeed, 200,
    "faster, a printed pixel (200 / speed tone strings, rounded down) would send nothing"};

// Reads `path`. Throws FatalError: "<file>: File not found", "<file>: Input
// past end of file", or a refusal naming the file, line and field of a value
// the program cannot run with (a speed outside kSerialSpeeds among them).
Settings load_serial_settings(const std::string& path);
// The same from the file's bytes; `name` is the file named in messages.
Settings parse_serial_settings(std::string_view bytes, const std::string& name);

// The file's fields for the settings form (--setup).
SettingsFormat serial_settings_format();

}  // namespace hell

#endif  // HELL_SERIAL_SERIAL_SETTINGS_H_
