/*
 * Adapts the runtime's lightmap and cube gather kernels to the signatures that the solve entries
 * call. A context is translated into the kernel's own target or job record, then a RunLightmap or
 * RunCube instantiation calls the kernel and passes on its texel count. The two byte-count
 * functions tell a caller how large the input list must be, with the pointers first and the
 * kernel's scratch behind them. Both tables are static constants, so the returned references stay
 * valid.
 */
#include "gi/data/solve/gi_runtime_solve_kernels.h"

#include "gi/data/binding/gi_input_keys.h"
#include "gi/data/gi_blob_fields.h"
#include "gi/runtime/kernels/byte_weight_solve.h"
#include "gi/runtime/kernels/compact_solve.h"
#include "gi/runtime/kernels/cube_gather.h"

namespace {

using LightmapKernel = bool (*)(const GiSolveTarget&, const uint8_t*, const uint8_t* const*, float*, int32_t*);
using CubeKernel = bool (*)(const uint8_t*, const CubeGatherJob&, float*, const uint8_t* const*, int32_t*);

GiSolveTarget LightmapTarget(const LightmapSolveContext& context, const uint8_t* payload) {
  const int32_t width = int32_t{GiBlobU16(payload + 16)};
  GiSolveTarget target;
  target.format = static_cast<int32_t>(context.outputFormat);
  target.rgbaOrder = context.redFirst;
  target.scale = context.kernelScale;
  // A zero word means tightly packed rows: width 256 with words 0 and 512 gives pitch 256 for the
  // main output and 512 for the directional ones.
  target.pitch = context.kernelWords[0] != 0 ? static_cast<int32_t>(context.kernelWords[0]) : width;
  target.directionalPitch = context.kernelWords[1] != 0 ? static_cast<int32_t>(context.kernelWords[1]) : width;
  target.skipThreshold = context.updateThreshold;
  target.skipBias = context.changeEpsilon;
  target.mainOutput = context.outputs[0];
  // Shifted by one, since output 0 is the main one; unset outputs are passed on as null.
  for (int o = 0; o < 3; ++o) target.directionalOutput[o] = static_cast<uint32_t*>(context.outputs[o + 1]);
  target.blockChange = context.changeAccumulators;
  return target;
}

template <LightmapKernel kKernel>
bool RunLightmap(const LightmapSolveContext& context, const void* payload, const uint8_t* const* inputs,
                 void* scratch, int32_t* statistics) {
  const auto* blob = static_cast<const uint8_t*>(payload);
  // Counts into a local, so the kernel has a valid target when the caller wants no statistics, and
  // 0 is reported if it writes none.
  int32_t texels = 0;
  const bool result = kKernel(LightmapTarget(context, blob), blob, inputs, static_cast<float*>(scratch), &texels);
  if (statistics != nullptr) *statistics = texels;
  return result;
}

CubeGatherJob CubeJob(const CubeMapSolveContext& context, const uint8_t* const* inputs) {
  CubeGatherJob job;
  job.system = context.system;
  job.sources = inputs;
  job.alternativeSources = static_cast<const uint8_t* const*>(context.alternativeInput);
  job.format = static_cast<int32_t>(context.outputFormat);
  job.rgbaOrder = context.redFirst;
  job.scale = context.outputScale;
  for (int f = 0; f < 6; ++f) job.faces[f] = context.faces[f];
  // Tests this one bit, so other flags have no influence on the levels.
  job.buildLevels = (context.flags & kGiCubeSolveBuildLevels) != 0 ? 1 : 0;
  return job;
}

// The usual path and the path over bound candidates each have their own copy of the kernels.
template <CubeKernel kKernel>
bool RunCube(const void* payload, const CubeMapSolveContext& context, void* scratch, const uint8_t* const* inputs,
             int32_t* statistics) {
  int32_t texels = 0;
  const bool result = kKernel(static_cast<const uint8_t*>(payload), CubeJob(context, inputs),
                              static_cast<float*>(scratch), inputs, &texels);
  if (statistics != nullptr) *statistics = texels;
  return result;
}

// The inputs' part: m pointers on the usual path, m rounded up to 4 entries on the bound one.
uint64_t ListBytes(const uint8_t* payload) {
  const int32_t m = GiBlobKeyTable(payload, kGiDataKindSg).count;
  // The larger rounding serves both paths: m = 5 gives 8 entries or 64 bytes, while the usual path
  // needs 48. A count of 0 or less takes no space.
  return m > 0 ? 8 * ((uint64_t(m) + 3) & ~uint64_t{3}) : 0;
}

}  // namespace

uint64_t LightmapSolveInputListBytes(const GiSgObject* system, int directionalOutputs) {
  if (system == nullptr || system->slots[0].kind != kGiDataKindSg || system->slots[0].blob == nullptr) return 0;
  const auto* payload = static_cast<const uint8_t*>(system->slots[0].blob);
  // Must follow the same slot word as the kernel choice in SolveLightmapSystem, or the scratch is
  // sized for the other kernel. The compact kernels take the number of directional outputs, the
  // byte-weight ones just whether there are any.
  const uint64_t scratch = system->slots[0].word2 != 0 ? CompactSolveScratchBytes(payload, directionalOutputs)
                                                       : ByteWeightSolveScratchBytes(payload, directionalOutputs != 0);
  return ListBytes(payload) + scratch;
}

uint64_t CubeMapSolveInputListBytes(const GiScObject* system, bool buildLevels) {
  if (system == nullptr || system->slots[0].kind != kGiDataKindSc || system->slots[0].blob == nullptr) return 0;
  const auto* payload = static_cast<const uint8_t*>(system->slots[0].blob);
  return ListBytes(payload) + CubeGatherScratchBytes(payload, buildLevels);
}

const SystemSolveKernels& GiRuntimeSystemSolveKernels() {
  // Filled by position: the order must match the member order of SystemSolveKernels, and the
  // compiler cannot notice two swapped entries of the same type.
  static constexpr SystemSolveKernels kKernels = {
      RunLightmap<SolveBlocksByteWeights>,  RunLightmap<SolveOutputsCompact>,
      RunLightmap<SolveBlocksByteWeightsDirectional>, RunLightmap<SolveOutputsCompactDirectional>,
      RunCube<GatherCubeFacesB>,            RunCube<GatherCubeFacesByFormatB>};
  return kKernels;
}

const CubeMapBoundKernels& GiRuntimeCubeMapBoundKernels() {
  static constexpr CubeMapBoundKernels kKernels = {RunCube<GatherCubeFaces>, RunCube<GatherCubeFacesByFormat>};
  return kKernels;
}
