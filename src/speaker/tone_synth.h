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
// Sound: a sine by default, the speaker's square wave on request, from a
// phase accumulator (a sine table, no maths library per sample). Notes of
// 0 Hz or less are rests. The shaping (note_shaper.h) keeps the signal
// narrow without moving a note:
// - A transmission (a run, or the notes after a rest) starts at phase 0
//   under a raised-cosine rise of NoteShaping::ramp_ms inside its first
//   note, and ends with the same fall inside its last note: no step at
//   either end. A note is the last when the queue holds no tone after it
//   once its fall is due (ramp_ms before its end, or the glide's start).
// - Between two tones the sine cross-fades (NoteShaping::transition): both
//   tones sound, each phase-continuous, the first fading out as the second
//   fades in by a quintic smoothstep; the square wave instead glides, its
//   frequency moving as a raised cosine, so it keeps its two levels. Either
//   is centred on the exact boundary and lasts glide_ms, or half the
//   shorter note if that is less (a quarter of each note at most); the tone
//   after it has the phase of an abrupt switch at the boundary. With
//   glide_ms 0 the change is phase-continuous within one sample, as the
//   sound was before shaping.
// The middle half of every note sounds at its exact frequency.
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
#include "speaker/note_shaper.h"
#include "speaker/sine_table.h"

namespace hell {

enum class Waveform { kSine, kSquare };

class ToneSynth : public SampleSource {
 public:
  static constexpr float kSineAmplitude = 0.5f;
  static constexpr float kSquareAmplitude = 0.35f;  // about the loudness of the sine

  ToneSynth(NoteQueue& queue, int sample_rate, Waveform waveform = Waveform::kSine,
            NoteShaping shaping = {});

  // On the output's thread only.
  void render(float* out, std::size_t n) override;

  // Readable from any thread.
  uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }
  uint64_t samples_rendered() const { return rendered_.load(std::memory_order_relaxed); }

 private:
  // Starts the queue's next note; false when the queue is empty.
  bool start_note();
  // The queue's next note that lasts into a sample of its own, made the
  // current one (the shorter ones before it pass unheard); false when the
  // queue is empty.
  bool take_audible_note();
  // The current note's phase step, rise and the moment its ending is decided.
  void plan_note();
  // How the note ends: a glide into the next tone, or the fall.
  void decide_ending();
  void end_note();
  void fill_tone(float* out, std::size_t n);
  // Cycles the phase advances over sample s.
  double step_at(int64_t s) const;
  // The waveform at `phase` (cycles, [0, 1)), at full level.
  double wave(double phase) const;
  // Sample s under the cross-fade `fade`: both tones, weighted.
  double fade_tone(int64_t s, const Glide& fade) const;
  double length_of(const Note& n) const;  // samples, exact

  NoteQueue& queue_;
  const int sample_rate_;
  const Waveform waveform_;
  const Transition transition_;
  const double ramp_samples_;
  const double glide_samples_;
  const SineTable sine_;

  int64_t position_ = 0;  // samples rendered
  bool in_run_ = false;
  int64_t run_origin_ = 0;  // first sample of the run
  double run_ticks_ = 0;    // durations of the run's ended notes
  bool playing_ = false;
  Note note_;
  int64_t note_start_ = 0;
  int64_t note_end_ = 0;                // one past the note's last sample
  double exact_end_ = 0;                // the note's end before rounding, samples
  double phase_ = 0;                    // cycles, [0, 1)
  double phase_step_ = 0;               // cycles per sample
  bool after_silence_ = true;           // the sound before the note ended at zero
  double rise_ = 0;                     // samples of rise at the note's start; 0: none
  double fall_ = 0;                     // samples of fall at its end; 0: none
  bool decided_ = false;                // whether the note's ending is known
  int64_t decide_at_ = 0;               // the sample by which it must be
  std::optional<Glide> glide_in_;       // from the note before
  std::optional<Glide> glide_out_;      // into the note after
  std::optional<uint32_t> starved_in_;  // the transmission that ran dry

  std::atomic<uint64_t> underruns_{0};
  std::atomic<uint64_t> rendered_{0};
};

}  // namespace hell

#endif  // HELL_SPEAKER_TONE_SYNTH_H_
