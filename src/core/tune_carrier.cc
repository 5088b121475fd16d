#include "core/tune_carrier.h"

#include "core/edition_transmitter.h"
#include "core/on_air_line.h"

namespace hell {

void send_tune_carrier(Program& p) {
  EditionTransmitter& e = p.transmitter;
  ProgramState& s = p.state;
  // A key that came before the command ran is no key that ends it.
  const long keys_before = p.keyboard.keys_taken();
  e.key_transmitter(p);
  s.watchdog.keyed(p.now());
  s.tuning = true;
  refresh_on_air_line(p);
  bool watchdog_ended = false;
  // A function key pressed now ends the carrier instead of running.
  p.keyboard.pause_events(true);
  while (p.keyboard.keys_taken() == keys_before) {
    if (s.watchdog.expired(p.now())) {
      watchdog_ended = true;
      break;
    }
    e.send_tune_carrier(p);
  }
  p.keyboard.pause_events(false);
  // The key that ended the carrier does nothing else: a typed one is read
  // and dropped, a function key forgotten.
  if (!watchdog_ended) {
    if (p.keyboard.typed_waiting()) p.keyboard.read_nowait();
    p.keyboard.events().drop_pending();
    s.watchdog.key_pressed(p.now());
  }
  // The key that started the carrier is no sign of the operator after it.
  s.keys_noticed = p.keyboard.keys_taken();
  s.tuning = false;
  e.unkey_transmitter(p);
  s.watchdog.unkeyed();
  refresh_on_air_line(p);
  if (watchdog_ended) s.exit_flag = 1;
}

}  // namespace hell
