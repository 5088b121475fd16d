// What a receiver hears around the starts and ends of transmissions: the
// energy outside the tones in 10 ms windows within 50 ms of every start and
// end, against the power of a steady tone. A tick at key-down or key-up (a
// burst of the line's mean level passing a filter, a click of a gain step)
// shows here; the tones' own sound does not: only windows clear of every
// tone's sound are measured, each on its own, and the band of the tones (25
// Hz beyond the outer ones) is taken out of it (signal_measure.h,
// power_outside_band).
#ifndef HELL_TESTING_EDGE_ENERGY_H_
#define HELL_TESTING_EDGE_ENERGY_H_

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace hell {

// A stretch of sound, samples [begin, end).
struct SoundSpan {
  double begin = 0;
  double end = 0;
};

struct EdgeEnergyOptions {
  double window_seconds = 0.010;
  double reach_seconds = 0.050;  // windows lie within this of a start or end
  double step_seconds = 0.001;
  // Windows keep this far from every tone's span: the half-length of the
  // filters that spread a tone's sound around its place.
  double guard_seconds = 0;
};

struct EdgeEnergy {
  double worst_db = -300;   // the loudest window, dB against the tone's power
  std::size_t windows = 0;  // windows measured
};

// `transmissions`: where each sounds (its start and end are the edges);
// `tones`: where tones sound; lo_hz .. hi_hz the band of the tones;
// `tone_amplitude` the peak amplitude of a steady tone.
EdgeEnergy edge_energy(std::span<const float> samples, double sample_rate, double lo_hz,
                       double hi_hz, double tone_amplitude,
                       std::span<const SoundSpan> transmissions, std::span<const SoundSpan> tones,
                       const EdgeEnergyOptions& options = {});

// hellser's bytes of one transmission: the stretches that carry tone
// strings, in bytes from its first, [begin, end). Silence is a run of 16 or
// more bytes of the silence string's byte; the rest is tone.
std::vector<SoundSpan> tone_bytes(std::string_view bytes, char silence_byte);

}  // namespace hell

#endif  // HELL_TESTING_EDGE_ENERGY_H_
