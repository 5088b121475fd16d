// hellser as an edition: tones made of bytes on the serial port's TXD line,
// RTS as PTT (Parts of the serial tone output), behind hell::Edition.
#ifndef HELL_SERIAL_SERIAL_EDITION_H_
#define HELL_SERIAL_SERIAL_EDITION_H_

#include <string>
#include <vector>

#include "core/edition.h"
#include "platform/serial/serial_driver.h"
#include "serial/serial_port.h"
#include "serial/waveforms.h"

namespace hell {

// The revision of the title screen.
inline constexpr const char* kSerialRevision = "Rev 1.05";

// Ticks of a pixel: limit = 200 / speed (printed) or 200 x non-print
// fraction / speed (blank, gap), each stored as a float; the pixel makes
// floor(limit) ticks, none below 1.
float printed_pixel_limit(float speed);
float blank_pixel_limit(float speed, float non_print);
long ticks_of(float limit);

class SerialEdition : public Edition {
 public:
  // The driver must outlive the edition; the port is opened at start-up.
  explicit SerialEdition(SerialPortDriver& driver);

  const Layout& layout() const override { return layout_; }
  Settings load_settings(const std::string& path) const override;
  std::string notice() const override;
  void start_up(Program& p) override;
  std::vector<FunctionKey> function_keys(Program& p) override;
  void write_menu_option(Screen& s, int i, const SpeedShift& option) const override;
  void prepare_tones(Program& p) override;
  void draw_operating_screen(Program& p) override;
  void key_transmitter(Program& p) override;
  void unkey_transmitter(Program& p) override;
  void send_printed_pixel(Program& p, int row) override;
  void send_blank_pixel(Program& p, int row) override;
  void send_gap_pixel(Program& p, int row) override;
  // Dash 30 ticks of tone string 3, dot 10 ticks of tone string 4, space 10
  // ticks of silence.
  void send_cw_element(Program& p, CwElement element) override;
  // At Q: the last queued bytes go out before the port is closed.
  void finish(Program& p) override;
  void emergency_unkey() noexcept override;

  const ToneSet& tone_set() const { return tones_; }
  const WaveformPatterns& patterns() const { return patterns_; }
  const SerialPort& port() const { return port_; }

 private:
  // `ticks` writes of `bytes`, with an event check after each.
  void send_ticks(Program& p, const std::string& bytes, long ticks);

  Layout layout_;
  SerialPort port_;
  WaveformPatterns patterns_;
  ToneSet tones_;
};

}  // namespace hell

#endif  // HELL_SERIAL_SERIAL_EDITION_H_
