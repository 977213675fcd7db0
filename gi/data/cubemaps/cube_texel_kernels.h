// The cube-map texel kernels: for one item of a cube map's sample data, every sample's light (read
// from the item's input texture, or from its probe grid when it has no texture) plus the extra
// light, times the albedo, plus the emission, blended with what transparent samples see through,
// packed into its cube face and added into the half-size level. One kernel per driver k (0 to 15:
// k = 8 (not half-size level) + 4 (not albedo) + 2 (not emission) + (not transparency)) and per
// input, so that no kernel tests a switch or a format per sample. They check nothing: the request
// validation runs first.
#pragma once
#include <cstdint>

#include "gi/data/gi_cube_sampling_kernels.h"

// Input texture formats 0 (four halves), 4 (R11G11B10F) and 5 (RGB9E5).
template <int kDriver, uint32_t kFormat>
void ComputeCubeTexelsFromTexture(const CubeMapUpdateRequest& request, const GiImageDesc& image, float* half,
                                  int32_t item);
// Input texture formats 2 (intensity and chroma) and 6 (colour and multiplier), decoded inline with
// the image's channel order (only 1 means red first) and scale.
template <int kDriver, uint32_t kFormat>
void ComputeCubeTexelsFromRgba8Texture(const CubeMapUpdateRequest& request, const GiImageDesc& image, float* half,
                                       int32_t item);
// An item with a probe grid (a GiProbeGrid) in place of a texture.
template <int kDriver>
void ComputeCubeTexelsFromProbes(const CubeMapUpdateRequest& request, const void* probeGrid, float* half,
                                 int32_t item);

// The table of all of them, with the request validation and the mip chain (cube_map_validation.h,
// cube_mip_chain.h), for the cube-map update's drivers.
const CubeSamplingKernels& GiCubeMapKernels();
// Installs that table as the cube-map update's (GiInstallCubeSamplingKernels).
void GiInstallCubeMapKernels();
