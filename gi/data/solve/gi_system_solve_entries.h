// The solve entries of lightmap systems (a GiSgObject with its QXSG payload) and cube-map systems
// (a GiScObject with its QXSC payload): the argument and data checks, the binding of the inputs,
// the kernel variant (the payload slot's second 16-bit word: 0 the plain kernel, else the blocked
// one), the floating-point state, the profiling zone and the elapsed time; and the change
// accumulation of lightmap clusters that feeds the kernels' skip-if-unchanged test.
//
// Input list: m texel-buffer pointers in key order (bound in place: the context's fallback input
// replaces the entry of the key kGiCubeOutputKey), then the kernels' working memory from the next
// 16-byte boundary.
#pragma once
#include <cstdint>

#include "gi/data/gi_solve_contexts.h"

// The profiling zone's context value and one name value per entry.
constexpr uint32_t kGiProfileSystemSolve = 0x47490300;
constexpr uint32_t kGiProfileLightmapSolveSite = 0x47490301;
constexpr uint32_t kGiProfileLightmapChangeSite = 0x47490302;
constexpr uint32_t kGiProfileCubeMapSolveSite = 0x47490303;

// Where the working memory of a list of m inputs starts.
uint8_t* SystemSolveScratch(const uint8_t** inputs, uint32_t m);

bool ValidateLightmapSolve(const LightmapSolveContext* context, const uint8_t** inputs, const char* operationName);
// The kernel's answer (1 wrote the outputs), or 0 after one report; elapsedOut is then as it was.
int32_t SolveLightmapSystem(const LightmapSolveContext* context, const uint8_t** inputs, int32_t* elapsedOut,
                            int32_t* statistics);
bool AccumulateLightmapChange(const LightmapSolveContext* context, const uint8_t** inputs, int32_t* elapsedOut,
                              int32_t* statistics);
bool SolveCubeMapSystem(const CubeMapSolveContext* context, const uint8_t** inputs, int32_t* elapsedOut,
                        int32_t* statistics);
bool DispatchCubeMapSolve(const CubeMapSolveContext* context, const uint8_t** inputs, int32_t* statistics);
