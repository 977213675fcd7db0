#include "gi/data/solve/gi_system_solve_kernels.h"

#include "gi/runtime/platform/gi_report.h"

namespace {

bool AbsentLightmapKernel(const LightmapSolveContext&, const void*, const uint8_t* const*, void*, int32_t*) {
  GiReport(kGiSeverityError, "SolveLightmapSystem: no lightmap solve kernel is installed");
  return false;
}
bool AbsentCubeMapKernel(const void*, const CubeMapSolveContext&, void*, const uint8_t* const*, int32_t*) {
  GiReport(kGiSeverityError, "SolveCubeMapSystem: no cube-map solve kernel is installed");
  return false;
}

// The initializers go by position: four lightmap entries, then two cube-map ones, as the struct
// declares them.
constexpr SystemSolveKernels kAbsent = {AbsentLightmapKernel, AbsentLightmapKernel, AbsentLightmapKernel,
                                        AbsentLightmapKernel, AbsentCubeMapKernel,  AbsentCubeMapKernel};
SystemSolveKernels installed = kAbsent;

template <typename T>
void Keep(T* target, T value) {
  if (value != nullptr) *target = value;
}

}  // namespace

// The reference is to the live table, so a later install shows through it.
const SystemSolveKernels& GiGetSystemSolveKernels() { return installed; }

void GiInstallSystemSolveKernels(const SystemSolveKernels* kernels) {
  installed = kAbsent;
  if (kernels == nullptr) return;
  Keep(&installed.solveLightmapPlain, kernels->solveLightmapPlain);
  Keep(&installed.solveLightmapPlainBlocked, kernels->solveLightmapPlainBlocked);
  Keep(&installed.solveLightmapDirectional, kernels->solveLightmapDirectional);
  Keep(&installed.solveLightmapDirectionalBlocked, kernels->solveLightmapDirectionalBlocked);
  Keep(&installed.solveCubeMap, kernels->solveCubeMap);
  Keep(&installed.solveCubeMapBlocked, kernels->solveCubeMapBlocked);
}
