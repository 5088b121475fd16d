// Dot products of float taps in vector lanes, for the filters of the line's
// sound. Four floats make a lane vector: a dot product runs in four chains
// of additions, lane c adding the products of taps c, c + 4, c + 8 ... in
// turn; a tail of fewer than four goes to lane 0; the chains are totalled as
// (0 + 1) + (2 + 3). The float sums are fixed by that order alone (no
// reassociation), whatever the vector width of the machine, so the
// reference model can repeat them bit for bit.
#ifndef HELL_SERIAL_FLOAT_LANES_H_
#define HELL_SERIAL_FLOAT_LANES_H_

#include <cstddef>

namespace hell::lanes {

using Lanes = float __attribute__((vector_size(16)));

inline Lanes load(const float* p) {
  Lanes v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

inline float chains_total(Lanes s) { return (s[0] + s[1]) + (s[2] + s[3]); }

// The dot products of a[k] and b[k], n long, for the 4 pairs at once.
inline void dot4(const float* const* a, const float* const* b, std::size_t n, float* out) {
  Lanes s0 = {}, s1 = {}, s2 = {}, s3 = {};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    s0 += load(a[0] + i) * load(b[0] + i);
    s1 += load(a[1] + i) * load(b[1] + i);
    s2 += load(a[2] + i) * load(b[2] + i);
    s3 += load(a[3] + i) * load(b[3] + i);
  }
  for (; i < n; ++i) {
    s0[0] += a[0][i] * b[0][i];
    s1[0] += a[1][i] * b[1][i];
    s2[0] += a[2][i] * b[2][i];
    s3[0] += a[3][i] * b[3][i];
  }
  out[0] = chains_total(s0);
  out[1] = chains_total(s1);
  out[2] = chains_total(s2);
  out[3] = chains_total(s3);
}

// The dot products of `taps` with the 8 windows at once (n a multiple of
// 4): eight independent vectors of chains keep the adders busy where one
// would wait on each of its additions in turn.
inline void dot8(const float* taps, const float* const* w, std::size_t n, float* out) {
  // Named, not an array, so that all eight stay in registers.
  Lanes s0 = {}, s1 = {}, s2 = {}, s3 = {}, s4 = {}, s5 = {}, s6 = {}, s7 = {};
  for (std::size_t i = 0; i < n; i += 4) {
    const Lanes t = load(taps + i);
    s0 += t * load(w[0] + i);
    s1 += t * load(w[1] + i);
    s2 += t * load(w[2] + i);
    s3 += t * load(w[3] + i);
    s4 += t * load(w[4] + i);
    s5 += t * load(w[5] + i);
    s6 += t * load(w[6] + i);
    s7 += t * load(w[7] + i);
  }
  const Lanes sums[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
  for (int k = 0; k < 8; ++k) out[k] = chains_total(sums[k]);
}

}  // namespace hell::lanes

#endif  // HELL_SERIAL_FLOAT_LANES_H_
