/*
 * Turns each transmitter call into a short log entry. Pixels, Morse elements and the tune carrier
 * are recorded first, then run the test's hook if there is one, then go through pass(). Keys read
 * during that pass are logged ahead of the next entry, not this one.
 */
#include "testing/fake_transmitter.h"

namespace hell {

void CallLog::record(Program& p, const std::string& entry) {
  // With last_reads_ at 3 and reads() at 5, two "k" entries go in before `entry`.
  for (long r = p.keyboard.reads(); last_reads_ < r; ++last_reads_) log.push_back("k");
  log.push_back(entry);
}

void CallLog::reset_log(Program& p) {
  log.clear();
  last_reads_ = p.keyboard.reads();
}

std::vector<std::string> CallLog::pixels() const {
  std::vector<std::string> out;
  for (const std::string& e : log) {
    if (e != "k" && e != "K" && e != "U") out.push_back(e);
  }
  return out;
}

void FakeTransmitter::prepare_tones(Program& p) { record(p, "T"); }

void FakeTransmitter::key_transmitter(Program& p) {
  if (!keyed) record(p, "K");
  keyed = true;
}

void FakeTransmitter::unkey_transmitter(Program& p) {
  // After emergency_unkey() has cleared `keyed`, this logs no "U".
  if (keyed) record(p, "U");
  keyed = false;
}

void FakeTransmitter::pass(Program& p, double seconds) {
  // The clock moves first, so that the check runs at the time the pixel or element ends.
  if (clock) clock->advance(seconds);
  p.keyboard.check_events();
}

void FakeTransmitter::send_printed_pixel(Program& p, int row) {
  record(p, "P" + std::to_string(row));
  if (inside_printed_pixel) inside_printed_pixel(p, row);
  pass(p, pixel_seconds);
}

void FakeTransmitter::send_blank_pixel(Program& p, int row) {
  record(p, "B" + std::to_string(row));
  pass(p, pixel_seconds);
}

void FakeTransmitter::send_gap_pixel(Program& p, int row) {
  record(p, "G" + std::to_string(row));
  pass(p, pixel_seconds);
}

void FakeTransmitter::send_cw_element(Program& p, CwElement element) {
  record(p, element == CwElement::kDash ? "-" : element == CwElement::kDot ? "." : "_");
  pass(p, element_seconds);
}

void FakeTransmitter::send_tune_carrier(Program& p) {
  record(p, "C");
  if (inside_tune_carrier) inside_tune_carrier(p);
  pass(p, element_seconds);
}

void FakeTransmitter::finish(Program& p) { record(p, "F"); }

}  // namespace hell
