// The Morse identification (F5).
#ifndef HELL_CORE_MORSE_H_
#define HELL_CORE_MORSE_H_

#include "core/program.h"

namespace hell {

// Keys, sends one element space, then per character of the CW ID text a dash
// ("-"), a dot (".") or two element spaces, each element followed by one
// element space; unkeys. Never polls the keyboard.
void send_cw_id(Program& p);

}  // namespace hell

#endif  // HELL_CORE_MORSE_H_
