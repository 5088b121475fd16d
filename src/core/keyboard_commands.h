// The operator's keys on the operating screen and the text queue line.
#ifndef HELL_CORE_KEYBOARD_COMMANDS_H_
#define HELL_CORE_KEYBOARD_COMMANDS_H_

#include <string>

#include "core/edition_settings.h"
#include "core/program.h"

namespace hell {

// One non-blocking key read and its handling, with an event check before it.
// A key that cannot be sent (core/key.h is_unsendable) and keys lost to a
// full type-ahead are refused. Once ESC has set the exit flag no key is read:
// what follows it is for the menu.
void poll_keyboard(Program& p);
// A printable key, already masked to 7 bits; refused while the queue holds
// more than 155 characters.
void append_to_queue(Program& p, char key);
// Something typed or a macro was not appended: the bell rings, once per
// burst of refusals; the burst ends when something is appended again.
void refuse(Program& p);
// A key whose first code is below 32 (control and extended keys).
void handle_control_key(Program& p, const std::string& key);
void show_non_print(Program& p);
// Writes the queue line: the first `width` characters of the queue followed
// by `spaces` blanks, control codes shown as their code page 437 glyphs.
void write_queue_row(Program& p, int spaces);

// Function-key commands. A macro text that does not fit in the queue's
// capacity appends nothing and is refused; one appended is shown on the
// queue line at once, as Backspace is. Clear also drops what was typed ahead
// and not yet read, a paste still arriving included.
void run_key_command(Program& p, KeyCommand command);
void append_macro(Program& p, const std::string& text);
void clear_queue(Program& p);

}  // namespace hell

#endif  // HELL_CORE_KEYBOARD_COMMANDS_H_
