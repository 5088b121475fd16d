// What differs between hellser and hellspk, as three interfaces that core
// calls, each by the concern it serves: the look of the screens
// (edition_look.h), the settings file and function keys
// (edition_settings.h) and the transmitter (edition_transmitter.h). Core
// never asks which edition it runs. A caller takes the one it needs from
// Program; a fake implements only the ones its test uses.
#ifndef HELL_CORE_EDITION_H_
#define HELL_CORE_EDITION_H_

#include "core/edition_look.h"
#include "core/edition_settings.h"
#include "core/edition_transmitter.h"

namespace hell {

// A whole edition in one object, as each program has it.
class Edition : public EditionLook, public EditionSettings, public EditionTransmitter {};

}  // namespace hell

#endif  // HELL_CORE_EDITION_H_
