// The cube-face sampling pass: every item (row unit) of a cube map's sample data is sampled from its
// input texture, or from its alternative input when it has none, by the installed kernels
// (gi/data/gi_cube_sampling_kernels.h). A driver per combination of the optional inputs (albedo,
// emission, a per-item transparency source) picks the kernel for the texture's format, so that no
// kernel tests them per texel.
#pragma once
#include <cstdint>

#include "gi/data/gi_cube_map_request.h"

// The reciprocal's numerator of the 8-bit forms' scale: the kernels multiply by 1 / scale.
constexpr float kGiCubeImageScaleNumerator = 1.0f;

// Checks the request (false, with the check's report, elapsedOut untouched); otherwise samples every
// item, then builds the smaller levels when asked and the face size is above 1 (scratch: the first
// (faceSize / 2)^2 x 96 bytes are cleared and used as the half-size level's accumulators), stores
// the time taken in microseconds (-1 above the limit) and answers true.
bool RunCubeSamplingPass(const CubeMapUpdateRequest* request, float* scratch, int32_t* elapsedOut);
// The same on a given clock (ticks at the platform timer's frequency).
bool RunCubeSamplingPassOnClock(const CubeMapUpdateRequest* request, float* scratch, int32_t* elapsedOut,
                                uint64_t (*clock)());

// The dispatchers: drivers 1 to 8 (adding into the accumulators), then the mip chain; or drivers 9
// to 16. Items 0 .. count - 1 in order.
void SampleUnitsWithReduction(const CubeMapUpdateRequest& request, float* scratch);
void SampleUnits(const CubeMapUpdateRequest& request);

// The driver (1 to 16) an item takes: albedo, emission and the item's transparency source present
// or not, with or without the reduction.
int CubeSamplingDriver(const CubeMapUpdateRequest& request, int32_t item, bool reduction);
