// The ambient light of the sky: the sky material drawn into the six faces of a small cube around
// the origin, each face read back and projected onto the nine second-order spherical harmonics per
// colour channel, every texel weighted by the solid angle it covers. Main thread (it draws).
#pragma once

#include <cstdint>

#include "foundation/math/spherical_harmonics.h"
#include "foundation/math/vector_math.h"

class Material;
struct ImageView;

// The face size of the scene's capture.
constexpr int32_t kSkyAmbientFaceSize = 64;
// The sky-material pass drawn into face i when the material has exactly six passes.
extern const int32_t kSkyPassOrder[6];

// Clears sh; false without a material (sh stays clear), else ComputeAmbientFromSky's answer.
bool ComputeSkyAmbient(Material* skyMaterial, SphericalHarmonicsL2& sh);
// Adds the projected sky to sh; usedFloatTarget (when given) tells whether the capture was in
// floating point. False, sh unchanged, when the device cannot render or no target is available.
bool ComputeAmbientFromSky(Material& skyMaterial, int32_t faceSize, SphericalHarmonicsL2& sh, bool* usedFloatTarget);
// One face image of n x n texels (n >= 2) added to sh: float texels (format 6) or bytes (format 5)
// scaled by scale, colours in components 1 to 3, linearised from sRGB when asked.
void ProjectCubeFaceToSphericalHarmonics(const ImageView& image, const Float3& uAxis, const Float3& vAxis,
                                         const Float3& centre, float scale, bool linearize, SphericalHarmonicsL2& sh);
void ProjectCubeFaceToSphericalHarmonics8(const ImageView& image, const Float3& uAxis, const Float3& vAxis,
                                          const Float3& centre, float scale, bool linearize, SphericalHarmonicsL2& sh);
