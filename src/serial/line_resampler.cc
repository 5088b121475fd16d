/*
 * Converts samples at mid_rate to the output rate with a polyphase FIR, one row of taps per phase.
 * plan() works out how many outputs fit in a batch and how many inputs they consume; then either
 * run() takes those inputs and computes the outputs, or pass_silence() only moves the position on.
 * run() first notes each audible output's row and window, and add_up() sums them four at a time.
 */
#include "serial/line_resampler.h"

#include <algorithm>
#include <numeric>
#include <string>

#include "core/program_end.h"
#include "serial/fir_design.h"
#include "serial/float_lanes.h"

namespace hell {
namespace {

constexpr double kPassHz = 3000;
constexpr double kStopHz = 5600;
constexpr double kAttenuationDb = 80;
constexpr int kMaxPhases = 4096;

}  // namespace

LineResampler::LineResampler(int sample_rate, int mid_rate, bool skip_idle)
    : mid_rate_(mid_rate), skip_idle_(skip_idle) {
  if (sample_rate < 8000) {
    throw FatalError("the line's sound cannot be rendered at " + std::to_string(sample_rate) +
                     " Hz; use a sound device or file of 8000 Hz or more");
  }
  // With a mid_rate of 9600, 44100 Hz gives up_ 147 and down_ 32; 44101 Hz shares no factor, so
  // up_ would be 44101 and is refused below.
  const int g = std::gcd(sample_rate, mid_rate);
  up_ = sample_rate / g;
  down_ = mid_rate / g;
  if (up_ > kMaxPhases) {
    throw FatalError("the line's sound cannot be resampled to " + std::to_string(sample_rate) +
                     " Hz; choose a sound device running at 48000 or 44100 Hz");
  }
  // One output sample steps the phase by down_ / up_ of an input sample.
  phase_steps_.resize(static_cast<std::size_t>(up_));
  // At 8000 Hz from 9600 (up_ 5, down_ 6), phase 0 goes to 1 taking one input, and phase 4 goes to
  // 0 taking two.
  for (int p = 0; p < up_; ++p)
    phase_steps_[static_cast<std::size_t>(p)] = {(p + down_) % up_, (p + down_) / up_};
  const double stop = std::min(kStopHz, sample_rate / 2.0);
  const double pass = std::min(kPassHz, stop - 1000);
  const double virtual_rate = static_cast<double>(up_) * mid_rate;
  const std::size_t needed = fir::kaiser_length(kAttenuationDb, (stop - pass) / virtual_rate);
  // Rounded up so that every phase has a full row.
  taps_per_phase_ = (needed + up_ - 1) / up_;
  phases_ =
      fir::polyphase_rows(fir::lowpass(taps_per_phase_ * up_, (pass + stop) / 2 / virtual_rate,
                                       fir::kaiser_beta(kAttenuationDb)),
                          up_);
  // Room for one window and a batch of inputs; the zeros count as a full silent window from the
  // start.
  line_.assign(taps_per_phase_ + kBatch, 0.0f);
  end_ = taps_per_phase_;
  zero_run_ = taps_per_phase_;
}

int LineResampler::advance(int& phase) const {
  const PhaseStep step = phase_steps_[static_cast<std::size_t>(phase)];
  phase = step.next;
  return step.inputs;
}

// Leaves phase_ and pending_inputs_ alone, keeping the position after the batch in end_phase_ and
// end_pending_. Inputs never exceed kBatch, the room line_ has beyond its window.
std::size_t LineResampler::plan(std::size_t n, std::size_t& inputs) {
  std::size_t outputs = 0;
  inputs = 0;
  end_phase_ = phase_;
  end_pending_ = pending_inputs_;
  for (;
       outputs < n && outputs < kBatch && inputs + static_cast<std::size_t>(end_pending_) <= kBatch;
       ++outputs) {
    inputs += static_cast<std::size_t>(end_pending_);
    end_pending_ = advance(end_phase_);
  }
  return outputs;
}

// Needs a preceding plan(). line_ and zero_run_ stay as they were, which is right only while the
// window and the inputs passed over are all zeros.
void LineResampler::pass_silence() {
  phase_ = end_phase_;
  pending_inputs_ = end_pending_;
}

// Each output's window and phase row, and its envelope: the outputs of a
// batch that are not exactly 0.
struct LineResampler::Sums {
  const float* rows[kBatch + 4];
  const float* windows[kBatch + 4];
  std::size_t targets[kBatch];
  double envelopes[kBatch];
  std::size_t count = 0;
};

void LineResampler::run(const float* mids, float* out, std::size_t outputs, float gain,
                        LineEnvelope* envelope) {
  const std::size_t taps = taps_per_phase_;
  // Keep the last window, oldest first; then each output's window is the
  // `taps` inputs up to its moment.
  std::copy(line_.begin() + static_cast<std::ptrdiff_t>(end_ - taps),
            line_.begin() + static_cast<std::ptrdiff_t>(end_), line_.begin());
  end_ = taps;
  Sums sums;
  for (std::size_t o = 0; o < outputs; ++o) {
    for (; pending_inputs_ > 0; --pending_inputs_) take(*mids++);
    // Asked for silent outputs too, since each call moves the envelope on by one sample.
    const double envelope_gain = envelope ? envelope->next() : 1.0;
    if (silent() || envelope_gain == 0) {
      out[o] = 0.0f;
    } else {
      sums.rows[sums.count] = phases_.data() + static_cast<std::size_t>(phase_) * taps;
      // Stays valid until add_up(): later inputs are written behind this window.
      sums.windows[sums.count] = line_.data() + end_ - taps;
      sums.targets[sums.count] = o;
      sums.envelopes[sums.count] = envelope_gain;
      ++sums.count;
    }
    pending_inputs_ = advance(phase_);
  }
  add_up(sums, gain, out);
}

void LineResampler::take(float v) {
  if (v == 0.0f && skip_idle_) {
    if (zero_run_ < taps_per_phase_) ++zero_run_;  // at a window the window holds only zeros
  } else {
    zero_run_ = 0;
  }
  line_[end_++] = v;
}

void LineResampler::add_up(Sums& s, float gain, float* out) const {
  // Whole fours, the last filled up with copies whose sums are dropped.
  for (std::size_t k = s.count; k % 4 != 0; ++k) {
    s.rows[k] = s.rows[0];
    s.windows[k] = s.windows[0];
  }
  float totals[kBatch + 4];
  for (std::size_t k = 0; k < s.count; k += 4)
    lanes::dot4(s.rows + k, s.windows + k, taps_per_phase_, totals + k);
  for (std::size_t k = 0; k < s.count; ++k) {
    const float v = gain * totals[k];
    out[s.targets[k]] = s.envelopes[k] == 1 ? v : static_cast<float>(v * s.envelopes[k]);
  }
}

// Half the length of the symmetric prototype: 20 taps in 5 phases at 9600 Hz give 49.5 steps of
// 1/48000 s, about 1.03 ms.
double LineResampler::delay_seconds() const {
  return static_cast<double>(taps_per_phase_ * up_ - 1) / 2 /
         (static_cast<double>(up_) * mid_rate_);
}

}  // namespace hell
