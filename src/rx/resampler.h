// Converts a signal to the working rate with libsoxr (medium quality: flat
// to 0.9 of the band, more than enough for a waterfall of 35 dB).
#ifndef HELL_RX_RESAMPLER_H_
#define HELL_RX_RESAMPLER_H_

#include <span>
#include <vector>

namespace hell::rx {

class Resampler {
 public:
  // Throws FatalError when soxr refuses the rates. Equal rates copy.
  Resampler(double input_rate, double output_rate);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Appends to `out` the output for `in`.
  void process(std::span<const float> in, std::vector<float>& out);
  // The input has ended: appends what the filter still holds.
  void flush(std::vector<float>& out);

 private:
  struct State;
  State* state_ = nullptr;  // null when the rates are equal
  double ratio_;
};

}  // namespace hell::rx

#endif  // HELL_RX_RESAMPLER_H_
