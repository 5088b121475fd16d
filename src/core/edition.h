// What differs between hellser and hellspk, as one interface that core calls.
// Core never asks which edition it runs.
#ifndef HELL_CORE_EDITION_H_
#define HELL_CORE_EDITION_H_

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/glyph_table.h"
#include "core/screen.h"
#include "core/settings.h"

namespace hell {

struct Program;

// The three kinds of pixel of a character. Each call returns once its pixel
// has been handed to the audio output, serving events between its ticks or
// notes (Program::keyboard.check_events()).
class PixelEmitter {
 public:
  virtual ~PixelEmitter() = default;
  virtual void send_printed_pixel(Program& p, int row) = 0;  // row 1..7
  virtual void send_blank_pixel(Program& p, int row) = 0;
  virtual void send_gap_pixel(Program& p, int row) = 0;
};

enum class CwElement { kDash, kDot, kSpace };

// The queue line of the operating screen.
struct QueueLine {
  int row = 22;
  int column = 1;
  int width = 55;  // characters of the queue shown
  int spaces_after_typed = 2;
  int spaces_at_start = 2;  // when the main loop starts a character
  int spaces_after_clear = 0;
};

// The non-print line of the status panel.
struct NonPrintLine {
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
  QueueLine queue_line;
  NonPrintLine non_print_line;
  const GlyphData* glyph_data = nullptr;
};

// What a function key does (keyboard_commands.h runs it).
enum class KeyCommand {
  kClearQueue,
  kQbfText,  // appends the macro text
  kCqText,
  kQraText,
  kF6Text,
  kCwId,         // the Morse identification
  kTuneUp,       // the edition's tune-up tone (Edition::send_tune_up)
  kTuneCarrier,  // a steady carrier until a key is pressed (core/tune_carrier.h)
};

// One entry of an edition's table of function keys.
struct FunctionKey {
  int scan_code;
  KeyCommand command;
  bool operator==(const FunctionKey&) const = default;
};

// Core calls these hooks in its own order (program_flow.h): an edition fills
// in its content and never calls back into the flow.
class Edition : public PixelEmitter {
 public:
  virtual const Layout& layout() const = 0;
  virtual Settings load_settings(const std::string& path) const = 0;
  // The notice line of the title screen (which output is in use).
  virtual std::string notice() const = 0;
  // A warning the title screen shows above the notice, or "" (a port taken
  // without modem lines).
  virtual std::string warning() const { return ""; }
  // The bound keys and their commands; trapped at start-up, bound each time
  // the operating screen is drawn.
  virtual std::span<const FunctionKey> function_keys() const = 0;

  // Start-up, in this order: the non-print fraction to 0.3; prepare_device;
  // the function keys trapped; prepare_signal; the settings loaded;
  // open_output.
  virtual void prepare_device(Program&) {}
  virtual void prepare_signal(Program&) {}
  virtual void open_output(Program&) {}

  // One option line of the menu, on row 7 + i.
  virtual void write_menu_option(Screen& s, int i, const SpeedShift& option) const = 0;
  // After every menu choice: the tones for p.state.shift.
  virtual void prepare_tones(Program& p) = 0;
  // The operating screen, on a cleared screen: the frame, then the function
  // keys are bound (a key pressed before is served then), then the status.
  virtual void draw_operating_frame(Program& p) = 0;
  virtual void draw_operating_status(Program& p) = 0;
  virtual void key_transmitter(Program& p) = 0;
  virtual void unkey_transmitter(Program& p) = 0;
  // The transmit watchdog has fired: what is still queued for the air goes
  // now, before unkey_transmitter() (hellspk's queued notes).
  virtual void cut_transmission(Program&) {}
  // After each character the main loop sent (the pixel scope of hellspk).
  virtual void after_character(Program&) {}
  // One element of the Morse identification, with event checks between its ticks.
  virtual void send_cw_element(Program& p, CwElement element) = 0;
  // KeyCommand::kTuneUp.
  virtual void send_tune_up(Program&) {}
  // One short stretch (tens of ms) of the tune carrier: a steady tone at
  // the centre of the chosen tones (pixel row 4), serving events. Keyed by
  // the caller.
  virtual void send_tune_carrier(Program& p) = 0;
  // At Q: whatever must still go out before the program ends.
  virtual void finish(Program&) {}
  // Drops the transmitter at once, from any state, for every abnormal end.
  virtual void emergency_unkey() noexcept = 0;

  // For the on-air line (core/on_air_line.h): whether the transmitter is
  // keyed now, as the PTT line really is. Called at every key pump: cheap.
  virtual bool on_air() const = 0;
  // The rest of the on-air line: the output in use, and anything else the
  // output has to tell, such as the times it ran dry (it is looked at a few
  // times a second).
  virtual std::string air_details() const { return notice(); }
};

}  // namespace hell

#endif  // HELL_CORE_EDITION_H_
