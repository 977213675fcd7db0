// The first 257 coefficients D[0..256] of the polyphase synthesis window of MPEG audio; the rest
// follow from its symmetry (D[512 - i] = -D[i], but D[512 - i] = D[i] at multiples of 64).
#pragma once

constexpr int kMpegWindowHalf = 257;
extern const double kMpegSynthesisWindowHalf[kMpegWindowHalf];
