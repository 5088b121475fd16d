// The line's sound worked out the plain way, one bit and one sample at a
// time: the model of serial/line_signal.h (5N1 frames at 115200 bit/s, the
// 504-tap low-pass to 9600 Hz over the bits before each sample's moment, the
// fixed-point coupling capacitor, the optional band-pass and its envelope,
// the polyphase resampler) with every filter
// run over every tap for every sample, in the same order of float
// operations as the product promises, so that the product's faster paths
// can be held to it bit for bit. Only the filters' designs are shared with
// the product (serial/fir_design.h, LineFilter::taps for the band-pass,
// CouplingCapacitor::taps for the coupling capacitor, and the level's bound,
// serial/line_peak_bound.h, over this model's own taps):
// a design is a formula checked on its own (fir_design_test.cc), while every
// run of the taps (the order of the sums, the rings, the fixed point, the
// envelope) is the model's own, written apart, so that a fault in the
// product's fast paths cannot hide in a copy of them.
//
// Tests and benchmarks only: it is slow (about 5 ms per second of sound at
// 48000 Hz) and allocates nothing while rendering.
#ifndef HELL_TESTING_LINE_AUDIO_REFERENCE_H_
#define HELL_TESTING_LINE_AUDIO_REFERENCE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "serial/line_signal.h"

namespace hell::ref {

class LineAudioReference {
 public:
  // As LineAudioSource: `bytes` outlives this; starts as a line idle for ever.
  LineAudioReference(ByteSource& bytes, int sample_rate, bool filter);

  void render(float* out, std::size_t n);

  double delay_seconds() const;
  double peak_bound() const { return peak_bound_; }
  std::uint64_t slots() const { return slots_; }
  std::uint64_t bytes_sent() const { return bytes_sent_; }
  std::uint64_t underruns() const { return underruns_; }
  std::uint64_t dry_spells() const { return dry_spells_; }

 private:
  float next_decimated();
  float next_bit();
  void next_slot();
  float band_pass(float x);
  void compute_peak_bound();
  void track_stretches(bool byte);
  double envelope();

  ByteSource& bytes_;
  int sample_rate_;
  bool filter_;

  struct Stretch {
    std::int64_t begin = 0;
    std::int64_t end = 0;
    bool ended = false;
  };
  std::vector<Stretch> stretches_;
  std::size_t stretch_head_ = 0, stretch_count_ = 0;
  std::int64_t slot_index_ = 0;
  std::int64_t last_byte_end_ = 0;
  std::int64_t out_index_ = 0;
  double ramp_slots_ = 0;
  double delay_slots_ = 0;

  float slot_bits_[7];
  int slot_position_ = 7;
  bool slot_idle_ = true;
  bool starved_ = false;
  float idle_level_ = 1;

  std::vector<float> lowpass_;
  std::vector<float> bit_history_;
  std::size_t bit_write_ = 0;

  std::vector<std::int64_t> blocker_taps_;
  std::vector<std::int64_t> level_ring_;
  std::size_t ring_write_ = 0;

  std::vector<double> band_taps_;
  std::vector<float> band_half_;
  std::vector<float> band_history_;
  std::size_t band_write_ = 0;

  int up_ = 1, down_ = 1;
  std::size_t taps_per_phase_ = 0;
  std::vector<float> phases_;
  std::vector<float> mid_history_;
  std::size_t mid_write_ = 0;
  int phase_ = 0;
  int pending_inputs_ = 1;

  float gain_ = 1;
  double peak_bound_ = 0;

  std::uint64_t slots_ = 0, bytes_sent_ = 0, underruns_ = 0, dry_spells_ = 0;
};

}  // namespace hell::ref

#endif  // HELL_TESTING_LINE_AUDIO_REFERENCE_H_
