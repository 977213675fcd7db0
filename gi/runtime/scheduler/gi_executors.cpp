#include "gi/runtime/scheduler/gi_executors.h"

#include "gi/runtime/memory/gi_memory.h"

namespace {

bool RefuseSolve(const GiSystemSolveRecord&, void*, int32_t*, int32_t*) { return false; }
bool NotCurrent(const GiSystemSolveRecord&) { return false; }

constexpr GiSolverServices kRefusingSolvers = {RefuseSolve, RefuseSolve, NotCurrent};
GiSolverServices installedSolvers = kRefusingSolvers;

}  // namespace

const GiSolverServices& GiGetSolverServices() { return installedSolvers; }

void GiInstallSolverServices(const GiSolverServices* services) {
  installedSolvers = kRefusingSolvers;
  if (services == nullptr) return;
  if (services->solveSystemInputFull != nullptr) installedSolvers.solveSystemInputFull = services->solveSystemInputFull;
  if (services->solveSystemInputIncremental != nullptr)
    installedSolvers.solveSystemInputIncremental = services->solveSystemInputIncremental;
  if (services->areInputsCurrent != nullptr) installedSolvers.areInputsCurrent = services->areInputsCurrent;
}

void* GrowWorkerScratch(GiUpdateScheduler::ScratchRecord* scratch, uint32_t bytes) {
  if (scratch->block != nullptr && scratch->capacity >= bytes) return scratch->block;
  GiFree(scratch->block, __FILE__, 70, "GrowWorkerScratch");
  scratch->block = nullptr;
  scratch->capacity = 0;
  // At least one byte, so that a request of 0 still gives a block to hand to the solver.
  void* block = GiAllocate(bytes != 0 ? bytes : 1, 16, __FILE__, 71, "GrowWorkerScratch");
  if (block == nullptr) return nullptr;  // capacity stays 0: the next request tries again
  scratch->block = block;
  scratch->capacity = bytes;
  return block;
}

void SolveSystemInputs(GiUpdateScheduler& scheduler, GiSystem* system, int32_t workerIndex) {
  const int32_t length = system->cycleLength > 0 ? system->cycleLength : 1;
  if (system->inputCount <= 0) {
    system->cycleCounter = (system->cycleCounter + 1) % length;
    return;
  }
  if (!system->IsReadyAgainst(scheduler.activeSystemIds.begin, static_cast<int32_t>(scheduler.activeSystemIds.Size())))
    return;
  const GiExecutorParameters& p = scheduler.executorParameters;
  const GiSolverServices& solvers = GiGetSolverServices();
  GiUpdateScheduler::ScratchRecord* scratch =
      workerIndex >= 0 && static_cast<size_t>(workerIndex) < scheduler.scratchRecords.Size()
          ? scheduler.scratchRecords.begin[workerIndex]
          : nullptr;
  const float modeScale = p.scaleMode == 2 || p.scaleMode == 6 ? p.scaleParameter : kGiModeScale;
  const float intensity = system->intensity == kGiUnsetIntensity ? p.defaultIntensity : system->intensity;
  const int32_t count = system->inputCount < kGiMaxSystemInputs ? system->inputCount : kGiMaxSystemInputs;
  for (int32_t i = 0; i < count; ++i) {
    GiSystemInput* input = system->inputs[i];
    const GiInputDescriptor* descriptor = input != nullptr ? input->Descriptor() : nullptr;
    if (descriptor == nullptr || descriptor->needsSolve <= 0) continue;
    void* block = scratch != nullptr ? GrowWorkerScratch(scratch, static_cast<uint32_t>(descriptor->scratchBytes))
                                     : nullptr;
    const bool directional = (p.directionalMode == 1 || p.directionalMode == 2) && descriptor->directional != 0;
    GiSystemSolveRecord record;
    record.descriptor = descriptor;
    record.sharedData = system->sharedData;
    if (scheduler.useOverrides != 0) record.override = scheduler.keyedTables[1].Find(system->overrideKey);
    record.scaleMode = p.scaleMode;
    record.solveOption = p.solveOption;
    record.scale = p.baseScale * modeScale;
    record.secondFactor = input->changed != 0 || (system->changeFlags & kGiSystemFullRequested) != 0
                              ? kGiChangedSecondFactor
                              : intensity * kGiIntensityFactor;
    record.outputs[0] = input->GetOutput(0);
    for (int o = 1; o < 4; ++o) record.outputs[o] = directional ? input->GetOutput(o) : nullptr;
    record.auxiliaryWord = input->auxiliaryWord;
    record.secondWord = input->secondWord;
    const bool needsWork = (system->changeFlags & (kGiSystemPartialDone | kGiSystemFullRequested)) != 0 ||
                           input->changed != 0 || !solvers.areInputsCurrent(record);
    if (!needsWork) continue;
    int32_t elapsed = 0, texels = 0;
    if (system->cycleCounter != 0) {
      if (block != nullptr) solvers.solveSystemInputIncremental(record, block, &elapsed, &texels);
      system->changeFlags |= kGiSystemPartialDone;
      continue;
    }
    // Without scratch (its allocation failed) this input's solve fails.
    if (block != nullptr && solvers.solveSystemInputFull(record, block, &elapsed, &texels)) {
      input->SetOutputValid(0, true);
      input->SetOutputValid(1, directional);
      input->SetOutputValid(2, directional && record.outputs[2] != nullptr);
      input->SetOutputValid(3, directional && record.outputs[3] != nullptr);
      if (i == system->currentInput) scheduler.OnSystemInputsApplied(system);
    }
    input->changed = 0;
    system->changeFlags = (system->changeFlags & ~(kGiSystemPartialDone | kGiSystemFullRequested)) | kGiSystemUpdated;
  }
  system->cycleCounter = (system->cycleCounter + 1) % length;
}

void GiUpdateScheduler::RunSystemWork(GiSystem* system, int32_t workerIndex) {
  SolveSystemInputs(*this, system, workerIndex);
}
