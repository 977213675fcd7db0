/*
 * Holds one global kernel table whose pointers are never null, so a caller can call through them
 * unchecked. It starts with defaults that write nothing; an install restores these first, then
 * lays the given non-null entries over them.
 */
#include "gi/data/gi_cube_sampling_kernels.h"

#include "gi/runtime/platform/gi_report.h"

namespace {

bool AbsentValidate(const CubeMapUpdateRequest*, const char* argumentName) {
  GiReport(kGiSeverityError, "%s: no cube-map sampling kernels are installed",
           argumentName != nullptr ? argumentName : "cube-map update");
  return false;
}
void AbsentMipChain(const CubeMapUpdateRequest&, float*) {}
void AbsentFromProbes(const CubeMapUpdateRequest&, const void*, float*, int32_t) {}
void AbsentFromImage(const CubeMapUpdateRequest&, const GiImageDesc&, float*, int32_t) {}

CubeSamplingKernels Absent() {
  CubeSamplingKernels k{};
  k.validateRequest = &AbsentValidate;
  k.buildMipChain = &AbsentMipChain;
  for (CubeSamplingKernelSet& set : k.sets) {
    set.fromProbes = &AbsentFromProbes;
    // The five image kernels share one signature, so one default serves them all.
    set.fromHalf4 = set.fromPackedFloat = set.fromSharedExponent = &AbsentFromImage;
    set.fromIntensityChroma = set.fromMultiplier = &AbsentFromImage;
  }
  return k;
}

CubeSamplingKernels gKernels = Absent();

template <typename F>
void Keep(F& target, F given) {
  if (given != nullptr) target = given;
}

}  // namespace

// The reference stays valid across installs and shows the new entries, because the table is
// overwritten in place.
const CubeSamplingKernels& GiGetCubeSamplingKernels() { return gKernels; }

void GiInstallCubeSamplingKernels(const CubeSamplingKernels* kernels) {
  // Resetting first drops the earlier table's kernels: an entry null in the new table returns to
  // its default instead of keeping the old kernel.
  gKernels = Absent();
  if (kernels == nullptr) return;
  Keep(gKernels.validateRequest, kernels->validateRequest);
  Keep(gKernels.buildMipChain, kernels->buildMipChain);
  for (int d = 0; d < kGiCubeSamplingDrivers; ++d) {
    CubeSamplingKernelSet& set = gKernels.sets[d];
    const CubeSamplingKernelSet& given = kernels->sets[d];
    Keep(set.fromProbes, given.fromProbes);
    Keep(set.fromHalf4, given.fromHalf4);
    Keep(set.fromPackedFloat, given.fromPackedFloat);
    Keep(set.fromSharedExponent, given.fromSharedExponent);
    Keep(set.fromIntensityChroma, given.fromIntensityChroma);
    Keep(set.fromMultiplier, given.fromMultiplier);
  }
}
