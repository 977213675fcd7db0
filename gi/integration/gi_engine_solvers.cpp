#include "gi/integration/gi_engine_solvers.h"

#include "gi/data/probes/gi_probe_set_update.h"

void GiEngineSystemInput::SetTarget(const uint8_t* transferBlob, const GiSolveTarget& newTarget) {
  target = newTarget;
  descriptor.needsSolve = transferBlob != nullptr && target.mainOutput != nullptr ? 1 : 0;
  const uint64_t bytes = transferBlob != nullptr ? CompactSolveScratchBytes(transferBlob, 0) : 0;
  descriptor.scratchBytes = bytes < uint64_t(INT32_MAX) ? static_cast<int32_t>(bytes) : 0;
  if (bytes >= uint64_t(INT32_MAX)) descriptor.needsSolve = 0;
  descriptor.kind = 0;
  changed = 1;
}

namespace {

bool SolveInput(const GiSystemSolveRecord& record, void* scratch, int32_t* elapsed, int32_t* texels) {
  *elapsed = 0;
  *texels = 0;
  const auto* data = static_cast<const GiEngineSolveData*>(record.sharedData);
  const auto* target = static_cast<const GiSolveTarget*>(record.outputs[0]);
  if (data == nullptr || target == nullptr || target->mainOutput == nullptr || data->transferBlob == nullptr ||
      data->inputs[0] == nullptr || data->inputs[1] == nullptr)
    return false;
  return SolveOutputsCompact(*target, data->transferBlob, data->inputs, static_cast<float*>(scratch), texels);
}

// The engine re-posts its gather outputs whenever they change, which marks the input changed and
// requests a full solve: between posts a system's inputs never go stale. Before the first post there
// is nothing a solve could use, so the system is not worked (and its output not flagged) each cycle.
bool InputsCurrent(const GiSystemSolveRecord&) { return true; }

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
