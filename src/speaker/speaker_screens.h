// hellspk's own screen content: the operating screen with its tone panel,
// and the menu's option lines.
#ifndef HELL_SPEAKER_SPEAKER_SCREENS_H_
#define HELL_SPEAKER_SPEAKER_SCREENS_H_

#include <array>

#include "core/program.h"
#include "core/settings.h"

namespace hell {

// The operating screen of hellspk, with the tone panel of `frequencies`
// (pixel rows 1..7, Hz); binds the function keys between the tone panel's
// frame and its values.
void draw_speaker_operating_screen(Program& p, const std::array<float, 7>& frequencies);
// The tone panel's frame and its values; draw_speaker_operating_screen draws both.
void draw_tone_panel_frame(Screen& s);
void draw_tone_panel_values(Screen& s, const std::array<float, 7>& frequencies);

// The menu's option line i (row 7 + i): number at 15, speed "##" at 21,
// shift at 29.
void write_speaker_menu_option(Screen& s, int i, const SpeedShift& option);

}  // namespace hell

#endif  // HELL_SPEAKER_SPEAKER_SCREENS_H_
