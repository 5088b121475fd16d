// The character sequencer: one character code to its ordered pixels.
#ifndef HELL_CORE_SEQUENCER_H_
#define HELL_CORE_SEQUENCER_H_

#include "core/program.h"

namespace hell {

// Sends `code` (0..255) through the edition's pixel emitters, polling the
// keyboard before every sent column and after every pixel. Codes outside
// 32..127 send nothing and poll nothing.
void send_character(Program& p, int code);

}  // namespace hell

#endif  // HELL_CORE_SEQUENCER_H_
