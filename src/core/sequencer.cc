#include "core/sequencer.h"

#include "core/edition_transmitter.h"
#include "core/keyboard_commands.h"

namespace hell {

void send_character(Program& p, int code) {
  if (code < 32 || code > 127) return;
  const int glyph = code - 32;
  PixelEmitter& emitter = p.transmitter;
  for (int column = 1; column <= kGlyphColumns; ++column) {
    const int value = p.state.glyphs.column(glyph, column);
    // Empty first, fourth and fifth columns are left out; the second and third always go.
    if (value == 0 && (column == 1 || column > 3)) continue;
    poll_keyboard(p);
    for (int row = 1; row <= kPixelRows; ++row) {
      if (value & kRowBit[static_cast<std::size_t>(row - 1)]) {
        emitter.send_printed_pixel(p, row);
      } else {
        emitter.send_blank_pixel(p, row);
      }
      poll_keyboard(p);
    }
  }
  for (int row = 1; row <= kPixelRows; ++row) {
    emitter.send_gap_pixel(p, row);
    poll_keyboard(p);
  }
}

}  // namespace hell
