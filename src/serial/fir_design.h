// The designs of the line's filters, worked out once before anything runs:
// the Kaiser window and its length and shape for a wanted attenuation, the
// windowed-sinc low-pass and band-pass, and the response of a design. The
// filters that run (line_signal.h, line_filter.h) take the taps and never
// call back here while rendering.
//
// Frequencies are fractions of the sample rate (cycles per sample) unless a
// name says Hz; taps are symmetric, so every design is linear-phase with a
// delay of (taps - 1) / 2 samples.
#ifndef HELL_SERIAL_FIR_DESIGN_H_
#define HELL_SERIAL_FIR_DESIGN_H_

#include <complex>
#include <cstddef>
#include <vector>

namespace hell::fir {

// The modified Bessel function of the first kind, order 0, to double
// precision for the window shapes used here (x up to about 30).
double bessel_i0(double x);

// Kaiser's estimates for a stop band `attenuation_db` down (> 21 dB): the
// taps needed for a transition `transition` wide (a fraction of the rate,
// > 0), and the window's shape (Kaiser's two formulas, the steeper one from
// 50 dB).
std::size_t kaiser_length(double attenuation_db, double transition);
double kaiser_beta(double attenuation_db);

// Tap i of a Kaiser window of `taps` taps: 1 at the middle, 1 / I0(beta) at
// both ends; a single tap is 1.
double kaiser_window(std::size_t i, std::size_t taps, double beta);

// 2 f sinc(2 f t): the ideal low-pass of cutoff f at t samples from its
// middle.
double ideal_lowpass(double f, double t);

// A Kaiser-windowed sinc low-pass of `taps` taps and cutoff `cutoff`,
// scaled to a DC gain of exactly 1 (the taps sum to 1).
std::vector<double> lowpass(std::size_t taps, double cutoff, double beta);

// A Kaiser-windowed band-pass of `taps` taps between the cutoffs `low` and
// `high` (the difference of two ideal low-passes), unscaled.
std::vector<double> bandpass(std::size_t taps, double low, double high, double beta);

// The rows of a polyphase resampler of `up` phases made from the low-pass
// `h` (a whole number of taps per phase): row p holds taps p, p + up,
// p + 2 up ... times `up`, newest input last (reversed), as floats.
std::vector<float> polyphase_rows(const std::vector<double>& h, int up);

// The discrete Fourier transform of `a` in place (its size a power of two),
// e^-j...; `inverse`: e^+j..., unscaled (divide by the size).
void fft(std::vector<std::complex<double>>& a, bool inverse = false);

// The minimum-phase filter of the same length and magnitude response as
// `taps`, whose zeros lie off the unit circle but for `zeros_at_dc` of them
// at z = 1 (DC), which it keeps: all its other zeros inside the circle, so
// its response starts at once and carries its energy as early as any filter
// of that magnitude can (the homomorphic method, on the taps with the zeros
// at DC divided out).
std::vector<double> minimum_phase(const std::vector<double>& taps, int zeros_at_dc);

// The magnitude of the response of `taps` at `hz` for `sample_rate`, dB.
double response_db(const std::vector<double>& taps, double hz, double sample_rate);

}  // namespace hell::fir

#endif  // HELL_SERIAL_FIR_DESIGN_H_
