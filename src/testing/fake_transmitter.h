// A transmitter for in-process tests of the console: it records every
// pixel, keying change and Morse element, with the key reads made before
// each.
#ifndef HELL_TESTING_FAKE_TRANSMITTER_H_
#define HELL_TESTING_FAKE_TRANSMITTER_H_

#include <functional>
#include <string>
#include <vector>

#include "core/edition_transmitter.h"
#include "core/program.h"
#include "testing/virtual_clock.h"

namespace hell {

// The calls a test's fakes saw, in order, with the key reads between them.
class CallLog {
 public:
  // Calls in order: "P3", "B1", "G7" for pixels, "k" for each key read
  // between them, "K"/"U" for keying, "-", "." and "_" for Morse elements,
  // "C" for the tune carrier, "F" for finish, "T" for prepare_tones, "D"
  // for the operating screen.
  std::vector<std::string> log;

  // The log with keying entries and reads dropped: only pixels and Morse.
  std::vector<std::string> pixels() const;
  // Logs the key reads made since the last entry, then `entry`.
  void record(Program& p, const std::string& entry);
  // Forgets the log; reads made so far are not logged.
  void reset_log(Program& p);

 private:
  long last_reads_ = 0;
};

class FakeTransmitter : public EditionTransmitter, public CallLog {
 public:
  // Runs inside each printed pixel, for commands in the middle of a pixel.
  std::function<void(Program&, int row)> inside_printed_pixel;
  // Runs inside each stretch of the tune carrier.
  std::function<void(Program&)> inside_tune_carrier;
  std::string details_text = "Test output";

  void prepare_tones(Program& p) override;
  void key_transmitter(Program& p) override;
  void unkey_transmitter(Program& p) override;
  void send_printed_pixel(Program& p, int row) override;
  void send_blank_pixel(Program& p, int row) override;
  void send_gap_pixel(Program& p, int row) override;
  void send_cw_element(Program& p, CwElement element) override;
  // "C" for each stretch of the tune carrier, lasting element_seconds.
  void send_tune_carrier(Program& p) override;
  void finish(Program& p) override;
  void emergency_unkey() noexcept override { keyed = false; }
  bool on_air() const override { return keyed; }
  std::string air_details() const override { return details_text; }

  bool keyed = false;
  // When set, every pixel and Morse element advances it, so that scripted
  // keys can arrive in the middle of a transmission.
  VirtualClock* clock = nullptr;
  double pixel_seconds = 0.1;
  double element_seconds = 0.1;

 private:
  // The pixel or element lasts `seconds`, with an event check at its end.
  void pass(Program& p, double seconds);
};

}  // namespace hell

#endif  // HELL_TESTING_FAKE_TRANSMITTER_H_
