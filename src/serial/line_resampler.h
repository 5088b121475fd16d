// The last stage of the line's sound: its 9600 Hz samples to the output
// rate by a polyphase filter (80 dB image rejection; images of 0..4000 Hz
// start at 5600 Hz) whose phase is kept in integer arithmetic, up / down in
// lowest terms, so the slot clock is exact at every output rate and never
// drifts. It works in batches: plan() says how many outputs the next batch
// makes and how many 9600 Hz samples they take, then run() or
// pass_silence() makes them. Output's thread only; no allocation after
// construction.
#ifndef HELL_SERIAL_LINE_RESAMPLER_H_
#define HELL_SERIAL_LINE_RESAMPLER_H_

#include <cstddef>
#include <vector>

#include "serial/line_envelope.h"

namespace hell {

class LineResampler {
 public:
  static constexpr std::size_t kBatch = 64;  // at most, outputs and inputs alike

  // From `mid_rate` Hz to `sample_rate` Hz (8000 or more); throws
  // FatalError for a rate whose ratio needs more than 4096 phases.
  // `skip_idle`: outputs over a window of zeros are 0 without their sums.
  LineResampler(int sample_rate, int mid_rate, bool skip_idle);

  // The outputs of the next batch, at most n, and in `inputs` the 9600 Hz
  // samples they take.
  std::size_t plan(std::size_t n, std::size_t& inputs);
  // The window holds only zeros: a batch of zeros in makes exactly 0.
  bool silent() const { return skip_idle_ && zero_run_ >= taps_per_phase_; }
  // The planned batch when its inputs are all 0 and silent().
  void pass_silence();
  // The planned batch: its inputs from `mids`, its outputs into `out`, each
  // times `gain` and the envelope's gain (when there is one).
  void run(const float* mids, float* out, std::size_t outputs, float gain, LineEnvelope* envelope);

  const std::vector<float>& phases() const { return phases_; }  // up() rows, each reversed
  int up() const { return up_; }
  std::size_t taps_per_phase() const { return taps_per_phase_; }
  // From an input to the middle of its response, seconds.
  double delay_seconds() const;

 private:
  struct Sums;
  int advance(int& phase) const;  // one output on; returns the inputs the next takes first
  void take(float v);
  void add_up(Sums& sums, float gain, float* out) const;

  int mid_rate_;
  bool skip_idle_;
  int up_ = 1, down_ = 1;
  std::size_t taps_per_phase_ = 0;
  std::vector<float> phases_;  // up_ rows of taps_per_phase_, reversed
  struct PhaseStep {
    int next;    // the phase of the next output sample
    int inputs;  // the inputs it takes first
  };
  std::vector<PhaseStep> phase_steps_;  // by phase
  // The inputs, oldest first: the last window and a batch after it.
  std::vector<float> line_;
  std::size_t end_ = 0;
  std::size_t zero_run_ = 0;  // inputs of exactly 0 in a row, up to a window
  int phase_ = 0;
  int pending_inputs_ = 1;
  int end_phase_ = 0, end_pending_ = 1;  // where the planned batch ends
};

}  // namespace hell

#endif  // HELL_SERIAL_LINE_RESAMPLER_H_
