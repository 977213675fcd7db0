// The runtime's lightmap and cube-map solve kernels, installed as one table by the code that
// implements them. The kernels read the bound inputs (the first m entries of the input list, bound
// in place by the solve entries) and the working memory after them. Until a table is installed each
// entry reports (severity 16) that no kernel is there and answers false, so a system solved
// through them keeps its outputs.
#pragma once
#include <cstdint>

#include "gi/data/gi_solve_contexts.h"

// (context, QXSG blob, bound inputs, working memory, statistics word) -> whether outputs were written.
using LightmapSolveKernel = bool (*)(const LightmapSolveContext& context, const void* payload,
                                     const uint8_t* const* inputs, void* scratch, int32_t* statistics);
// (QXSC blob, context, working memory, bound inputs, statistics word) -> whether the faces were written.
using CubeMapSolveKernel = bool (*)(const void* payload, const CubeMapSolveContext& context, void* scratch,
                                    const uint8_t* const* inputs, int32_t* statistics);

struct SystemSolveKernels {
  LightmapSolveKernel solveLightmapPlain;
  LightmapSolveKernel solveLightmapPlainBlocked;
  LightmapSolveKernel solveLightmapDirectional;
  LightmapSolveKernel solveLightmapDirectionalBlocked;
  CubeMapSolveKernel solveCubeMap;
  CubeMapSolveKernel solveCubeMapBlocked;
};

const SystemSolveKernels& GiGetSystemSolveKernels();
// Installs a copy (null entries keep their absent defaults); null restores the absent table. Called
// while no solve runs.
void GiInstallSystemSolveKernels(const SystemSolveKernels* kernels);
