// An edition for in-process tests of the console: it records every pixel,
// keying change and Morse element, with the key reads made before each.
#ifndef HELL_TESTING_FAKE_EDITION_H_
#define HELL_TESTING_FAKE_EDITION_H_

#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "core/edition.h"
#include "core/key.h"
#include "core/program.h"
#include "serial/serial_edition.h"
#include "testing/virtual_clock.h"

namespace hell {

class FakeEdition : public Edition {
 public:
  // A layout like hellser's, with the hellser glyphs.
  FakeEdition();

  Layout layout_value = {
      .name = "fake",
      .settings_file = "FAKE.CFG",
      .title_row = 3,
      .version_text = " Test Version",
      .revision = "Rev 0",
      .menu_column = 10,
      .menu_header = "No.   Px/sec       Shift/px Hz",
      .queue_line = {22, 10, 55, 2, 2, 0},
      .non_print_line = {12, 18, "Non print px  ", 32, 40},
      .glyph_data = &kSerialGlyphData,
  };
  Settings settings;
  std::string notice_text = "Test output";
  std::string warning_text;
  // hellser's F2 to F5, for the tests to change.
  std::vector<FunctionKey> keys{std::begin(kSerialFunctionKeys), std::end(kSerialFunctionKeys)};
  // Calls in order: "P3", "B1", "G7" for pixels, "k" for each key read
  // between them, "K"/"U" for keying, "-", "." and "_" for Morse elements,
  // "F" for finish, "T" for prepare_tones, "D" for the operating screen.
  std::vector<std::string> log;
  // Runs inside each printed pixel, for commands in the middle of a pixel.
  std::function<void(Program&, int row)> inside_printed_pixel;

  const Layout& layout() const override { return layout_value; }
  Settings load_settings(const std::string&) const override { return settings; }
  std::string notice() const override { return notice_text; }
  std::string warning() const override { return warning_text; }
  std::span<const FunctionKey> function_keys() const override { return keys; }
  void write_menu_option(Screen& s, int i, const SpeedShift& option) const override;
  void prepare_tones(Program& p) override;
  // hellser's operating screen; "D" as the frame is drawn.
  void draw_operating_frame(Program& p) override;
  void draw_operating_status(Program& p) override;
  void key_transmitter(Program& p) override;
  void unkey_transmitter(Program& p) override;
  void send_printed_pixel(Program& p, int row) override;
  void send_blank_pixel(Program& p, int row) override;
  void send_gap_pixel(Program& p, int row) override;
  void send_cw_element(Program& p, CwElement element) override;
  // "C" for each stretch of the tune carrier, lasting element_seconds.
  void send_tune_carrier(Program& p) override;
  // Runs inside each stretch of the tune carrier.
  std::function<void(Program&)> inside_tune_carrier;
  void finish(Program& p) override;
  void emergency_unkey() noexcept override { keyed = false; }
  bool on_air() const override { return keyed; }

  bool keyed = false;
  // When set, every pixel and Morse element advances it, so that scripted
  // keys can arrive in the middle of a transmission.
  VirtualClock* clock = nullptr;
  double pixel_seconds = 0.1;
  double element_seconds = 0.1;

  // The log with keying entries and reads dropped: only pixels and Morse.
  std::vector<std::string> pixels() const;
  // Logs the key reads made since the last entry, then `entry`.
  void record(Program& p, const std::string& entry);
  // Forgets the log; reads made so far are not logged.
  void reset_log(Program& p);

 private:
  // The pixel or element lasts `seconds`, with an event check at its end.
  void pass(Program& p, double seconds);
  long last_reads_ = 0;
};

}  // namespace hell

#endif  // HELL_TESTING_FAKE_EDITION_H_
