// The cube-map sampling kernels, installed as one table by the code that implements them: the
// request check, the mip-chain builder and sixteen kernel sets, one per driver of the sampling pass.
// Until a table is installed the check refuses every request (one severity-16 report), the builder
// does nothing and every kernel leaves the faces alone.
#pragma once
#include <cstdint>

#include "gi/data/gi_cube_map_request.h"

// One driver's kernels: the one for an item without a texture, and one per texture format. half is
// the half-size level's accumulators (null for the drivers without the reduction).
struct CubeSamplingKernelSet {
  void (*fromProbes)(const CubeMapUpdateRequest& request, const void* probeInput, float* half, int32_t item);
  void (*fromHalf4)(const CubeMapUpdateRequest& request, const GiImageDesc& image, float* half, int32_t item);
  void (*fromPackedFloat)(const CubeMapUpdateRequest& request, const GiImageDesc& image, float* half, int32_t item);
  void (*fromSharedExponent)(const CubeMapUpdateRequest& request, const GiImageDesc& image, float* half, int32_t item);
  void (*fromIntensityChroma)(const CubeMapUpdateRequest& request, const GiImageDesc& image, float* half, int32_t item);
  void (*fromMultiplier)(const CubeMapUpdateRequest& request, const GiImageDesc& image, float* half, int32_t item);
};

constexpr int kGiCubeSamplingDrivers = 16;

struct CubeSamplingKernels {
  bool (*validateRequest)(const CubeMapUpdateRequest* request, const char* argumentName);
  void (*buildMipChain)(const CubeMapUpdateRequest& request, float* half);
  CubeSamplingKernelSet sets[kGiCubeSamplingDrivers];  // drivers 1 to 16
};

// The installed table, or the absent one.
const CubeSamplingKernels& GiGetCubeSamplingKernels();
// Installs a copy (null entries keep their absent defaults); null restores the absent table. Called
// while no pass runs.
void GiInstallCubeSamplingKernels(const CubeSamplingKernels* kernels);
