// Constants of the GI data the runtime and the engine side share: the reserved keys, the status
// thresholds of texel buffers and the defaults of the runtime's small data operations.
#pragma once
#include <cstdint>

#include "gi/runtime/kernels/texel_constants.h"
#include "gi/runtime/memory/gi_hash_key.h"

// Stands for "no object": the key of null list entries and of failed key reads. All bytes 0xFF.
constexpr GiHashKey kGiInvalidKey = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                      0xFF, 0xFF, 0xFF}};
// The key of a caller's own cube output buffer in key tables ("GI cube output").
constexpr GiHashKey kGiCubeOutputKey = {{0x47, 0x49, 0x20, 0x63, 0x75, 0x62, 0x65, 0x20, 0x6F, 0x75, 0x74, 0x70, 0x75,
                                         0x74, 0x00, 0x01}};
// A buffer's status texel below these (in alpha) means it changed too little to recompute from.
constexpr float kGiHalfStatusThreshold = 1.0e-3f;
constexpr float kGiFloatStatusThreshold = 1.0e-4f;

// The update threshold that never skips: a relative change is never below it.
constexpr float kNoThreshold = 0.0f;
// The change test's default epsilon: the status threshold of half-float texel buffers.
constexpr float kChangeEpsilonDefault = kGiHalfStatusThreshold;
// A lightmap source's intensity scale when none is given (formats 2 and 6 hold 0..1).
constexpr float kGiDefaultIntensityScale = 1.0f;
// The light falloff table's thirteen default values, farthest first: the engine's light curve
// 1 / (1 + 25 x) with x = d^2, faded linearly to 0 between x = 0.8 and 1, at d = 12/12, 11/12, ..., 0.
constexpr float kGiFalloffDefaults[13] = {0.0f,       0.03628905f, 0.05446293f, 0.06639004f, 0.08256881f,
                                          0.1051863f, 0.137931f,   0.1872562f,  0.2647059f,  0.3902439f,
                                          0.5901639f, 0.852071f,   1.0f};
// The smallest constant coefficient the non-linear L1 evaluation lights; below it the channel is 0.
constexpr float kMinChannelDc = 1.0e-6f;
// The factor of the linear-to-constant ratio in the evaluation's exponent: the band-1 normalisation
// of the spherical harmonics, the probe kernels' band-1 factor.
constexpr float kPowerFactor = kGiProbeBand1Factor;

// --- Samples and gathers ----------------------------------------------------------------------------
// A sample's position byte b lies b x step of the way across its box; a normal byte b decodes to
// b x scale - 1 (the probe-grid direction) or its opposite 1 - b x scale (the sample block's normal).
constexpr float kGiPositionStep = 1.0f / 255.0f;
constexpr float kGiNormalScale = 2.0f / 255.0f;
// A box's packed word, bytewise: b x scale + bias.
constexpr float kGiPackScale = 1.0f / 255.0f;
constexpr float kGiPackBias = 0.0f;
// Fill and stamp values are limited to 0..upper before they become bytes; bytes are at most the max.
constexpr float kGiUnitUpper = 1.0f;
constexpr float kGiByteMax = 255.0f;
// The pair output's binary16 lanes are limited to this (the largest finite half-float value).
constexpr float kGatherHalfUpper = 65504.0f;
// A committed override colour that moves no lane by more than this needs no update.
constexpr float kColourChangeEpsilon = 1.0e-6f;

// --- Probe weights and evaluation ----------------------------------------------------------------
// A set's probe spacing is (box volume / probe count x A x B) to the power E: with A B = 1 and
// E = 1/3, the mean distance between probes. The scattered mode's spacing has its own exponent.
constexpr float kGiSpacingScaleA = 1.0f;
constexpr float kGiSpacingScaleB = 1.0f;
constexpr float kGiSpacingExponent = 1.0f / 3.0f;
constexpr float kGiScatteredSpacingExponent = 1.0f / 3.0f;
// An octree corner's radius byte b covers b x scale of the cell's unit cube.
constexpr float kGiOctreeRadiusScale = 1.0f / 128.0f;
// The shell search places grid point x at (x - offset) / n across the box: the grid point centres.
constexpr float kGiShellPointOffset = -0.5f;
// Scattered probes: the weighting radius is max(nearest distance, spacing) x factor, and a probe at
// t = d / radius weighs ScatteredFalloff(scale t^2).
constexpr float kGiScatteredRadiusFactor = 2.0f;
constexpr float kGiScatteredFalloffScale = 1.0f;
// (1 - x)^2 on [0, 1], 0 beyond: 1 at the query point, falling to 0 at the radius.
inline float GiScatteredFalloff(float x) { return x < 1.0f ? (1.0f - x) * (1.0f - x) : 0.0f; }
// Sets within factor x the best candidate's score take part; a set of score s weighs
// base^(-sharpness t^2) with t = s / best - 0.5.
constexpr float kGiSetRadiusFactor = 2.0f;
constexpr float kGiSetWeightBase = 2.0f;
constexpr float kGiSetWeightSharpness = 4.0f;
// Weights (and weight totals) at or below this count as none.
constexpr float kGiWeightEpsilon = 1.0e-6f;
// Coefficient bytes: the first byte b0 of a channel gives its scale (b0 x kGiUnitPerByte)^2 x the
// set's byte scale; every further byte b is the signed fraction (b - offset) x factor of that scale.
constexpr float kGiCoefficientByteOffset = 128.0f;
constexpr float kGiCoefficientByteFactor = 1.0f / 127.0f;

// --- Cube maps ----------------------------------------------------------------------------------------
// A sample's 16-bit texture coordinate c lies at c x scale across its texture; less the offset, texel
// x spans [x, x + 1) with its centre at x + 0.5.
constexpr float kSampleCoordinateScale = 1.0f / 65536.0f;
constexpr float kTexelCentreOffset = 0.5f;
// A transparency byte of 255 lets all of the seen-through light in.
constexpr float kTransparencyByteScale = 1.0f / 255.0f;
// Each of the four texels of a half-size texel, and of every smaller level, weighs a quarter.
constexpr float kHalfLevelWeight = 0.25f;
// One step of the 8-bit intensity code's low byte, in steps of its high byte: the two bytes of the
// 16-bit code high x 256 + low.
constexpr float kLowByteWeight = 1.0f / 256.0f;
// The resampling filter: a 3 x 3 tent (corners 1/16, edges 1/8, centre 1/4; the nine add up to 1),
// sampled at texel centres; the resampled texels' alpha.
constexpr float kResampleCornerWeight = 1.0f / 16.0f;
constexpr float kResampleEdgeWeight = 1.0f / 8.0f;
constexpr float kResampleCentreWeight = 1.0f / 4.0f;
constexpr float kTexelCentre = 0.5f;
constexpr float kResampleAlpha = 1.0f;
// A face direction of squared length at most this has no direction: the zero vector.
constexpr float kGiTinyLength = 1.0e-12f;
// --- Solves of probe sets, lightmaps and cube maps ----------------------------------------------
// A 16-bit sample weight to its share: full weight (65535) at full visibility (15, used squared)
// carries 1.
constexpr float kSampleWeightScale = 1.0f / (65535.0f * 225.0f);
// The change test's epsilon is the context's times this.
constexpr float kEpsilonScale = 1.0f;
// Red, green and blue of a colour change or a colour total to one measure (Rec. 709 luminance).
constexpr float kChangeChannelWeights[3] = {0.2126f, 0.7152f, 0.0722f};
// The L1 byte form per colour: lanes times (byte output scale x kL1ByteScale); lane 0 becomes the
// root of the constant term, lanes 1 to 3 the ratios c_j / c0 (at most 2 in size for irradiance,
// so a quarter of them fits -0.5..0.5), moved into 0..1 by the offset and scaled to bytes.
constexpr float kL1ByteScale[4] = {1.0f, 0.25f, 0.25f, 0.25f};
constexpr float kL1ByteOffset[4] = {0.0f, 0.5f, 0.5f, 0.5f};
constexpr float kL1ByteRange[4] = {255.0f, 255.0f, 255.0f, 255.0f};
// The decode of that form: a ratio byte b is (b - centre) x spread of the constant term.
constexpr float kL1ByteCenter = 127.5f;
constexpr float kL1ByteSpread = 4.0f / 255.0f;
// Elapsed times of the timed solve entries: microseconds, rounded; above the maximum -1.
constexpr double kTimeUnitScale = kGiElapsedUnitFactor;
constexpr double kRoundHalf = kGiElapsedRounding;
constexpr double kElapsedMax = kGiElapsedLimit;
// The L2 output's band factors (the real spherical-harmonic normalisations): band 1, the band-2
// terms xy, yz and xz, the zonal term 3z^2 - 1 and the term x^2 - y^2.
constexpr float kShBand1Norm = kPowerFactor;
constexpr float kShBand2Norm = kGiProbeBand2FactorA;
constexpr float kShBand20Norm = kGiProbeBand2FactorB;
constexpr float kShBand22Norm = kGiProbeBand2FactorC;
// The lightmap readback of format 2 weighs its low intensity byte by kLowByteWeight too.
// Below this squared length a point's normal counts as none (the constant term only).
constexpr float kMinNormalLengthSq = 1.0e-12f;
// Means of the cube texel chain: four texels into one, six faces into the summary.
constexpr float kQuarter = 0.25f;
constexpr float kSixth = 1.0f / 6.0f;
