// The sampling core of probe groups: the grid counts a box gets from a probe density or custom
// counts, the volume texture that holds a grid (4 x X by Y by Z texels of four floats: per grid
// point the packed first-order harmonics of red, green and blue in blocks of X texels, the fourth
// block unused), and the sampling of the scene's probes at every grid point in jobs of 64 points.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "foundation/math/spherical_harmonics.h"
#include "render/pipeline/loop/environment_record.h"

class Texture3D;

constexpr int32_t kProbeVolumeMaxCount = 32;
constexpr int32_t kProbeVolumeTextureFormat = 6;  // four 32-bit floats
constexpr int32_t kProbeVolumeJobPoints = 64;
constexpr float kProbeGroupMinDensity = 0.01f;
constexpr float kProbeGroupMaxDensity = 1.0f;

// A custom count clamped to 1..32.
int32_t ClampProbeGroupCustomCount(int64_t count);
// The count along an axis of size at density: n = size x density rounded, then the nearest power of
// two (the larger on a tie), 1 to 32.
int32_t ProbeGroupAutomaticCount(float size, float density);

// One channel's first-order coefficients: (c3, c1, c2, c0 - c6) where the device takes format 6,
// else (c0 - c6, c3, c1, c2).
void PackSphericalHarmonicsL1(const SphericalHarmonicsL2& sh, int32_t channel, bool format6Supported, float out[4]);

// Sizes texture for the grid (no mipmaps); false (reported by the texture) when it refuses.
bool InitProbeVolumeTexture(Texture3D& texture, const int32_t counts[3]);
// The texture's texel buffer as floats when it holds exactly the grid's texels, else null.
float* ProbeVolumeTexels(Texture3D& texture, const int32_t counts[3]);

struct ProbeVolumeGrid {
  int32_t counts[3];
  Float3 min;            // of the sampling box
  Float3 size;           // of the sampling box
  const Matrix44* toWorld;  // null: the points are in world space already
};

// Every grid point's interpolated probe lighting written to texels (4 x counts[0] x counts[1] x
// counts[2] x 4 floats), starting the walk from hint. False without memory for the jobs (reported).
bool SampleProbeVolume(const EnvironmentRecord& environment, const ProbeVolumeGrid& grid, int32_t hint,
                       bool format6Supported, float* texels);
