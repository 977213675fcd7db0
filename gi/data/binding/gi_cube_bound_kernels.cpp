/*
 * Holds one table of two kernels whose entries can be called at any time, since an unset one
 * reports an error and answers false.
 */
#include "gi/data/binding/gi_cube_bound_kernels.h"

#include "gi/runtime/platform/gi_report.h"

namespace {

bool AbsentKernel(const void*, const CubeMapSolveContext&, void*, const uint8_t* const*, int32_t*) {
  GiReport(kGiSeverityError, "cube-map solve: no kernel for bound inputs is installed");
  return false;
}

constexpr CubeMapBoundKernels kAbsent = {&AbsentKernel, &AbsentKernel};
CubeMapBoundKernels gKernels = kAbsent;

}  // namespace

const CubeMapBoundKernels& GiGetCubeMapBoundKernels() { return gKernels; }

void GiInstallCubeMapBoundKernels(const CubeMapBoundKernels* kernels) {
  // Starting from the absent table keeps a partly filled table from mixing with entries installed
  // earlier.
  gKernels = kAbsent;
  if (kernels == nullptr) return;
  if (kernels->solve != nullptr) gKernels.solve = kernels->solve;
  if (kernels->solveBlocked != nullptr) gKernels.solveBlocked = kernels->solveBlocked;
}
