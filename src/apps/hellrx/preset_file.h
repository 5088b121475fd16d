// A preset from a transmitter's settings file, read by that transmitter's own
// code: the same checks refuse what hellser or hellspk refuses, and its
// tones and pixel lengths are the ones that program sends.
//
// "ORRY1_5.CFG" is hellser's file, any other name holding "1_2" hellspk's; a
// file of another name is read as hellspk's when hellspk takes it, else as
// hellser's.
#ifndef HELL_APPS_HELLRX_PRESET_FILE_H_
#define HELL_APPS_HELLRX_PRESET_FILE_H_

#include <string>

#include "core/settings.h"
#include "rx/preset.h"

namespace hell {

// Option `option` (1..6) of the settings file `path`. Throws FatalError, with
// what to do, for a file that cannot be read or that its program refuses.
rx::Preset load_preset(const std::string& path, int option);

// The preset of option `option` of `settings` as `transmitter` sends it.
rx::Preset preset_of(rx::Transmitter transmitter, const Settings& settings, int option);

}  // namespace hell

#endif  // HELL_APPS_HELLRX_PRESET_FILE_H_
