// hellspk's own screen content: the operating screen with its tone panel,
// and the menu's option lines.
#ifndef HELL_SPEAKER_SPEAKER_SCREENS_H_
#define HELL_SPEAKER_SPEAKER_SCREENS_H_

#include <array>

#include "core/program.h"
#include "core/settings.h"
#include "speaker/tone_table.h"

namespace hell {

// The operating screen of hellspk on a cleared screen: the frame (help
// line, queue box, the tone panel's frame), drawn before the function keys
// are bound, and the status panel with the tone panel of `frequencies`
// (pixel rows 1..7, Hz) after.
void draw_speaker_operating_frame(Program& p);
void draw_speaker_operating_status(Program& p, const ToneTable& frequencies);
// The tone panel's frame and its values.
void draw_tone_panel_frame(Screen& s);
void draw_tone_panel_values(Screen& s, const ToneTable& frequencies);

// The menu's option line i (row 7 + i): number at 15, speed "##" at 21,
// shift at 29.
void write_speaker_menu_option(Screen& s, int i, const SpeedShift& option);

}  // namespace hell

#endif  // HELL_SPEAKER_SPEAKER_SCREENS_H_
