// A look for in-process tests of the console: hellser's screens under a
// test's own name and texts, the operating screen recorded as it is drawn.
#ifndef HELL_TESTING_FAKE_LOOK_H_
#define HELL_TESTING_FAKE_LOOK_H_

#include <string>

#include "core/edition_look.h"
#include "core/program.h"
#include "serial/serial_edition.h"
#include "testing/fake_transmitter.h"

namespace hell {

class FakeLook : public EditionLook {
 public:
  // "D" goes to `calls` as the operating frame is drawn.
  explicit FakeLook(CallLog& calls) : calls_(calls) {}

  // A layout like hellser's, with the hellser glyphs.
  Layout layout_value = {
      .name = "fake",
      .settings_file = "FAKE.CFG",
      .title_row = 3,
      .version_text = " Test Version",
      .revision = "Rev 0",
      .menu_column = 10,
      .menu_header = "No.   Px/sec       Shift/px Hz",
      .queue_row = {22, 10, 55, 2, 2, 0},
      .non_print_row = {12, 18, "Non print px  ", 32, 40},
      .glyph_data = &kSerialGlyphData,
  };
  std::string notice_text = "Test output";
  std::string warning_text;

  const Layout& layout() const override { return layout_value; }
  std::string notice() const override { return notice_text; }
  std::string warning() const override { return warning_text; }
  void write_menu_option(Screen& s, int i, const SpeedShift& option) const override;
  // hellser's operating screen; "D" as the frame is drawn.
  void draw_operating_frame(Program& p) override;
  void draw_operating_status(Program& p) override;

 private:
  CallLog& calls_;
};

}  // namespace hell

#endif  // HELL_TESTING_FAKE_LOOK_H_
