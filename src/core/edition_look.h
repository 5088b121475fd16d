// How an edition's screens look: where its texts stand, its title screen's
// notice, its menu's option lines and its operating screen. Core calls these
// in its own order (program_flow.h); a look never calls back into the flow.
#ifndef HELL_CORE_EDITION_LOOK_H_
#define HELL_CORE_EDITION_LOOK_H_

#include <string>
#include <string_view>

#include "core/glyph_table.h"
#include "core/screen.h"
#include "core/settings.h"

namespace hell {

struct Program;

// The queue line of the operating screen.
struct QueueRow {
  int row = 22;
  int column = 1;
  int width = 55;  // characters of the queue shown
  int spaces_after_typed = 2;
  int spaces_at_start = 2;  // when the main loop starts a character
  int spaces_after_clear = 0;
};

// The non-print line of the status panel.
struct NonPrintRow {
  int row = 12;
  int label_column = 18;
  std::string_view label;  // written first; its blanks wipe the old value
  int value_column = 32;   // format "##"
  int unit_column = 40;    // "%"
};

// Where an edition's texts stand and what they say; each edition's is one constant.
struct Layout {
  std::string_view name;           // program name for messages: "hellser"
  std::string_view settings_file;  // "ORRY1_5.CFG"
  int title_row = 3;
  std::string_view version_text;  // " Hamcomm Interface Version"
  std::string_view revision;      // "Rev 1.05"
  int menu_column = 10;
  std::string_view menu_header;
  QueueRow queue_row;
  NonPrintRow non_print_row;
  const GlyphData* glyph_data = nullptr;
};

class EditionLook {
 public:
  virtual ~EditionLook() = default;
  virtual const Layout& layout() const = 0;
  // The notice line of the title screen (which output is in use).
  virtual std::string notice() const = 0;
  // A warning the title screen shows above the notice, or "" (a port taken
  // without modem lines).
  virtual std::string warning() const { return ""; }
  // One option line of the menu, on row 7 + i.
  virtual void write_menu_option(Screen& s, int i, const SpeedShift& option) const = 0;
  // The operating screen, on a cleared screen: the frame, then the function
  // keys are bound (a key pressed before is served then), then the status.
  virtual void draw_operating_frame(Program& p) = 0;
  virtual void draw_operating_status(Program& p) = 0;
  // After each character the main loop sent (the pixel scope of hellspk).
  virtual void after_character(Program&) {}
};

}  // namespace hell

#endif  // HELL_CORE_EDITION_LOOK_H_
