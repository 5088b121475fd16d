// The power spectrum of one stretch of signal: a Hann window, zero padding
// and FFTW's single-precision real FFT.
//
// Power is scaled so that a sine of full-scale amplitude 1 reads 1 (0 dB) in
// the bin at its frequency. Construct and use on one thread (FFTW's planner
// is not thread-safe); reusable for any number of analyses.
#ifndef HELL_RX_SPECTROGRAM_H_
#define HELL_RX_SPECTROGRAM_H_

#include <vector>

namespace hell::rx {

class Spectrum {
 public:
  // A window of 1 / resolution_hz seconds (at least 16 samples) and an FFT
  // of the next size of factors 2, 3 and 5 at least 1.25 times as long.
  Spectrum(double sample_rate, double resolution_hz);
  ~Spectrum();
  Spectrum(const Spectrum&) = delete;
  Spectrum& operator=(const Spectrum&) = delete;

  int window() const { return window_; }
  int fft_size() const { return fft_size_; }
  int bins() const { return fft_size_ / 2 + 1; }
  // Hz between the centres of neighbouring bins.
  double bin_hz() const { return sample_rate_ / fft_size_; }

  // The power of bins 0 .. bins() - 1 of samples[0 .. window()).
  const std::vector<float>& analyse(const float* samples);

 private:
  double sample_rate_;
  int window_;
  int fft_size_;
  std::vector<float> taper_;
  float scale_ = 1;  // (2 / sum of the taper)^2
  struct Plan;
  Plan* plan_;
  std::vector<float> power_;
};

// The smallest whole number >= n whose only prime factors are 2, 3 and 5.
int smooth_size(int n);

}  // namespace hell::rx

#endif  // HELL_RX_SPECTROGRAM_H_
