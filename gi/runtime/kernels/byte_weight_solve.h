// The byte-weight output solve: as the compact-weight solve (compact_solve.h), for transfer blobs
// that keep one whole byte per weight (weightShift 0), used as its value 0..255 (not squared). One
// plain four-lane path; every texel goes through the scalar encoder PackTexelValue.
#pragma once
#include <cstdint>

#include "gi/runtime/kernels/compact_solve.h"

// The 16-bit input scale times the weight bytes' full scale, to a fraction; each byte's share when a
// skipped quad's four texels are averaged.
constexpr float kGiByteSolveInputScaleFactor = 1.0f / (4096.0f * 255.0f);
constexpr float kGiByteSolveByteAverage = 0.25f;

// scratch holds the gather area (one four-float vector per input of the largest block). Returns true.
bool SolveBlocksByteWeights(const GiSolveTarget& target, const uint8_t* transferData, const uint8_t* const* inputList,
                            float* scratch, int32_t* computedTexelCount);
// With directional outputs (directionalOutput[0] set; red, green and blue when [1] and [2] are both
// set, otherwise the luminance one): scratch holds the quad marks, always three quad planes, then the
// gather area (ByteWeightSolveScratchBytes). Returns true.
bool SolveBlocksByteWeightsDirectional(const GiSolveTarget& target, const uint8_t* transferData,
                                       const uint8_t* const* inputList, float* scratch, int32_t* computedTexelCount);
uint64_t ByteWeightSolveScratchBytes(const uint8_t* transferData, bool directional);
