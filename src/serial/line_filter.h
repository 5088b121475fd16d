// The filter a station puts behind a Hamcomm interface before the
// transmitter's microphone input (`hellser --filter`): a band-pass around the
// tones that takes away the harmonics of the bit patterns and the thumps of
// the DC steps between tone and silence.
//
// Design: a linear-phase FIR, a Kaiser-windowed sinc band-pass (the
// difference of two low-passes) for 50 dB of stop-band attenuation, which
// keeps the pass band flat within 0.03 dB. Its upper edge passes the highest
// tone and stops from twice the lowest tone up (the second harmonic of every
// tone and all above); its lower edge passes the lowest tone and stops below
// 300 Hz, where the thumps of the DC steps lie. The length follows from the narrower of the two
// transitions; odd, so that the delay is a whole number of samples, (length - 1) / 2. The gain is 1
// at the middle of the tone band.
#ifndef HELL_SERIAL_LINE_FILTER_H_
#define HELL_SERIAL_LINE_FILTER_H_

#include <cstddef>
#include <vector>

namespace hell {

class LineFilter {
 public:
  static constexpr double kThumpHz = 300;       // stopped below this
  static constexpr double kAttenuationDb = 50;  // in both stop bands

  // Passes lowest_hz .. highest_hz at `sample_rate` Hz. Preconditions:
  // kThumpHz < lowest_hz <= highest_hz < 2 x lowest_hz < sample_rate / 2.
  LineFilter(double lowest_hz, double highest_hz, double sample_rate);

  std::size_t length() const { return taps_.size(); }
  // From an input sample to the middle of its response, samples.
  std::size_t delay() const { return (taps_.size() - 1) / 2; }
  const std::vector<double>& taps() const { return taps_; }
  // Magnitude of the frequency response at `hz`, dB.
  double response_db(double hz) const;

  // One sample in, one out; no allocation. While its input has been 0 for
  // the filter's length the output is exactly 0.
  float process(float x);
  // `n` samples in place, as many calls of process(x) would give them, to
  // the bit; no allocation. Consecutive outputs are summed side by side in
  // vector lanes, each in the two chains of process(x).
  void process(float* x, std::size_t n);

 private:
  void process_block(float* x, std::size_t take);  // take <= kBlock

  double sample_rate_;
  std::vector<double> taps_;
  std::vector<float> half_;                  // taps 0 .. delay(), as float
  static constexpr std::size_t kBlock = 64;  // samples summed per pass
  // The last length() - 1 inputs, oldest first, then a block's.
  std::vector<float> line_;
  std::size_t zeros_ = 0;  // inputs of exactly 0 in a row
};

}  // namespace hell

#endif  // HELL_SERIAL_LINE_FILTER_H_
