// hellspk run in-process for tests and benchmarks: scripted keys, the
// virtual clock, the screen model and the simulated speaker, with a settings
// file of its own.
#ifndef HELL_TESTING_SPEAKER_SESSION_H_
#define HELL_TESTING_SPEAKER_SESSION_H_

#include <optional>
#include <string>

#include "speaker/speaker_edition.h"
#include "testing/sim_session.h"
#include "testing/sim_speaker.h"

namespace hell {

// Options 2, 10, 25, 100, 150 and 40 px/s; centre 800 Hz; FSK offset 1000 Hz.
// Option 1 (speed 2, shift 50: 650 ... 950 Hz) is the worked example's.
extern const char kSpeakerTestSettings[];

class SpeakerSession {
 public:
  // Writes `settings` to a temporary file that the program reads at start-up.
  explicit SpeakerSession(const std::string& settings = kSpeakerTestSettings);
  ~SpeakerSession();
  SpeakerSession(const SpeakerSession&) = delete;
  SpeakerSession& operator=(const SpeakerSession&) = delete;

  // From start-up until Q (the exit status) or until the script has run out.
  std::optional<int> run() { return session_.run(); }

  SimKeyInput& keys() { return session_.keys; }
  VirtualClock& clock() { return session_.clock; }
  Screen& screen() { return session_.screen; }
  Program& program() { return session_.program; }

  SimSpeaker& speaker() { return speaker_; }
  // Sends the edition's notes to `to` (which may pass them on to speaker()).
  void route_notes_to(Speaker& to) { relay_.to = &to; }
  SpeakerEdition& edition() { return edition_; }
  SimSession& session() { return session_; }

 private:
  // The edition is built before the session and its clock, the speaker after
  // them; this hands the edition's notes on to the speaker.
  class Relay : public Speaker {
   public:
    Speaker* to = nullptr;
    void set_background_mode() override { to->set_background_mode(); }
    void play_tone(int frequency, float ticks) override { to->play_tone(frequency, ticks); }
    void set_transmitting(bool on) override { to->set_transmitting(on); }
    void finish() override { to->finish(); }
    void emergency_stop() noexcept override { to->emergency_stop(); }
    bool on_air() override { return to->on_air(); }
  };

  Relay relay_;
  SpeakerEdition edition_;
  SimSession session_;
  SimSpeaker speaker_;
  std::string settings_path_;
};

}  // namespace hell

#endif  // HELL_TESTING_SPEAKER_SESSION_H_
