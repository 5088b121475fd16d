// The shapes that keep hellspk's notes narrow on the air: the raised-cosine
// envelope that opens and closes a transmission, and the glide of frequency
// and level from one note to the next. Pure functions of sample
// positions; the tone synth applies them (tone_synth.h).
//
// Positions are in samples, fractional; a sample s covers [s, s + 1).
#ifndef HELL_SPEAKER_NOTE_SHAPER_H_
#define HELL_SPEAKER_NOTE_SHAPER_H_

namespace hell {

// How the synth shapes its notes.
struct NoteShaping {
  static constexpr float kDefaultRampMs = 3;
  static constexpr float kDefaultGlideMs = 2;
  static constexpr float kMaxGlideMs = 10;

  // The rise at the start of a transmission and the fall at its end, inside
  // its first and last note, milliseconds (> 0).
  float ramp_ms = kDefaultRampMs;
  // The longest glide from one note to the next, milliseconds; 0 switches
  // within a sample, phase-continuous.
  float glide_ms = kDefaultGlideMs;
};

// Gain of sample k (0, 1, ...) of a raised-cosine rise of `length` samples
// (> 0): sin^2(pi/2 (k + 0.5) / length), so the first sample is nearly 0,
// the rise is symmetric about its middle, and it reaches 1 at k = length.
// A fall is the rise counted back from its end.
double ramp_gain(double k, double length);

// The change from one note to the next, centred on their boundary: over
// [centre - length/2, centre + length/2], u from 0 to 1,
// - the frequency goes from `from_hz` to `to_hz` by the share
//     S(u) = 1/2 - cos(pi u)/2 + kBend1 sin(2 pi u) + kBend2 sin(4 pi u),
//   a raised cosine bent to move a little faster at its ends;
// - the level swells by the factor
//     1 + j (kSwell1 sin(pi u) + kSwell3 sin(3 pi u)),
//   j = |to_hz - from_hz| / 1000 Hz (at most 2), up to 1.43 at the middle
//   of a 1000 Hz change; 1 outside the glide.
// The bend and the swell were fitted to the narrowest spectrum of the
// speed-40 example option (1000 Hz FSK, 1.9 ms glides): a plain raised
// cosine of the same length leaves it 2842 Hz wide at -60 dB, this 2092.
// The phase after the glide is that of an abrupt switch at `centre`, so
// every tone after the glide has the phase it would have had without it.
struct Glide {
  static constexpr double kBend1 = 0.061;
  static constexpr double kBend2 = 0.009;
  static constexpr double kSwell1 = 0.40;
  static constexpr double kSwell3 = -0.032;
  static constexpr double kSwellPerHz = 1.0 / 1000;
  static constexpr double kMostSwellingChange = 2;  // j at the most

  double centre = 0;  // samples
  double length = 0;  // samples, > 0
  double from_hz = 0;
  double to_hz = 0;

  double begin() const { return centre - length / 2; }
  double end() const { return centre + length / 2; }
  // Whether sample s overlaps the glide.
  bool touches(double s) const { return s + 1 > begin() && s < end(); }
  // The share of the change made over sample s: the mean of S over
  // [s, s + 1), 0 before the glide, 1 after it. The frequency averaged over
  // the sample is from_hz + (to_hz - from_hz) x share.
  double share(double s) const;
  // The level of sample s: the swell at the sample's middle, 1 outside.
  double gain(double s) const;
};

// The glide of the boundary between notes of `before` and `after` samples
// when the synth may glide for `longest` samples: no more than a quarter of
// the shorter note, so that the middle half of every note keeps its tone.
double glide_length(double longest, double before, double after);

}  // namespace hell

#endif  // HELL_SPEAKER_NOTE_SHAPER_H_
