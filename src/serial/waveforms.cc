/*
 * Builds the byte strings whose frames make the tones, and picks which strings serve a shift
 * setting. Seven patterns of one cycle each come first; a tone set then joins four of them per
 * row, and mixing neighbouring lengths gives frequencies between those of the pure patterns.
 */
#include "serial/waveforms.h"

#include <cmath>

namespace hell {

WaveformPatterns build_waveform_patterns() {
  WaveformPatterns w;
  w.w16 = "SX\\__\\XSMHDAADHM";
  w.w18 = "SX[^_^[XSMIEBABEIM";
  w.w20 = "RVZ]__]ZVRNIECAACEIN";
  w.w22 = "RUY]^_^]YURNJFCBABCFJN";
  // Each splice reads the even patterns on both sides, so those must be set first: 8 bytes of W16
  // and 9 of W18 make 17.
  w.w17 = w.w16.substr(0, 8) + w.w18.substr(w.w18.size() - 9);
  w.w19 = w.w18.substr(0, 9) + w.w20.substr(w.w20.size() - 10);
  w.w21 = w.w20.substr(0, 10) + w.w22.substr(w.w22.size() - 11);
  return w;
}

int tone_set_number(float shift) {
  // Ties go to the even number in the default rounding mode: 1.5 and 2.5 both give 2.
  const float n = std::nearbyint(shift);
  if (n == 1.0f) return 1;
  if (n == 2.0f) return 2;
  return 3;
}

ToneSet build_tone_set(const WaveformPatterns& w, float shift) {
  ToneSet set;
  set.silence = std::string(80, '7');
  auto four = [](const std::string& a, const std::string& b, const std::string& c,
                 const std::string& d) { return a + b + c + d; };
  switch (tone_set_number(shift)) {
    case 1:
      set.tones = {four(w.w21, w.w21, w.w21, w.w21), four(w.w21, w.w21, w.w21, w.w20),
                   four(w.w21, w.w20, w.w21, w.w20), four(w.w21, w.w20, w.w20, w.w20),
                   four(w.w20, w.w20, w.w20, w.w20), four(w.w20, w.w20, w.w20, w.w19),
                   four(w.w20, w.w19, w.w20, w.w19)};
      break;
    case 2:
      set.tones = {four(w.w21, w.w21, w.w21, w.w21), four(w.w21, w.w20, w.w21, w.w20),
                   four(w.w20, w.w20, w.w20, w.w20), four(w.w19, w.w20, w.w19, w.w20),
                   four(w.w19, w.w19, w.w19, w.w19), four(w.w19, w.w18, w.w19, w.w18),
                   four(w.w18, w.w18, w.w18, w.w18)};
      break;
    default:
      set.tones = {four(w.w22, w.w22, w.w22, w.w22), four(w.w21, w.w21, w.w21, w.w21),
                   four(w.w20, w.w20, w.w20, w.w20), four(w.w19, w.w19, w.w19, w.w19),
                   four(w.w18, w.w18, w.w18, w.w18), four(w.w17, w.w17, w.w17, w.w17),
                   four(w.w16, w.w16, w.w16, w.w16)};
      break;
  }
  return set;
}

}  // namespace hell
