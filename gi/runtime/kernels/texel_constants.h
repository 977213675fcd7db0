// The constants of the GI texel encodings, shared by the encoders and the reader, which must undo
// exactly what the encoders do, and those of the direct-light records and kernels. Colours are
// linear; IntensityChroma and Rgbm8 hold values in 0..1.
#pragma once

#include <cstdint>

// Added before truncation to round to nearest (R11G11B10Float, Rgb9E5).
constexpr float kGiRoundBias = 0.5f;
// One byte's full scale, and its unit.
constexpr float kGiByteScale = 255.0f;
constexpr float kGiUnitPerByte = 1.0f / 255.0f;

// IntensityChroma: below this sum the chroma is unknown and both ratios take the default (a grey);
// ratios are r / sum and b / sum in units of 1/255; the 16-bit code is the sum in units of 1/65535.
constexpr float kChromaMinSum = 1.0e-5f;
constexpr float kChromaRatioFull = 255.0f;
constexpr float kChromaDefaultRatio = 85.0f;
constexpr float kChromaCodeScale = 65535.0f;
constexpr float kChromaIntensityScale = 1.0f / 65535.0f;

// Rgb9E5: the largest value the format holds (511/512 x 2^16).
constexpr float kSharedExpMax = 65408.0f;

// Rgbm8: the multiplier is the peak rounded up to a multiple of 1/255; colour bytes are
// channel / multiplier x 255. The floor keeps the multiplier of black at 1/255. The reader's scale
// undoes both byte scales: channel = colour byte x multiplier byte / 255^2.
constexpr float kMultiplierFloor = 1.0e-6f;
constexpr float kMultiplierScale = 1.0f / (255.0f * 255.0f);
// Offset of the branch-free ceiling: ceil(m) = -(round(offset - 2m) >> 1).
constexpr float kGiCeilingOffset = -0.5f;

// Half4, on the float's magnitude bits x: x + addend - rebias rounds the 13 dropped mantissa bits
// half up and moves the exponent bias from 127 to 15. Below the subnormal limit (2^-14) the
// magnitude x 2^24 is rounded to nearest even; from the overflow limit (65520, where rounding
// passes 65504) on the result is infinity.
constexpr int32_t kHalfRoundingAddend = 0x1000;
constexpr int32_t kHalfExponentRebias = 0x38000000;
constexpr int32_t kHalfSubnormalLimit = 0x38800000 + kHalfRoundingAddend - kHalfExponentRebias;
constexpr int32_t kHalfOverflowLimit = 0x477FF000 + kHalfRoundingAddend - kHalfExponentRebias;
constexpr int32_t kHalfOverflowPattern = 0x7C000000;
constexpr float kHalfSubnormalScale = 16777216.0f;  // 2^24

// Probe coefficients: a coefficient byte b stands for (b - offset) x its 16-bit scale x the factor.
constexpr float kGiProbeDefaultScale = 1.0f;
constexpr float kGiProbeCoefficientOffset = 128.0f;
constexpr float kGiProbeCoefficientFactor = 1.0f / 32768.0f;
// Second-order results: band 1 (coefficients 1-3) and the three band-2 groups (4, 5, 7; 6; 8).
constexpr float kGiProbeBand1Factor = 0.488603f;
constexpr float kGiProbeBand2FactorA = 1.092548f;
constexpr float kGiProbeBand2FactorB = 0.315392f;
constexpr float kGiProbeBand2FactorC = 0.546274f;
// The first-order byte form per channel: lanes scaled by K0, lane 0 the root of c0 (clamped to U),
// lanes 1-3 the ratios c_j / c0 moved by A into 0..1, then bytes of 0..255 rounded to nearest.
constexpr float kGiProbeByteK0[4] = {1.0f, 0.5f, 0.5f, 0.5f};
constexpr float kGiProbeByteClamp = 1.0f;
constexpr float kGiProbeByteOffset[4] = {0.0f, 0.5f, 0.5f, 0.5f};
constexpr float kGiProbeByteUpper = 1.0f;
constexpr float kGiProbeByteScale = 255.0f;
constexpr float kGiProbeByteRounding = 0.5f;

// The runtime's timed entries: elapsed times in microseconds, rounded to nearest; a time that does
// not fit a positive 32-bit value is given as -1.
constexpr double kGiElapsedUnitFactor = 1.0e6;
constexpr double kGiElapsedRounding = 0.5;
constexpr double kGiElapsedLimit = 2147483647.0;

// --- Direct light ----------------------------------------------------------------------------------
// Distance attenuation: x = max(epsilon, distance - range start) x scale (scale = K / (end - start));
// the table index t = clamp(K2 / (x^2 + K1), 0, K3) runs from K3 next to the light down towards 0 at
// the range end, so the curve's last value is the light's near value and its first the far one.
constexpr float kGiFalloffScaleK = 1.0f;
constexpr float kGiFalloffK1 = 0.0625f;
constexpr float kGiFalloffK2 = 0.9375f;
constexpr float kGiFalloffK3 = 15.0f;
constexpr float kGiFalloffEpsilon = 1.0e-6f;
constexpr int kGiFalloffEntries = 18;
// Cone tables: cosines from the outer cone to 1 in 32 steps (C1 = 1, C2 = 1/32, C3 the smallest step).
constexpr float kGiConeC1 = 1.0f;
constexpr float kGiConeC2 = 1.0f / 32.0f;
constexpr float kGiConeC3 = 1.0e-4f;
constexpr int kGiAngularEntries = 33;
constexpr float kGiAngularTableMax = 32.0f;
// Newton-Raphson for 1/sqrt(x) from the estimate y: y x (1.5 - 0.5 x y^2).
constexpr float kGiRsqrtHalf = 0.5f;
constexpr float kGiRsqrtThreeHalves = 1.5f;
// The averaging kernels' weight of each of the four samples.
constexpr float kGiAverageWeight = 0.25f;
// 8-bit shadow values to 0..1.
constexpr float kGiShadowByteScale = 1.0f / 255.0f;
// Rectangle edges are width and height times this from the centre; the edge sum is divided by 2 pi,
// which makes it the form factor.
constexpr float kGiRectangleHalfExtent = 0.5f;
constexpr double kGiRectangleDivisor = 6.283185307179586;
// The frustum light's near plane as a share of its range.
constexpr float kGiFrustumNearShare = 1.0e-3f;

// --- Two-times upsampling to 8-bit colour ---------------------------------------------------------
// Each output texel lies a quarter texel from its input texel's centre towards one corner, so the
// bilinear weights are 9/16 for the texel, 3/16 for each edge neighbour on that side and 1/16 for the
// diagonal one; K is the byte scale of the packed channels.
constexpr float kGiUpsampleKc = 9.0f / 16.0f;
constexpr float kGiUpsampleKe = 3.0f / 16.0f;
constexpr float kGiUpsampleKd = 1.0f / 16.0f;
constexpr float kGiUpsampleK = 255.0f;
// Below this squared length a vector normalises to zero.
constexpr float kGiNormalizeEpsilon = 1.0e-12f;

// --- Directional outputs of the compact solve ------------------------------------------------------
// A quad not computed in this call (the upsampler writes only quads marked 0).
constexpr uint8_t kGiQuadKeep = 0xFF;
// Read-back of a quad's bytes to 0..1.
constexpr float kGiDirectionalByteUnit = 1.0f / 255.0f;
// Luminance of the gathered inputs (Rec. 709 weights).
constexpr float kGiDirectionalLumaWeights[3] = {0.2126f, 0.7152f, 0.0722f};
// Normal bytes to -1..1: byte x scale - one.
constexpr float kGiDirectionalNormalScale = 2.0f / 255.0f;
constexpr float kGiDirectionalOne = 1.0f;
constexpr float kGiDirectionalHalf = 0.5f;
// The least weight a direction sum is divided by (an unlit quad).
constexpr float kGiDirectionalMinWeight = 1.0e-6f;
// Moves a unit direction's components from -1..1 into 0..1.
constexpr float kGiDirectionalQuadScale[3] = {0.5f, 0.5f, 0.5f};
