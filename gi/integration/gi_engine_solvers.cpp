#include "gi/integration/gi_engine_solvers.h"

#include <cstring>

#include "gi/data/binding/gi_input_keys.h"
#include "gi/data/gi_solve_contexts.h"
#include "gi/data/probes/gi_probe_set_update.h"
#include "gi/data/solve/gi_runtime_solve_kernels.h"
#include "gi/data/solve/gi_system_solve_entries.h"
#include "gi/data/gi_data_constants.h"
#include "gi/integration/gi_engine_lighting.h"
#include "gi/integration/gi_published_inputs.h"
#include "gi/runtime/kernels/probe_kernels.h"
#include "gi/runtime/lights/gi_direct_light_pass.h"

void GiEngineSolveData::SetTransferBlob(const uint8_t* transferBlob, int32_t byteSize) {
  system = GiSgObject{};
  if (transferBlob == nullptr || byteSize <= 0) return;
  uint16_t size[2] = {0, 0};
  std::memcpy(size, transferBlob + 16, sizeof size);
  system.width = size[0];
  system.height = size[1];
  system.slots[0].blob = const_cast<uint8_t*>(transferBlob);
  system.slots[0].byteSize = byteSize;
  system.slots[0].kind = kGiDataKindSg;
  system.slots[0].word2 = 1;  // 4-bit weights: the compact-weight kernels
}

void GiEngineSystemInput::SetTarget(const GiSgObject& system, const GiSolveTarget& newTarget) {
  target = newTarget;
  const uint64_t bytes = LightmapSolveInputListBytes(&system, 0);
  descriptor.needsSolve = bytes != 0 && target.mainOutput != nullptr ? 1 : 0;
  descriptor.scratchBytes = bytes < uint64_t(INT32_MAX) ? static_cast<int32_t>(bytes) : 0;
  if (bytes >= uint64_t(INT32_MAX)) descriptor.needsSolve = 0;
  descriptor.kind = 0;
  changed = 1;
}

namespace {

// The entry's input list starts the worker's block: the posted buffers in the payload's key order
// (the word output, then the pair output), bound there by key; its working memory follows.
bool SolveInput(const GiSystemSolveRecord& record, void* scratch, int32_t* elapsed, int32_t* texels) {
  *elapsed = 0;
  *texels = 0;
  const auto* data = static_cast<const GiEngineSolveData*>(record.sharedData);
  const auto* target = static_cast<const GiSolveTarget*>(record.outputs[0]);
  if (data == nullptr || target == nullptr || target->mainOutput == nullptr || data->TransferBlob() == nullptr ||
      data->inputs[0] == nullptr || data->inputs[1] == nullptr || scratch == nullptr ||
      GiSlotInputKeyCount(data->system.slots[0]) != 2)
    return false;
  LightmapSolveContext context;
  InitLightmapSolveContext(&context);
  context.system = &data->system;
  context.outputFormat = static_cast<uint32_t>(target->format);
  context.redFirst = target->rgbaOrder;
  context.kernelScale = target->scale;
  context.kernelWords[0] = static_cast<uint32_t>(target->pitch);
  context.kernelWords[1] = static_cast<uint32_t>(target->directionalPitch);
  context.updateThreshold = target->skipThreshold;
  context.changeEpsilon = target->skipBias;
  context.outputs[0] = target->mainOutput;
  context.changeAccumulators = target->blockChange;
  auto** list = static_cast<const uint8_t**>(scratch);
  list[0] = data->inputs[0];
  list[1] = data->inputs[1];
  if (data->directLight != nullptr && data->litPair != nullptr) {
    GiComposeLitPair(data->inputs[0], data->inputs[1], data->directLight, data->litPair);
    // Taken: the direct light counts as unchanged until the light pass writes it again.
    data->directLight[kGiInputBufferNoChangeWord] = 1;
    list[1] = data->litPair;
    ++data->litSolves;
    if (data->lighting != nullptr) data->lighting->UpdateGroupLight();
  }
  return SolveLightmapSystem(&context, list, elapsed, texels) == 1;
}

// The engine re-posts its gather outputs whenever they change, which marks the input changed and
// requests a full solve: between posts the gather inputs never go stale. Before the first post there
// is nothing a solve could use, so the system is not worked (and its output not flagged) each cycle.
// The direct light goes stale when the light pass wrote it since the last solve took it.
bool InputsCurrent(const GiSystemSolveRecord& record) {
  const auto* data = static_cast<const GiEngineSolveData*>(record.sharedData);
  return data == nullptr || data->directLight == nullptr || data->inputs[0] == nullptr || data->inputs[1] == nullptr ||
         data->directLight[kGiInputBufferNoChangeWord] != 0;
}

// Probe sets of the second section: the probe-set update over the sources the executor resolved,
// into the volume's one output (the float one when it has both), with the volume's change state. A
// volume without accumulators solves every group on each full step, and its continuation steps have
// nothing to add to. *result is the entry's elapsed microseconds.
ProbeSetUpdateContext VolumeContext(const GiVolumeSolveRecord& record) {
  ProbeSetUpdateContext context;
  InitProbeSetUpdateContext(&context);
  context.probeSet = record.data;
  context.fallbackInput = reinterpret_cast<const GiTexelBuffer*>(record.fallback);
  context.floatOutput = record.volume->floatOutput;
  context.byteOutput = record.volume->floatOutput == nullptr ? record.volume->byteOutput : nullptr;
  context.coefficientCount = record.volume->coefficients;
  context.byteOutputScale = record.scale;
  context.changeAccumulators = record.volume->changeAccumulators;
  context.updateThreshold = record.volume->updateThreshold;
  context.changeEpsilon = record.volume->changeEpsilon;
  return context;
}

// A volume's sources are current while each present one's status texel says it did not change
// (a buffer without the two trailing texels cannot say so and counts as current). The override
// is an auxiliary object, not a texel buffer: it carries no status to read.
bool SourcesCurrent(const uint8_t* const* sources, int32_t count, const void*) {
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* buffer = sources[i];
    if (buffer == nullptr || BytesPerTexel(GiTexelBuffer::Format(buffer)) == 0 ||
        GiTexelBuffer::ByteSize(buffer) < int32_t{kGiTexelBufferHeaderBytes} ||
        GiTexelBuffer::StoredTexelCount(buffer) < 2)
      continue;
    if (!GiTexelBuffer::IsStatusBelowThreshold(buffer)) return false;
  }
  return true;
}

// A volume's sources, each a buffer an active system last took under the source's key; the
// wildcard key is the environment cube of the committed sky (none committed: that input contributes
// no light). Any other key no active system carries leaves the volume unsolved until one does.
// A second-section volume names its sources by its payload's keys in order. A first-section one by
// the identifiers of its probe blob (checked to lie inside the blob when it loaded); the null
// identifier there stands for the fallback input, which is the environment cube too.
bool ResolveVolumeSources(const GiShObject* data, bool secondSection, const uint32_t* activeIds, int32_t count,
                          const uint8_t** sources, int32_t sourceCapacity, const uint8_t** fallback) {
  *fallback = nullptr;
  if (data == nullptr) return false;
  const uint8_t* blob = secondSection ? nullptr : GiProbeBlob(*data);
  if (!secondSection && (blob == nullptr || data->slots[0].byteSize < int32_t{kGiProbeRecordBytes})) return false;
  const GiProbeBlobLayout layout = blob != nullptr ? LayProbeBlob(blob) : GiProbeBlobLayout{};
  if (blob != nullptr && layout.end > uint64_t(data->slots[0].byteSize)) return false;
  const int32_t keys = secondSection ? GiSlotInputKeyCount(data->slots[1]) : static_cast<int32_t>(layout.sourceCount);
  if (keys < 0 || keys > sourceCapacity) return false;
  for (int32_t i = 0; i < keys; ++i) {
    GiHashKey key;
    if (secondSection) {
      key = GiSlotInputKey(data->slots[1], i);
    } else {
      std::memcpy(key.bytes, blob + layout.identifiers + 16ull * uint64_t(i), 16);
      if (key.IsZero()) {
        sources[i] = nullptr;
        *fallback = GiFindEnvironmentInput();
        continue;
      }
    }
    if (key == kGiCubeOutputKey) {
      // The volume's update matches the wildcard key against its fallback input.
      sources[i] = GiFindEnvironmentInput();
      *fallback = sources[i];
      continue;
    }
    sources[i] = GiFindPublishedInput(key, activeIds, count);
    if (sources[i] == nullptr) return false;
  }
  return true;
}

bool SolveVolumeFull(const GiVolumeSolveRecord& record, void*, int32_t* result) {
  *result = 0;
  if (record.volume == nullptr) return false;
  const ProbeSetUpdateContext context = VolumeContext(record);
  int32_t probes = 0;
  return UpdateProbeSet(&context, record.sources, result, &probes);
}

bool SolveVolumeContinue(const GiVolumeSolveRecord& record, void*, int32_t* result) {
  *result = 0;
  if (record.volume == nullptr) return false;
  const ProbeSetUpdateContext context = VolumeContext(record);
  if (context.changeAccumulators == nullptr) return true;
  int32_t statistics = 0;
  return AccumulateProbeSetChange(&context, record.sources, result, &statistics);
}

GiSolverServices MakeServices() {
  GiSolverServices services{};
  services.resolveVolumeSources = ResolveVolumeSources;
  services.areSourcesCurrent = SourcesCurrent;
  services.solveVolumeFull = SolveVolumeFull;
  services.solveVolumeContinue = SolveVolumeContinue;
  services.solveSystemInputFull = SolveInput;
  services.solveSystemInputIncremental = SolveInput;
  services.areInputsCurrent = InputsCurrent;
  return services;
}

}  // namespace

const GiSolverServices& GiEngineSolverServices() {
  static const GiSolverServices services = MakeServices();
  return services;
}
