/*
 * Fills a volume texture with probe lighting sampled on a regular grid. The grid counts size the
 * texture, ProbeVolumeTexels checks that the texture still fits them and exposes its floats, and
 * SampleProbeVolume fills these through parallel jobs. The jobs share one description of the work
 * and write separate texels, so they need no locking. The caller is held until the last job has
 * finished.
 */
#include "render/lighting/probes/probe_volume.h"

#include <cmath>
#include <cstring>

#include "foundation/containers/dynamic_array.h"
#include "foundation/jobs/job_scheduling.h"
#include "foundation/reporting/report.h"
#include "render/textures/texture3d.h"

int32_t ClampProbeGroupCustomCount(int64_t count) {
  if (count < 1) return 1;
  return count > kProbeVolumeMaxCount ? kProbeVolumeMaxCount : static_cast<int32_t>(count);
}

// Size 10 at density 0.5 gives n = 5, which is nearer to 4 than to 8, so the count is 4; n = 6 is
// a tie and gives 8.
int32_t ProbeGroupAutomaticCount(float size, float density) {
  float d = density < kProbeGroupMinDensity ? kProbeGroupMinDensity : density;
  if (d > 1.0f) d = kProbeGroupMaxDensity;
  const double scaled = static_cast<double>(size) * d + 0.5;
  // NaN, a product not above zero, or one of 1e9 and more becomes 0 and so a count of 1. This also
  // keeps the cast within range.
  const int64_t n = scaled > 0.0 && scaled < 1e9 ? static_cast<int64_t>(scaled) : 0;
  if (n <= 1) return 1;
  int64_t lower = 1;
  while (lower * 2 <= n) lower *= 2;
  const int64_t upper = lower * 2;
  const int64_t count = (n - lower < upper - n) ? lower : upper;
  return count > kProbeVolumeMaxCount ? kProbeVolumeMaxCount : static_cast<int32_t>(count);
}

// Both layouts hold the same four values and differ in where the constant term sits, so the reader
// must know which was used. With c0 = 1 and c6 = 0.25, the 0.75 goes last or first.
void PackSphericalHarmonicsL1(const SphericalHarmonicsL2& sh, int32_t channel, bool format6Supported, float out[4]) {
  const float* c = sh.coefficients + channel * SphericalHarmonicsL2::kCoefficients;
  if (format6Supported) {
    out[0] = c[3], out[1] = c[1], out[2] = c[2], out[3] = c[0] - c[6];
  } else {
    out[0] = c[0] - c[6], out[1] = c[3], out[2] = c[1], out[3] = c[2];
  }
}

bool InitProbeVolumeTexture(Texture3D& texture, const int32_t counts[3]) {
  return texture.Init(4 * counts[0], counts[1], counts[2], kProbeVolumeTextureFormat, false);
}

// The pointer leads into the texture's own buffer. A null result can be passed on to
// SampleProbeVolume, which then returns false.
float* ProbeVolumeTexels(Texture3D& texture, const int32_t counts[3]) {
  if (texture.pixelData.data == nullptr || texture.format != kProbeVolumeTextureFormat ||
      texture.width != 4 * counts[0] || texture.height != counts[1] || texture.depth != counts[2]) {
    return nullptr;
  }
  return reinterpret_cast<float*>(texture.pixelData.data);
}

namespace {

struct VolumeJobs {
  const EnvironmentRecord* environment;
  const ProbeVolumeGrid* grid;
  int32_t hint;
  bool format6;
  float* texels;
  int32_t pointCount;
};

// Points first to first + 64 in z, y, x order; each point's walk starts from the previous point's
// cell.
void SampleVolumePoints(void* userData, uint32_t job) {
  const VolumeJobs& work = *static_cast<const VolumeJobs*>(userData);
  const ProbeVolumeGrid& grid = *work.grid;
  const int32_t first = static_cast<int32_t>(job) * kProbeVolumeJobPoints;
  const int32_t last = first + kProbeVolumeJobPoints < work.pointCount ? first + kProbeVolumeJobPoints : work.pointCount;
  // A local copy, so jobs do not disturb each other and every job starts from the caller's hint.
  int32_t hint = work.hint;
  const int32_t nx = grid.counts[0], ny = grid.counts[1];
  for (int32_t point = first; point < last; ++point) {
    // With counts 4, 3, 2, point 17 has x = 1 and row = 4, hence y = 1 and z = 1.
    const int32_t x = point % nx, row = point / nx;  // row = z * ny + y
    const int32_t y = row % ny, z = row / ny;
    // The half step puts points at the centres of the grid's boxes: a size of 8 with 4 points
    // gives offsets 1, 3, 5 and 7.
    Float3 p{grid.min.x + (x + 0.5f) * grid.size.x / nx, grid.min.y + (y + 0.5f) * grid.size.y / ny,
             grid.min.z + (z + 0.5f) * grid.size.z / grid.counts[2]};
    if (grid.toWorld != nullptr) p = grid.toWorld->MultiplyPoint3(p);
    ProbeSample sample;
    SampleProbeInterpolation(work.environment, p, hint, &sample);
    hint = sample.tetrahedron;
    SphericalHarmonicsL2 sh;
    SampleAmbientSh(work.environment, &sample, &sh);
    for (int32_t b = 0; b < 3; ++b) {
      // With nx = 4, row 4, x = 1 and b = 2, this is 64 + 8 + 1 = texel 73, whose floats start at
      // 292.
      const int64_t texel = static_cast<int64_t>(row) * 4 * nx + static_cast<int64_t>(b) * nx + x;
      PackSphericalHarmonicsL1(sh, b, work.format6, work.texels + texel * 4);
    }
  }
}

}  // namespace

bool SampleProbeVolume(const EnvironmentRecord& environment, const ProbeVolumeGrid& grid, int32_t hint,
                       bool format6Supported, float* texels) {
  if (texels == nullptr) return false;
  VolumeJobs work{&environment, &grid, hint, format6Supported, texels,
                  grid.counts[0] * grid.counts[1] * grid.counts[2]};
  // Rounds up, so 100 points make two jobs, the second with 36 points.
  const int32_t jobs = (work.pointCount + kProbeVolumeJobPoints - 1) / kProbeVolumeJobPoints;
  JobHandle done{};
  ScheduleParallelJob(&done, &SampleVolumePoints, &work, jobs, nullptr, 0);
  // The jobs hold a pointer to work on this stack frame, so the function must not return before
  // they are done.
  WaitForJob(&done);
  return true;
}
