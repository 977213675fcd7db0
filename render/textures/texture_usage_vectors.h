// The four-float vector that goes with every texture bound for sampling, derived from the texture's
// usage mode: how a shader decodes its samples (range-scaled modes 1 and 7, double-range modes 2 and
// 5, alpha-weighted mode 4; every other mode samples as stored). The second form also folds in an
// intensity the caller supplies. w is always 0. Pure functions of their arguments.
#pragma once

#include <cstdint>

#include "foundation/math/vector_math.h"

// linearFlag: the texture's colour-space flag when the project works in linear colour space, else 0.
Float4 ComputeUsageModeVector(int32_t usageMode, int32_t linearFlag);
Float4 ComputeUsageModeVectorWithValue(int32_t usageMode, int32_t linearFlag, int32_t colorSpaceSetting, float value);
// The vector of a binding without a texture.
inline Float4 ComputeUnboundUsageModeVector() { return ComputeUsageModeVector(0, 0); }
