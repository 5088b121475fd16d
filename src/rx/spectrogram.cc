/*
 * Measures the power in each frequency bin of a fixed-length stretch of samples. The constructor
 * settles the sizes, taper, scale and FFTW plan once; analyse then only tapers, transforms and
 * scales, reusing the same buffers. Its result is a reference to a member that the next call
 * overwrites.
 */
#include "rx/spectrogram.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace hell::rx {

struct Spectrum::Plan {
  float* in = nullptr;
  fftwf_complex* out = nullptr;
  fftwf_plan plan = nullptr;
};

int smooth_size(int n) {
  // Values below 1 start at 1, which passes at once; 7 is left with a rest of 7, so 8 is returned.
  for (int m = std::max(n, 1);; ++m) {
    int rest = m;
    for (int p : {2, 3, 5}) {
      while (rest % p == 0) rest /= p;
    }
    if (rest == 1) return m;
  }
}

// At 8000 samples per second and 5 Hz the window is 1600 samples, the FFT 2000 and the bins 4 Hz
// apart. The initialisers build on each other, so window_ must stay declared before fft_size_, and
// that before power_.
Spectrum::Spectrum(double sample_rate, double resolution_hz)
    : sample_rate_(sample_rate),
      window_(std::max(16, static_cast<int>(std::lround(sample_rate / resolution_hz)))),
      fft_size_(smooth_size(window_ + window_ / 4)),
      taper_(static_cast<std::size_t>(window_)),
      plan_(new Plan),
      power_(static_cast<std::size_t>(fft_size_ / 2 + 1)) {
  double sum = 0;
  for (int i = 0; i < window_; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (i + 0.5) / window_);
    taper_[static_cast<std::size_t>(i)] = static_cast<float>(w);
    sum += w;
  }
  // A sine of amplitude 1 on a bin centre gives a magnitude of sum / 2, which this factor brings
  // to a power of 1.
  scale_ = static_cast<float>((2 / sum) * (2 / sum));
  plan_->in = fftwf_alloc_real(static_cast<std::size_t>(fft_size_));
  plan_->out = fftwf_alloc_complex(static_cast<std::size_t>(bins()));
  plan_->plan = fftwf_plan_dft_r2c_1d(fft_size_, plan_->in, plan_->out, FFTW_ESTIMATE);
  std::fill(plan_->in, plan_->in + fft_size_, 0.0f);
}

Spectrum::~Spectrum() {
  fftwf_destroy_plan(plan_->plan);
  fftwf_free(plan_->in);
  fftwf_free(plan_->out);
  delete plan_;
}

const std::vector<float>& Spectrum::analyse(const float* samples) {
  for (int i = 0; i < window_; ++i) plan_->in[i] = samples[i] * taper_[static_cast<std::size_t>(i)];
  // The padding beyond the window stays 0: the plan reads but never writes it.
  fftwf_execute(plan_->plan);
  for (int k = 0; k < bins(); ++k) {
    const float re = plan_->out[k][0];
    const float im = plan_->out[k][1];
    power_[static_cast<std::size_t>(k)] = (re * re + im * im) * scale_;
  }
  return power_;
}

}  // namespace hell::rx
