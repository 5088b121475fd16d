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

// A printed pixel is this many writes of its tone string divided by the
// speed (px/s), rounded down; a blank pixel the same times the non-print
// fraction.
inline constexpr double kPixelWritesAtSpeedOne = 200.0;

// hellser's speeds: above kPixelWritesAtSpeedOne px/s a printed pixel would
// send nothing.
inline constexpr SpeedRange kSerialSpeeds{
    kSlowestSpeed, static_cast<float>(kPixelWritesAtSpeedOne),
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
