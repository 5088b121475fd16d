// An edition's transmitter: the output opened at start-up, the tones, the
// pixels, the Morse elements and the tune tones sent through it, and its
// keying. Core calls these in its own order (program_flow.h); a transmitter
// never calls back into the flow.
#ifndef HELL_CORE_EDITION_TRANSMITTER_H_
#define HELL_CORE_EDITION_TRANSMITTER_H_

#include <string>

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

class EditionTransmitter : public PixelEmitter {
 public:
  // Start-up, in this order: the non-print fraction to 0.3; prepare_device;
  // the function keys trapped; prepare_signal; the settings loaded;
  // open_output.
  virtual void prepare_device(Program&) {}
  virtual void prepare_signal(Program&) {}
  virtual void open_output(Program&) {}

  // After every menu choice: the tones for p.state.shift.
  virtual void prepare_tones(Program& p) = 0;
  virtual void key_transmitter(Program& p) = 0;
  virtual void unkey_transmitter(Program& p) = 0;
  // The transmit watchdog has fired: what is still queued for the air goes
  // now, before unkey_transmitter() (hellspk's queued notes).
  virtual void cut_transmission(Program&) {}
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
  virtual std::string air_details() const = 0;
};

}  // namespace hell

#endif  // HELL_CORE_EDITION_TRANSMITTER_H_
