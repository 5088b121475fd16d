/*
 * Sends the CW ID text as Morse elements between keying and unkeying the transmitter.
 */
#include "core/morse.h"

#include "core/edition_transmitter.h"

namespace hell {

void send_cw_id(Program& p) {
  EditionTransmitter& e = p.transmitter;
  const std::string text = p.state.settings.cw_id_text;
  e.key_transmitter(p);
  e.send_cw_element(p, CwElement::kSpace);
  for (char c : text) {
    if (c == '-') {
      e.send_cw_element(p, CwElement::kDash);
    } else if (c == '.') {
      e.send_cw_element(p, CwElement::kDot);
    } else {
      // Adds two spaces to the one already sent: in ". -" three stand between dot and dash.
      e.send_cw_element(p, CwElement::kSpace);
    }
    e.send_cw_element(p, CwElement::kSpace);
  }
  e.unkey_transmitter(p);
}

}  // namespace hell
