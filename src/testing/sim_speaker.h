// A simulated speaker for in-process sessions: notes "play" on a virtual
// clock, so that scripted keys can arrive in the middle of a transmission.
//
// It keeps the note queue's rules: kCapacity notes, the playing one
// included; a request to a full queue advances the clock to the end of the
// oldest note, as the real queue makes the program wait for it. Notes that
// follow each other form a run timed from the sum of their durations, as
// ToneSynth times them. Single-threaded.
#ifndef HELL_TESTING_SIM_SPEAKER_H_
#define HELL_TESTING_SIM_SPEAKER_H_

#include <cstddef>
#include <deque>
#include <vector>

#include "speaker/note_queue.h"
#include "speaker/speaker.h"
#include "testing/virtual_clock.h"

namespace hell {

class SimSpeaker : public Speaker {
 public:
  static constexpr std::size_t kCapacity = NoteQueue::kCapacity;

  struct Played {
    Note note;
    double requested = 0;  // clock when play_tone was called, seconds
    double start = 0;      // when it sounds
    double end = 0;
    bool transmitting = false;  // the indicator when it was requested
  };

  explicit SimSpeaker(VirtualClock& clock) : clock_(clock) {}

  void set_background_mode() override { background_ = true; }
  void play_tone(int frequency, float ticks) override;
  void set_transmitting(bool on) override { transmitting_ = on; }
  // Advances the clock to the end of the last note.
  void finish() override;
  void emergency_stop() noexcept override { stopped_ = true; }
  bool on_air() override { return transmitting_ || queued() > 0; }

  // Every note requested so far, in order.
  const std::vector<Played>& notes() const { return notes_; }
  // Notes queued and not yet ended at the clock's time.
  std::size_t queued() const;
  bool transmitting() const { return transmitting_; }
  bool background() const { return background_; }
  bool stopped() const { return stopped_; }

 private:
  VirtualClock& clock_;
  bool background_ = false;
  bool transmitting_ = false;
  bool stopped_ = false;
  std::vector<Played> notes_;
  std::deque<double> ends_;  // of the notes not known to have ended, ascending
  double run_origin_ = 0;    // seconds
  double run_ticks_ = 0;
  double run_end_ = 0;
};

}  // namespace hell

#endif  // HELL_TESTING_SIM_SPEAKER_H_
