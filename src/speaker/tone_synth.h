// The sound of the note queue: a SampleSource that plays its notes back to
// back on the output's thread.
//
// Timing: notes that follow each other without a pause form a run. Note n of
// a run starts at the sample nearest to (sum of the durations of the notes
// before it in the run) / 18.2 s after the run's first sample; the sum is
// kept in double, never as rounded lengths, so durations never drift (an
// hour of notes ends within one sample of its sum). A note shorter than its
// share of a sample still counts in the sum. With the queue empty the synth
// plays silence; the next note starts a new run at the next buffer.
//
// Sound: phase-continuous across notes, so a change of note makes no click;
// a sine by default, the speaker's square wave on request. Notes of 0 Hz or
// less are rests.
//
// Underruns: when a note ends and the queue holds no next one while the
// program still has the same transmission open (NoteQueue::transmission()
// on and unchanged since), the sound has run dry for want of a note. Every
// buffer that then holds silence, until the next note starts or that
// transmission ends, counts as one underrun. The silence after a
// transmission has ended, and before its first note, is no underrun.
#ifndef HELL_SPEAKER_TONE_SYNTH_H_
#define HELL_SPEAKER_TONE_SYNTH_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/audio/audio_output.h"
#include "speaker/note_queue.h"

namespace hell {

enum class Waveform { kSine, kSquare };

class ToneSynth : public SampleSource {
 public:
  static constexpr float kSineAmplitude = 0.5f;
  static constexpr float kSquareAmplitude = 0.35f;  // about the loudness of the sine

  ToneSynth(NoteQueue& queue, int sample_rate, Waveform waveform = Waveform::kSine)
      : queue_(queue), sample_rate_(sample_rate), waveform_(waveform) {}

  // On the output's thread only.
  void render(float* out, std::size_t n) override;

  // Readable from any thread.
  uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }
  uint64_t samples_rendered() const { return rendered_.load(std::memory_order_relaxed); }

 private:
  // Starts the queue's next note; false when the queue is empty.
  bool start_note();
  void end_note();
  void fill_tone(float* out, std::size_t n);

  NoteQueue& queue_;
  const int sample_rate_;
  const Waveform waveform_;

  int64_t position_ = 0;  // samples rendered
  bool in_run_ = false;
  int64_t run_origin_ = 0;  // first sample of the run
  double run_ticks_ = 0;    // durations of the run's ended notes
  bool playing_ = false;
  Note note_;
  int64_t note_end_ = 0;                // one past the note's last sample
  double phase_ = 0;                    // cycles, [0, 1)
  double phase_step_ = 0;               // cycles per sample
  std::optional<uint32_t> starved_in_;  // the transmission that ran dry

  std::atomic<uint64_t> underruns_{0};
  std::atomic<uint64_t> rendered_{0};
};

}  // namespace hell

#endif  // HELL_SPEAKER_TONE_SYNTH_H_
