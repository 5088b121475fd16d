/*
 * Turns pixels and Morse elements into timed byte patterns written to a serial port, one pattern
 * per tick. The waveform patterns are built first, and the tone set is then built from them and
 * the current shift, so both steps must precede any sending. Pixel lengths come from speed through
 * the limit functions, while Morse and tune lengths are fixed tick counts. Every send ends in the
 * same tick loop, which shares the port and the keyboard with the rest of the program.
 */
#include "serial/serial_edition.h"

#include <cmath>
#include <limits>

#include "core/morse.h"
#include "core/on_air_line.h"
#include "core/program.h"
#include "serial/serial_screens.h"
#include "serial/serial_settings.h"

namespace hell {
namespace {

constexpr long kDashTicks = 30;
constexpr long kDotTicks = 10;
constexpr long kElementSpaceTicks = 10;
constexpr int kDashRow = 3;
constexpr int kDotRow = 4;
// The tune carrier: the centre row, in stretches of 10 ticks (50 ms).
constexpr int kTuneCarrierRow = 4;
constexpr long kTuneCarrierTicks = 10;

}  // namespace

float printed_pixel_limit(float speed) {
  return static_cast<float>(kPixelWritesAtSpeedOne / speed);
}

// The blank length is the printed length scaled by `non_print`: at speed 10, 20 ticks scaled by
// 0.3 give 6.
float blank_pixel_limit(float speed, float non_print) {
  return static_cast<float>(kPixelWritesAtSpeedOne * non_print / speed);
}

long ticks_of(float limit) {
  // Written as a negation so that NaN, which fails every comparison, also gives 0 ticks; so does a
  // limit of 0.9.
  if (!(limit >= 1.0f)) return 0;
  // A speed of 0 gives an endless pixel, as the loop over an infinite limit would.
  if (limit >= static_cast<float>(std::numeric_limits<long>::max())) {
    // Converting a float too large for a long is undefined, so this must come before the cast.
    return std::numeric_limits<long>::max();
  }
  return static_cast<long>(std::floor(limit));
}

SerialEdition::SerialEdition(ComDriver& driver) : port_(driver) {}

Settings SerialEdition::load_settings(const std::string& path) const {
  return load_serial_settings(path);
}

std::string SerialEdition::notice() const { return port_.driver.description(); }

std::string SerialEdition::warning() const { return port_.driver.warning(); }

void SerialEdition::prepare_signal(Program&) { patterns_ = build_waveform_patterns(); }

void SerialEdition::open_output(Program& p) {
  open_serial_port(port_, p.state.settings.port_number);
}

void SerialEdition::write_menu_option(Screen& s, int i, const SpeedShift& option) const {
  write_serial_menu_option(s, i, option);
}

// The tones depend on the shift, so a new shift takes effect only once this has run again.
void SerialEdition::prepare_tones(Program& p) { tones_ = build_tone_set(patterns_, p.state.shift); }

void SerialEdition::draw_operating_frame(Program& p) { draw_serial_operating_frame(p); }

void SerialEdition::draw_operating_status(Program& p) { draw_serial_operating_status(p); }

// The `hell::` is needed: a bare name would find this member and not the port function.
void SerialEdition::key_transmitter(Program&) { hell::key_transmitter(port_); }

void SerialEdition::unkey_transmitter(Program&) { hell::unkey_transmitter(port_); }

void SerialEdition::send_ticks(Program& p, const std::string& bytes, long ticks) {
  for (long tick = 1; tick <= ticks; ++tick) {
    write_serial_port(port_, bytes);
    // The keyboard is served after each tick, not each pixel, so slow speeds do not delay a key.
    p.keyboard.note_output();
    p.keyboard.check_events();
  }
}

void SerialEdition::send_printed_pixel(Program& p, int row) {
  // Worked out afresh for each pixel, so a changed speed applies from the next one.
  const float limit = printed_pixel_limit(p.state.speed);
  send_ticks(p, tones_.tone(row), ticks_of(limit));
}

void SerialEdition::send_blank_pixel(Program& p, int) {
  const float limit = blank_pixel_limit(p.state.speed, p.state.non_print);
  send_ticks(p, tones_.silence, ticks_of(limit));
}

void SerialEdition::send_gap_pixel(Program& p, int row) { send_blank_pixel(p, row); }

void SerialEdition::send_cw_element(Program& p, CwElement element) {
  switch (element) {
    case CwElement::kDash:
      send_ticks(p, tones_.tone(kDashRow), kDashTicks);
      break;
    case CwElement::kDot:
      send_ticks(p, tones_.tone(kDotRow), kDotTicks);
      break;
    case CwElement::kSpace:
      send_ticks(p, tones_.silence, kElementSpaceTicks);
      break;
  }
}

void SerialEdition::send_tune_carrier(Program& p) {
  send_ticks(p, tones_.tone(kTuneCarrierRow), kTuneCarrierTicks);
}

void SerialEdition::finish(Program&) { port_.driver.drain(); }

std::string SerialEdition::air_details() const {
  const uint64_t dry = port_.driver.underruns();
  // The underrun text appears only when the count is above zero; otherwise the notice stands
  // alone.
  return (dry > 0 ? ran_dry_text(dry) + "  " : "") + notice();
}

// Being `noexcept`, an exception escaping from here would terminate the program.
void SerialEdition::emergency_unkey() noexcept { port_.driver.emergency_rts_off(); }

}  // namespace hell
