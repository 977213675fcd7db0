// The runtime's lightmap and cube-map kernels behind the solve entries' two kernel tables: what the
// GI module installs at its start (and removes at its stop). QXSG and QXSC payloads are transfer
// blobs of the kernels' layout (header, 32-byte block descriptors from 32, the key table after
// them), so the payload is handed on as the transfer data and the bound inputs as the input list.
//
// Lightmaps: the slot's second word 0 selects the byte-weight kernels (one byte per weight), any
// other value the compact-weight kernels (4-bit weights, used squared); a directional output 1
// selects the directional entry (outputs 1 to 3 are the red, green and blue outputs when 2 and 3
// are set, else 1 is the luminance one). The context's kernel scale multiplies every colour, its
// first kernel word is the main output's row pitch in texels and its second the directional
// outputs' (0: the payload's width), the update threshold and change epsilon are the kernels' skip
// threshold and bias, the change accumulators their block changes; the statistics word receives
// the computed texel count.
//
// Cube maps: the slot's second word 0 selects the generic gather, any other value the per-format
// one; the output scale multiplies every colour, bit 0 of the context's flags builds the reduced
// levels behind each face, the statistics word receives the texel count.
#pragma once

#include "gi/data/binding/gi_cube_bound_kernels.h"
#include "gi/data/solve/gi_system_solve_kernels.h"

// The context flag that builds each face's reduced levels.
constexpr uint32_t kGiCubeSolveBuildLevels = 1;

// Bytes of the input list with the kernels' working memory for a solve of this system (its m
// inputs, from the next 16-byte boundary, or from m rounded up to a multiple of 4 entries on the
// bound path, then the kernel's scratch): lightmaps with 0, 1 or 3 directional outputs, cube maps
// with or without levels. 0 without the payload.
uint64_t LightmapSolveInputListBytes(const GiSgObject* system, int directionalOutputs);
// Entry point for callers of the cube-map system solve, which game does not run: game sizes only lightmap
// input lists.
uint64_t CubeMapSolveInputListBytes(const GiScObject* system, bool buildLevels);

const SystemSolveKernels& GiRuntimeSystemSolveKernels();
const CubeMapBoundKernels& GiRuntimeCubeMapBoundKernels();
