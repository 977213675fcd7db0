// The filter bank steps in 256-bit vectors, for processors with AVX (the caller checks at
// run time). Their values equal the 128-bit forms' lane for lane: the same operations in the same
// order, no fused multiply-add.
#pragma once

#include <cstdint>

namespace MpegSynthesisAvx {
// The DCT of eight rows of 32 sub-band values at once, row r's into out[r] (32 values).
void TransformEight(const float (*cosines)[16], const float* const rows[8], float* const out[8]);
// sum[j] over the eight ring blocks from p on: d0[j] * even[j] + d1[j] * odd[j], block by block.
void WindowSums(const float* ring, int32_t p, const float* window, float* sum);
// The long block IMDCT's 20 column sums: sum[i] adds in[k] * cosines[k][i] for k = 0..17 in order.
void ImdctSums(const float* in, const float (*cosines)[20], float* sum);
}  // namespace MpegSynthesisAvx
