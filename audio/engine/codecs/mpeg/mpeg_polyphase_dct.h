// The 32-point DCT-II of the polyphase synthesis by halving, one independent transform in each lane
// of the vector type V (each lane does the operations of a transform of floats, so every width
// gives the same values). cosines[i] holds 1 / (2 cos(pi (2k + 1) / (64 >> i))) of the size 32 >> i.
#pragma once

namespace mpeg_dct {

template <int N, class V>
inline void Dct(const float (*cosines)[16], const V* in, V* out) {
  if constexpr (N == 1) {
    out[0] = in[0];
  } else {
    constexpr int kHalf = N / 2;
    constexpr int kTable = N == 32 ? 0 : N == 16 ? 1 : N == 8 ? 2 : N == 4 ? 3 : 4;
    V a[kHalf];
    V b[kHalf];
    const float* c = cosines[kTable];
    for (int n = 0; n < kHalf; ++n) {
      a[n] = in[n] + in[N - 1 - n];
      b[n] = (in[n] - in[N - 1 - n]) * c[n];
    }
    V ea[kHalf];
    V eb[kHalf];
    Dct<kHalf>(cosines, a, ea);
    Dct<kHalf>(cosines, b, eb);
    for (int k = 0; k < kHalf; ++k) {
      out[2 * k] = ea[k];
      out[2 * k + 1] = k + 1 < kHalf ? eb[k] + eb[k + 1] : eb[k];
    }
  }
}

}  // namespace mpeg_dct
