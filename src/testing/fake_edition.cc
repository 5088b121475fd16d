/*
 * Writes each call the program makes into a log of short strings and lets a settable clock move on
 * where a real transmitter would take time. Keyboard reads enter the same log, so a test can check
 * their order against the pixels. The sending methods share one pattern: record the entry, run the
 * test's hook if there is one, then let the time pass.
 */
#include "testing/fake_edition.h"

#include "core/morse.h"
#include "serial/serial_screens.h"

namespace hell {

FakeEdition::FakeEdition() {
  settings.qbf_text = "QBF";
  settings.cq_text = "CQ";
  settings.qra_text = "QRA";
  settings.cw_id_text = "-.";
  for (std::size_t i = 0; i < settings.options.size(); ++i) {
    settings.options[i] = {10.0f * static_cast<float>(i + 1), 1.0f};
  }
}

// Reads made since the last entry go in first, one "k" each: if reads() went from 3 to 5, the log
// gets "k", "k", then `entry`. Reads after the last entry show only once another is recorded.
void FakeEdition::record(Program& p, const std::string& entry) {
  for (long r = p.keyboard.reads(); last_reads_ < r; ++last_reads_) log.push_back("k");
  log.push_back(entry);
}

void FakeEdition::reset_log(Program& p) {
  log.clear();
  // Without this, reads from before the reset would appear as "k" in the new log.
  last_reads_ = p.keyboard.reads();
}

void FakeEdition::write_menu_option(Screen& s, int i, const SpeedShift& option) const {
  write_serial_menu_option(s, i, option);
}

void FakeEdition::prepare_tones(Program& p) { record(p, "T"); }

void FakeEdition::draw_operating_frame(Program& p) {
  record(p, "D");
  draw_serial_operating_frame(p);
}

void FakeEdition::draw_operating_status(Program& p) { draw_serial_operating_status(p); }

void FakeEdition::key_transmitter(Program& p) {
  // Only a change of state is logged, so keying twice leaves one "K".
  if (!keyed) record(p, "K");
  keyed = true;
}

void FakeEdition::unkey_transmitter(Program& p) {
  if (keyed) record(p, "U");
  keyed = false;
}

void FakeEdition::pass(Program& p, double seconds) {
  // The clock moves before the keyboard is checked, so the check happens at the time the element
  // ends.
  if (clock) clock->advance(seconds);
  p.keyboard.check_events();
}

void FakeEdition::send_printed_pixel(Program& p, int row) {
  record(p, "P" + std::to_string(row));
  if (inside_printed_pixel) inside_printed_pixel(p, row);
  pass(p, pixel_seconds);
}

void FakeEdition::send_blank_pixel(Program& p, int row) {
  record(p, "B" + std::to_string(row));
  pass(p, pixel_seconds);
}

void FakeEdition::send_gap_pixel(Program& p, int row) {
  record(p, "G" + std::to_string(row));
  pass(p, pixel_seconds);
}

void FakeEdition::send_cw_element(Program& p, CwElement element) {
  record(p, element == CwElement::kDash ? "-" : element == CwElement::kDot ? "." : "_");
  pass(p, element_seconds);
}

void FakeEdition::send_tune_carrier(Program& p) {
  record(p, "C");
  if (inside_tune_carrier) inside_tune_carrier(p);
  pass(p, element_seconds);
}

void FakeEdition::finish(Program& p) { record(p, "F"); }

std::vector<std::string> FakeEdition::pixels() const {
  std::vector<std::string> out;
  for (const std::string& e : log) {
    // Only these three are left out; entries such as "T", "D" and "F" stay in.
    if (e != "k" && e != "K" && e != "U") out.push_back(e);
  }
  return out;
}

}  // namespace hell
