// The shapes that keep hellspk's notes narrow on the air: the raised-cosine
// envelope that opens and closes a transmission, and the transition from one
// note to the next, a frequency glide or a cross-fade. Pure functions of
// sample positions; the tone synth applies them (tone_synth.h).
//
// Positions are in samples, fractional; a sample s covers [s, s + 1).
#ifndef HELL_SPEAKER_NOTE_SHAPER_H_
#define HELL_SPEAKER_NOTE_SHAPER_H_

#include <limits>

namespace hell {

// How one note passes into the next.
enum class Transition {
  // Both tones sound, each phase-continuous, the one fading out as the other
  // fades in by a quintic smoothstep, the gains summing to 1: at option 6
  // (speed 40) the narrowest at -60 dB of the forms measured
  // (bench/notes.md, "The signal on the air").
  kCrossFade,
  // The frequency moves as a raised cosine at a steady level. The square
  // wave always glides, keeping the speaker's two levels.
  kGlide,
};

// How the synth shapes its notes.
struct NoteShaping {
  static constexpr float kDefaultRampMs = 3;
  static constexpr float kDefaultGlideMs = 3.5f;
  static constexpr float kMaxGlideMs = 10;  // the most --shaping MS fixes
  // No longest length of its own: every transition as long as the cap of
  // glide_length lets it be, half the shorter of its two notes. The
  // narrowest cross-fade each option's timing allows (bench/notes.md):
  // hellspk's default for the sine.
  static constexpr float kAsTheCapAllows = std::numeric_limits<float>::infinity();

  // The rise at the start of a transmission and the fall at its end, inside
  // its first and last note, milliseconds (> 0).
  float ramp_ms = kDefaultRampMs;
  // The longest transition from one note to the next, milliseconds, or
  // kAsTheCapAllows; 0 switches within a sample, phase-continuous.
  float glide_ms = kDefaultGlideMs;
  // The sine's transition; the square wave glides whatever this says.
  Transition transition = Transition::kCrossFade;
};

// Gain of sample k (0, 1, ...) of a raised-cosine rise of `length` samples
// (> 0): sin^2(pi/2 (k + 0.5) / length), so the first sample is nearly 0,
// the rise is symmetric about its middle, and it reaches 1 at k = length.
// A fall is the rise counted back from its end.
double ramp_gain(double k, double length);

// A transition centred on a note boundary, from `from_hz` to `to_hz` over
// [centre - length/2, centre + length/2], u from 0 to 1 across it. As a
// glide the frequency goes as 1/2 - cos(pi u)/2 (share); as a cross-fade the
// tone after comes in as the quintic smoothstep of u (fade_in). Either way
// the phase after it is that of an abrupt switch at `centre`, so every tone
// after the transition has the phase it would have had without it.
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
  // The share of an abrupt switch at the centre over sample s: 0 before it,
  // 1 after it, the part of the sample past the centre in between.
  double abrupt_share(double s) const;
  // The gain of the tone after the boundary at the middle of sample s in a
  // cross-fade: 6u^5 - 15u^4 + 10u^3, 0 before it, 1 after it, its first and
  // second derivatives 0 at both ends; the tone before has 1 minus it.
  double fade_in(double s) const;
};

// The length in samples of the transition (glide or cross-fade) of the
// boundary between notes of `before` and `after` samples when the synth may
// take `longest` samples. Centred on the boundary, it takes half its length
// from each note, and that may be no more than a quarter of the note: so the
// whole transition is at most half the shorter note, and the middle half of
// every note keeps its tone.
double glide_length(double longest, double before, double after);

}  // namespace hell

#endif  // HELL_SPEAKER_NOTE_SHAPER_H_
