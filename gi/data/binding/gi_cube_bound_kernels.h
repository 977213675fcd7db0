// The runtime's two cube-map kernels for bound inputs, installed as one table by the code that
// implements them: the plain one for QXSC slots whose second 16-bit word is 0, the blocked one for
// the others. Until a table is installed both report (severity 16) that no kernel is there and
// answer false, so a cube map solved through them keeps its faces.
#pragma once
#include <cstdint>

#include "gi/data/gi_solve_contexts.h"

// (QXSC blob, the solve's context, the working array after the bound inputs, the bound inputs in key
// order, result out) -> whether the faces were written.
using CubeMapBoundKernel = bool (*)(const void* blob, const CubeMapSolveContext& context, void* working,
                                    const uint8_t* const* boundInputs, int32_t* resultOut);

struct CubeMapBoundKernels {
  CubeMapBoundKernel solve;
  CubeMapBoundKernel solveBlocked;
};

// The installed table, or the absent one.
const CubeMapBoundKernels& GiGetCubeMapBoundKernels();
// Installs a copy (null entries keep their absent defaults); null restores the absent table. Called
// while no solve runs.
void GiInstallCubeMapBoundKernels(const CubeMapBoundKernels* kernels);
