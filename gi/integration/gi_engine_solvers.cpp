#include "gi/integration/gi_engine_solvers.h"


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

GiSolverServices MakeServices() {
  GiSolverServices services{};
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
