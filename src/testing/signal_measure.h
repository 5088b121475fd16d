// Measurements of rendered sound, for the tests and benchmarks that check the
// tones and durations that come out of the outputs.
//
// Every function takes a stretch of mono samples and the sample rate in Hz;
// positions are in samples from the start of the stretch, fractional where the
// measurement resolves less than a sample. None of them is meant for the
// real-time path: they allocate and cost O(n log n) or more.
#ifndef HELL_TESTING_SIGNAL_MEASURE_H_
#define HELL_TESTING_SIGNAL_MEASURE_H_

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace hell {

// Frequency in Hz of the strongest sinusoid between min_hz and max_hz: the
// peak of the Blackman-Harris windowed spectrum, refined by a search of the
// continuous spectrum. For a clean tone of 20 cycles or more the error is far
// below 0.01 Hz; other components more than ~10 window bins away (4 / seconds
// of the stretch, in Hz) do not pull it. Returns 0 for a silent stretch.
double measure_frequency(std::span<const float> samples, double sample_rate, double min_hz = 20,
                         double max_hz = 20000);

// Peak amplitude of the sinusoid at `frequency` Hz (least-squares fit of a
// sine and a cosine at that frequency over the stretch, mean removed).
double tone_amplitude(std::span<const float> samples, double sample_rate, double frequency);

// Level in dB of the strongest spectral component above `above_hz` relative
// to the strongest component of the stretch (above 20 Hz): -40 means 40 dB
// below the main tone. The window's sidelobes limit it to about -90 dB.
double strongest_above_db(std::span<const float> samples, double sample_rate, double above_hz);

// The DC level: the mean under a Blackman-Harris window, so that the part
// cycles of tones at the ends do not leak into it.
double mean_level(std::span<const float> samples);
double rms_level(std::span<const float> samples);
double peak_level(std::span<const float> samples);  // largest magnitude

// The power spectrum of a stretch by Welch's method: Blackman-Harris windows
// of `segment` samples (a power of two), half overlapped, averaged. Bin k is
// centred on k x bin_hz; the bins sum to the stretch's mean square (DC
// included), so shares of power are plain ratios of sums. The window's
// sidelobes keep leakage below -90 dB; its main lobe widens every line by
// about 4 bins on each side.
struct PowerSpectrum {
  double bin_hz = 0;
  std::vector<double> power;
  // Power of the bins whose centres lie in [lo_hz, hi_hz).
  double between(double lo_hz, double hi_hz) const;
  double total() const;
  // The band holding `share` of the power (0.99: the occupied bandwidth),
  // the same share left out below and above it: its edges, Hz.
  std::pair<double, double> occupied(double share) const;
  // From the lowest to the highest bin within `db` of the strongest: the
  // edges, Hz, of the width at -db dB.
  std::pair<double, double> width_at(double db) const;
};
PowerSpectrum power_spectrum(std::span<const float> samples, double sample_rate,
                             std::size_t segment = 8192);

// One stretch of a steady tone, or of silence (frequency 0).
struct ToneSegment {
  double begin = 0;  // first sample, fractional
  double end = 0;    // one past the last sample; the next segment's begin
  double frequency = 0;
  double amplitude = 0;
  double length() const { return end - begin; }
};

struct SegmentOptions {
  double frame_seconds = 0.004;        // coarse analysis step
  double min_segment_seconds = 0.015;  // shorter stretches are taken as transitions
  double tolerance_hz = 4;             // frames within this belong to the same tone
  double silence_level = 1e-3;         // RMS below this is silence
  double min_tone_hz = 100;            // and so is anything lower
};

// Cuts a sequence of consecutive tones (and silences) into segments. The
// analysis ignores slow swings of level (below ~200 Hz). Each boundary is
// placed by a least-squares fit of the two neighbouring tones (fundamental,
// 2nd and 3rd harmonics; silence as a level), half-way between the last
// sample that fits the one and the first that fits the other: within half a
// sample of an abrupt change. Between two pure sines that meet without a
// phase jump (a phase-continuous change) it is refined from the phases of the
// two fits to a small fraction of a sample. Where filtering blurs a change
// between two close tones, the boundary is only good to several samples: use
// tone_presence for exact durations. Segments must last min_segment_seconds
// and ~10 cycles of their tone; tones that mix two cycle lengths (a period of
// several cycles) need frames of 8 ms or more.
std::vector<ToneSegment> segment_tones(std::span<const float> samples, double sample_rate,
                                       const SegmentOptions& options = {});

// Where a phase-continuous change from f_before to f_after Hz happens, in
// samples, searched within `search` samples of `near` (both fractional). The
// fits use up to `fit` samples on each side, clear of the search span.
double locate_frequency_change(std::span<const float> samples, double sample_rate, double f_before,
                               double f_after, double near, double search, std::size_t fit);

// How much of the tone at `frequency` Hz is present around every sample, as
// a fraction of its presence around `reference` (a sample inside a steady
// stretch of it): its quadrature demodulation under a Blackman-Harris window
// of `window` samples centred on each sample (8 periods or more keep other
// tones, harmonics and slow swings out of it), projected on that at the
// reference. Being linear in the samples, it makes the onset and the end of
// a tone between two equal silences cross 0.5 exactly the tone's duration
// apart (for a tone of whole cycles), whatever linear filtering the sound
// went through.
std::vector<double> tone_presence(std::span<const float> samples, double sample_rate,
                                  double frequency, std::size_t window, std::size_t reference);

// The mean square of a stretch's sound outside the band lo_hz .. hi_hz, the
// stretch taken on its own (nothing before or after it, so that no sound
// beyond it is spread into it): its spectrum, zero-padded to eight times its
// length or more, summed outside the band. A tone inside the stretch leaks
// out of the band by its edges; measure stretches clear of the tones.
double power_outside_band(std::span<const float> stretch, double sample_rate, double lo_hz,
                          double hi_hz);

// The first sample whose magnitude reaches `level`, or samples.size().
std::size_t first_sound(std::span<const float> samples, double level);

// The fractional positions where `curve` crosses `level`, rising or falling.
std::vector<double> level_crossings(std::span<const double> curve, double level);

}  // namespace hell

#endif  // HELL_TESTING_SIGNAL_MEASURE_H_
