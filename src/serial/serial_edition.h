// hellser as an edition: tones made of bytes on the serial port's TXD line,
// RTS as PTT (Parts of the serial tone output), behind hell::Edition.
#ifndef HELL_SERIAL_SERIAL_EDITION_H_
#define HELL_SERIAL_SERIAL_EDITION_H_

#include <span>
#include <string>

#include "core/edition.h"
#include "core/key.h"
#include "platform/serial/com_driver.h"
#include "serial/com_port.h"
#include "serial/waveforms.h"

namespace hell {

// The revision of the title screen.
inline constexpr const char* kSerialRevision = "Rev 1.05";

inline constexpr Layout kSerialLayout = {
    .name = "hellser",
    .settings_file = "ORRY1_5.CFG",
    .title_row = 3,
    .version_text = " Hamcomm Interface Version",
    .revision = kSerialRevision,
    .menu_column = 10,
    .menu_header = "No.   Px/sec       Shift/px Hz",
    .queue_row = {.row = 22,
                  .column = 10,
                  .width = 55,
                  .spaces_after_typed = 2,
                  .spaces_at_start = 2,
                  .spaces_after_clear = 0},
    .non_print_row = {.row = 12,
                      .label_column = 18,
                      .label = "Non print px  ",
                      .value_column = 32,
                      .unit_column = 40},
    .glyph_data = &kSerialGlyphData,
};

// F2 to F5.
inline constexpr FunctionKey kSerialFunctionKeys[] = {{scan::kF2, KeyCommand::kQbfText},
                                                      {scan::kF3, KeyCommand::kCqText},
                                                      {scan::kF4, KeyCommand::kQraText},
                                                      {scan::kF5, KeyCommand::kCwId},
                                                      {scan::kF9, KeyCommand::kTuneCarrier}};

// Ticks of a pixel: limit = kPixelWritesAtSpeedOne / speed (printed), times
// the non-print fraction (blank, gap), each stored as a float; the pixel makes
// floor(limit) ticks, none below 1.
float printed_pixel_limit(float speed);
float blank_pixel_limit(float speed, float non_print);
long ticks_of(float limit);

class SerialEdition : public Edition {
 public:
  // The driver must outlive the edition; the port is opened at start-up.
  explicit SerialEdition(ComDriver& driver);

  const Layout& layout() const override { return kSerialLayout; }
  Settings load_settings(const std::string& path) const override;
  std::string notice() const override;
  std::string warning() const override;
  std::span<const FunctionKey> function_keys() const override { return kSerialFunctionKeys; }
  // The waveform patterns.
  void prepare_signal(Program& p) override;
  // The port of the settings' port number: COM2 for 2, else COM1.
  void open_output(Program& p) override;
  void write_menu_option(Screen& s, int i, const SpeedShift& option) const override;
  void prepare_tones(Program& p) override;
  void draw_operating_frame(Program& p) override;
  void draw_operating_status(Program& p) override;
  void key_transmitter(Program& p) override;
  void unkey_transmitter(Program& p) override;
  void send_printed_pixel(Program& p, int row) override;
  void send_blank_pixel(Program& p, int row) override;
  void send_gap_pixel(Program& p, int row) override;
  // Dash 30 ticks of tone string 3, dot 10 ticks of tone string 4, space 10
  // ticks of silence.
  // 10 ticks (50 ms) of the tone string of row 4.
  void send_tune_carrier(Program& p) override;
  void send_cw_element(Program& p, CwElement element) override;
  // At Q: the last queued bytes go out before the port is closed.
  void finish(Program& p) override;
  void emergency_unkey() noexcept override;
  // RTS as the port has it.
  bool on_air() const override { return port_.driver.rts_keyed(); }
  // The times the port's line ran dry while keyed, once it has, then the notice.
  std::string air_details() const override;

  const ToneSet& tone_set() const { return tones_; }
  const WaveformPatterns& patterns() const { return patterns_; }
  const ComPort& port() const { return port_; }

 private:
  // `ticks` writes of `bytes`, with an event check after each.
  void send_ticks(Program& p, const std::string& bytes, long ticks);

  ComPort port_;
  WaveformPatterns patterns_;
  ToneSet tones_;
};

}  // namespace hell

#endif  // HELL_SERIAL_SERIAL_EDITION_H_
