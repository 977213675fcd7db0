/*
 * Runs the solves of lightmap and cube-map systems and gathers the input change per lightmap
 * cluster. An entry checks its arguments, sets the floating-point state, opens a profiling zone
 * and calls the kernel that the payload slot's second word selects; inputs are bound in place
 * before the kernel reads them. AccumulateLightmapChange adds to the accumulators that a lightmap
 * solve takes as its block changes, so it has to run before the solve that should use them. The
 * caller's input list doubles as working memory, so concurrent calls must not share one.
 */
#include "gi/data/solve/gi_system_solve_entries.h"

#include "gi/data/binding/gi_cube_bound_kernels.h"
#include "gi/data/binding/gi_input_buffers.h"
#include "gi/data/binding/gi_input_keys.h"
#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_data_validation.h"
#include "gi/data/gi_texel_buffer_access.h"
#include "gi/data/probes/gi_probe_evaluation.h"
#include "gi/data/probes/gi_probe_set_payload.h"
#include "gi/data/solve/gi_input_match_report.h"
#include "gi/data/solve/gi_system_solve_kernels.h"
#include "gi/runtime/kernels/probe_solve_entries.h"
#include "gi/runtime/platform/gi_float_control.h"
#include "gi/runtime/platform/gi_platform.h"
#include "gi/runtime/platform/gi_report.h"

namespace {

constexpr GiProfilingBlock kSolveZone = {{'G', 'I', ' ', 's', 'y', 's', 't', 'e', 'm', ' ', 's', 'o', 'l', 'v', 'e'}};

// Ends the zone in the destructor, so early returns close it too; copying is deleted because a
// copy would end it a second time.
class ProfileZone {
 public:
  explicit ProfileZone(uint32_t site) { GiProfileBeginZone(kGiProfileSystemSolve, &kSolveZone, &kSolveZone, site); }
  ~ProfileZone() { GiCallProfilingEnd(kGiProfileSystemSolve); }
  ProfileZone(const ProfileZone&) = delete;
  ProfileZone& operator=(const ProfileZone&) = delete;
};

uint64_t Up16(uint64_t value) { return (value + 15) & ~uint64_t{15}; }

const GiDataSlot& PayloadSlot(const GiSgObject& system) { return system.slots[0]; }
const void* Payload(const GiSgObject& system) {
  // A slot of another kind yields null, so its blob is not read with the wrong layout.
  return PayloadSlot(system).kind == kGiDataKindSg ? PayloadSlot(system).blob : nullptr;
}
const void* Payload(const GiScObject& system) {
  return system.slots[0].kind == kGiDataKindSc ? system.slots[0].blob : nullptr;
}
uint32_t KeyCount(const void* payload, uint16_t kind) {
  const int32_t count = GiBlobKeyTable(payload, kind).count;
  // Clamped before the cast, since a negative count would become a huge unsigned one.
  return count > 0 ? static_cast<uint32_t>(count) : 0;
}

// The byte at header offset 40 of a lightmap system says whether it carries directional data.
bool HasDirectionalData(const GiSgObject& system) {
  return reinterpret_cast<const uint8_t*>(&system)[offsetof(GiSgObject, unconverted)] != 0;
}

bool IsPackedFormat(uint32_t format) { return format == 0 || format == 2 || format == 4 || format == 5 || format == 6; }

}  // namespace

uint8_t* SystemSolveScratch(const uint8_t** inputs, uint32_t m) {
  // With 8-byte pointers, 5 inputs take 40 bytes and the memory starts at byte 48. The rounding
  // applies to the offset, so the result is 16-byte aligned only if the list itself is.
  return reinterpret_cast<uint8_t*>(inputs) + Up16(uint64_t{m} * sizeof(void*));
}

bool ValidateLightmapSolve(const LightmapSolveContext* context, const uint8_t** inputs, const char* operationName) {
  const char* operation = operationName != nullptr ? operationName : kGiDefaultOperationName;
  if (context == nullptr || inputs == nullptr || context->changeAccumulators == nullptr ||
      context->system == nullptr || context->outputs[0] == nullptr) {
    GiReport(kGiSeverityError, "%s: the context, the inputs, the change accumulators, the system or output 0 is null",
             operation);
    return false;
  }
  const uint32_t format = context->outputFormat;
  const bool directional = context->outputs[1] != nullptr;
  if (!IsPackedFormat(format)) {
    GiReport(kGiSeverityError, "%s: output format %u is not a packed texel format", operation, format);
    return false;
  }
  if ((format == 2 || directional) && context->redFirst != 0 && context->redFirst != 1) {
    GiReport(kGiSeverityError, "%s: channel order %d, expected 0 or 1", operation, context->redFirst);
    return false;
  }
  // The same list is passed twice, as the one to read and the one to fill, so the caller's entries
  // may have changed afterwards.
  const int32_t result = MatchClusterInputBuffers(
      Payload(*context->system), reinterpret_cast<const uint8_t*>(context->fallbackInput), inputs, inputs);
  return GiInputMatchPassed(result, operation, "system");
}

int32_t SolveLightmapSystem(const LightmapSolveContext* context, const uint8_t** inputs, int32_t* elapsedOut,
                            int32_t* statistics) {
  constexpr const char* kOperation = "SolveLightmapSystem";
  // Taken before validation, so the elapsed time includes the checks and the binding.
  const uint64_t start = GiTimerTicks();
  if (!ValidateLightmapSolve(context, inputs, kOperation)) return 0;
  // This and the zone are scoped objects: they are undone on each return below, the zone first.
  GiFloatControlScope floatControl;
  ProfileZone zone(kGiProfileLightmapSolveSite);
  const void* payload = Payload(*context->system);
  void* scratch = SystemSolveScratch(inputs, KeyCount(payload, kGiDataKindSg));
  const bool blocked = PayloadSlot(*context->system).word2 != 0;
  const SystemSolveKernels& kernels = GiGetSystemSolveKernels();
  LightmapSolveKernel kernel;
  // Output 1 alone decides between the plain and the directional kernels.
  if (context->outputs[1] != nullptr) {
    // ValidateLightmapSolve does not look at this, so it has to be tested before a directional
    // kernel is chosen.
    if (!HasDirectionalData(*context->system)) {
      GiReport(kGiSeverityError, "%s: directional outputs for a system without directional data", kOperation);
      return 0;
    }
    kernel = blocked ? kernels.solveLightmapDirectionalBlocked : kernels.solveLightmapDirectional;
  } else {
    kernel = blocked ? kernels.solveLightmapPlainBlocked : kernels.solveLightmapPlain;
  }
  const bool result = kernel(*context, payload, inputs, scratch, statistics);
  // Written even when the kernel answers false; the early returns above leave it untouched.
  if (elapsedOut != nullptr) *elapsedOut = GiElapsedMicroseconds(start);
  return result ? 1 : 0;
}

bool AccumulateLightmapChange(const LightmapSolveContext* context, const uint8_t** inputs, int32_t* elapsedOut,
                              int32_t* statistics) {
  constexpr const char* kOperation = "AccumulateLightmapChange";
  const uint64_t start = GiTimerTicks();
  // Cleared before the checks, so a failed call leaves 0 here, unlike in SolveLightmapSystem.
  if (elapsedOut != nullptr) *elapsedOut = 0;
  if (statistics != nullptr) *statistics = 0;
  if (!ValidateLightmapSolve(context, inputs, kOperation)) return false;
  GiFloatControlScope floatControl;
  ProfileZone zone(kGiProfileLightmapChangeSite);
  const auto* payload = static_cast<const uint8_t*>(Payload(*context->system));
  const uint32_t m = KeyCount(payload, kGiDataKindSg);
  // The working memory holds one float per input, so the list needs 4 * m bytes behind the
  // pointers: 48 + 20 for m = 5.
  auto* change = reinterpret_cast<float*>(SystemSolveScratch(inputs, m));
  for (uint32_t i = 0; i < m; ++i) {
    const uint8_t* buffer = inputs[i];
    // The null test comes first because the flag is read from the buffer. A missing or flagged
    // input contributes no change; any other one gives its status alpha.
    change[i] = buffer == nullptr || GiTexelBuffer::NoChangeFlag(buffer) != 0 ? 0.0f : GiBufferStatusAlpha(buffer);
  }
  const uint32_t n = GiBlobU32(payload + 8);
  for (uint32_t j = 0; j < n; ++j) {
    // Cluster data: C 16-bit values (2-aligned), C 32-bit values (4-aligned), D 16-bit values, then
    // the D change weights.
    const uint64_t descriptor = 32 + 32 * uint64_t{j};
    const uint64_t c = GiBlobU16(payload + descriptor + 8);
    const uint32_t d = GiBlobU16(payload + descriptor + 12);
    // The offset counts from the cluster's own descriptor, not from the start of the payload.
    const uint64_t data = descriptor + GiBlobU32(payload + descriptor + 16);
    // Start of the 32-bit values: data = 99 and C = 3 give 100 + 6 = 106, rounded up to 108. The
    // weights then follow 4 * 3 bytes of these and the D 16-bit values, at 124 for D = 2.
    const uint64_t words = ((((data + 1) & ~uint64_t{1}) + 2 * c) + 3) & ~uint64_t{3};
    const uint8_t* weights = payload + words + 4 * c + 2 * uint64_t{d};
    // Weight i belongs to input i, and there are just m changes, so surplus weights are ignored.
    const uint32_t count = d < m ? d : m;
    float lanes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t i = 0;
    // Sums in four lanes and leaves the rest to the loop below: a count of 6 puts inputs 0 to 3 in
    // the lanes and adds 4 and 5 singly. Another grouping could change the last bits of the float
    // result.
    for (; i + 4 <= count; i += 4) {
      for (uint32_t k = 0; k < 4; ++k) lanes[k] += GiBlobU16(weights + 2 * (i + k)) * change[i + k];
    }
    float sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    for (; i < count; ++i) sum += GiBlobU16(weights + 2 * i) * change[i];
    // Adds to the old value, so changes pile up over several calls until the caller resets them.
    // The array needs one element per cluster.
    context->changeAccumulators[j] += kSampleWeightScale * sum;
  }
  if (elapsedOut != nullptr) *elapsedOut = GiElapsedMicroseconds(start);
  return true;
}

// Reads the context and its system without null tests; SolveCubeMapSystem makes these before it
// calls. Float state and profiling zone are also left to the caller.
bool DispatchCubeMapSolve(const CubeMapSolveContext* context, const uint8_t** inputs, int32_t* statistics) {
  constexpr const char* kOperation = "DispatchCubeMapSolve";
  const void* payload = Payload(*context->system);
  if (payload == nullptr) {
    GiReport(kGiSeverityError, "%s: the cube-map system has no cube payload", kOperation);
    return false;
  }
  const int32_t result =
      MatchClusterInputBuffers(payload, reinterpret_cast<const uint8_t*>(context->fallbackInput), inputs, inputs);
  if (result == kGiInputKeyMismatch) {
    GiReport(kGiSeverityError, "%s: an input buffer carries another key than the cube map names", kOperation);
    return false;
  }
  if (result == kGiInputCubeOutputSize) {
    GiReport(kGiSeverityError, "%s: the cube output input has the wrong texel count", kOperation);
    return false;
  }
  const SystemSolveKernels& kernels = GiGetSystemSolveKernels();
  // A nonzero word takes the blocked kernel, by the same rule as for lightmaps.
  const CubeMapSolveKernel kernel = context->system->slots[0].word2 != 0 ? kernels.solveCubeMapBlocked
                                                                          : kernels.solveCubeMap;
  return kernel(payload, *context, SystemSolveScratch(inputs, KeyCount(payload, kGiDataKindSc)), inputs, statistics);
}

bool SolveCubeMapSystem(const CubeMapSolveContext* context, const uint8_t** inputs, int32_t* elapsedOut,
                        int32_t* statistics) {
  constexpr const char* kOperation = "SolveCubeMapSystem";
  const uint64_t start = GiTimerTicks();
  if (context == nullptr || inputs == nullptr || context->system == nullptr) {
    GiReport(kGiSeverityError, "%s: the context, the inputs or the system is null", kOperation);
    return false;
  }
  // All six faces are required; the report names the first one that is null.
  for (int face = 0; face < 6; ++face) {
    if (context->faces[face] == nullptr) {
      GiReport(kGiSeverityError, "%s: face output %d is null", kOperation, face);
      return false;
    }
  }
  if (!IsPackedFormat(context->outputFormat)) {
    GiReport(kGiSeverityError, "%s: output format %u is not a packed texel format", kOperation, context->outputFormat);
    return false;
  }
  GiFloatControlScope floatControl;
  ProfileZone zone(kGiProfileCubeMapSolveSite);
  bool result;
  // An alternative input selects the path over bound candidates, which replaces
  // DispatchCubeMapSolve with its payload and matching checks.
  if (context->alternativeInput != nullptr) {
    result = BindAndRunScKernel(context, inputs, statistics);
  } else {
    result = DispatchCubeMapSolve(context, inputs, statistics);
  }
  // Both paths end here, so the time is written for a failed solve too, but not after a failed
  // argument check.
  if (elapsedOut != nullptr) *elapsedOut = GiElapsedMicroseconds(start);
  return result;
}
