// The shapes that keep hellspk's notes narrow on the air: the raised-cosine
// envelope that opens and closes a transmission, and the raised-cosine
// frequency glide from one note to the next. Pure functions of sample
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

// A raised-cosine change of frequency centred on a note boundary: the
// frequency goes from `from_hz` to `to_hz` as 1/2 - cos(pi u)/2, u from 0 to
// 1 over [centre - length/2, centre + length/2]. The phase after it is that
// of an abrupt switch at `centre`, so every tone after the glide has the
// phase it would have had without it.
struct Glide {
  double centre = 0;  // samples
  double length = 0;  // samples, > 0
  double from_hz = 0;
  double to_hz = 0;

  double begin() const { return centre - length / 2; }
  double end() const { return centre + length / 2; }
  // Whether sample s overlaps the glide.
  bool touches(double s) const { return s + 1 > begin() && s < end(); }
  // The share of the change made over sample s: the mean of the raised
  // cosine over [s, s + 1), 0 before the glide, 1 after it. The frequency
  // averaged over the sample is from_hz + (to_hz - from_hz) x share.
  double share(double s) const;
};

// The glide of the boundary between notes of `before` and `after` samples
// when the synth may glide for `longest` samples: no more than a quarter of
// the shorter note, so that the middle half of every note keeps its tone.
double glide_length(double longest, double before, double after);

}  // namespace hell

#endif  // HELL_SPEAKER_NOTE_SHAPER_H_
