#include "animation/controller/state_machine_runtime_records.h"

#include <cstring>

#include "animation/controller/state_definition_builders.h"
#include "animation/values/clip_curve_sampling.h"
#include "animation/values/zeroed_blob_records.h"
#include "foundation/reporting/report.h"

namespace {

uint32_t CountTriggerParameters(const ValueBindingSet* bindings) {
  uint32_t count = 0;
  if (bindings == nullptr) return 0;
  for (uint32_t i = 0; i < bindings->count; ++i) {
    const uint32_t kind = bindings->Bindings()[i].kind;
    if (kind == kValueKindBool || kind == kValueKindTrigger) ++count;
  }
  return count;
}

}  // namespace

uint32_t LargestBlendTreeSize(const StateMachineDefinition* machine) {
  uint32_t largest = 0;
  if (machine == nullptr) return 0;
  for (uint32_t s = 0; s < machine->stateCount; ++s) {
    const StateDefinition* state = RecordArrayElement<StateDefinition>(machine->states, s);
    if (state == nullptr) continue;
    for (uint32_t t = 0; t < state->motionTrackCount; ++t) {
      const BlendTreeDefinition* tree = GetStateBlendTree(state, t);
      if (tree != nullptr && tree->nodeCount > largest) largest = tree->nodeCount;
    }
  }
  return largest;
}

StateMachineOutput* CreateStateMachineOutput(const StateMachineDefinition*, uint32_t, BlobAllocator& allocator) {
  bool ok = true;
  StateMachineOutput* output = NewZeroedBlobRecords<StateMachineOutput>(1, allocator, &ok);
  if (output == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not create a state machine's output");
    return nullptr;
  }
  output->sourceMessageMask = kMessageMaskNone;
  output->destinationMessageMask = kMessageMaskNone;
  return output;
}

MotionTrackBlendWorkspace* CreateMotionTrackBlendWorkspace(uint32_t motionTrackCount, uint32_t scratchSize,
                                                           uint32_t resultSize, BlobAllocator& allocator) {
  bool ok = true;
  auto* workspace = NewZeroedBlobRecords<MotionTrackBlendWorkspace>(1, allocator, &ok);
  if (workspace != nullptr) {
    workspace->inputs = NewZeroedBlobRecords<BlendInputRecord*>(motionTrackCount, allocator, &ok);
    workspace->results = NewZeroedBlobRecords<BlendLeafList*>(motionTrackCount, allocator, &ok);
    workspace->scratch = NewZeroedBlobRecords<BlendTreeWorkspace*>(motionTrackCount, allocator, &ok);
    if (ok) workspace->motionTrackCount = motionTrackCount;
    for (uint32_t t = 0; ok && t < motionTrackCount; ++t) {
      workspace->inputs[t] = MakeBlendInputRecord(allocator);
      workspace->results[t] = MakeBlendLeafList(resultSize, allocator);
      workspace->scratch[t] = MakeBlendTreeWorkspace(scratchSize, allocator);
      ok = workspace->inputs[t] != nullptr && workspace->results[t] != nullptr && workspace->scratch[t] != nullptr;
    }
    if (ok) return workspace;
    FreeMotionTrackBlendWorkspace(workspace, allocator);
  }
  ENGINE_REPORT(kReportMemoryError, "Could not create the blend workspace of %u motion tracks", motionTrackCount);
  return nullptr;
}

void FreeMotionTrackBlendWorkspace(MotionTrackBlendWorkspace* workspace, BlobAllocator& allocator) {
  if (workspace == nullptr) return;
  for (uint32_t t = 0; t < workspace->motionTrackCount; ++t) {
    BlobAllocator::FreeIfPresent(workspace->inputs[t], allocator);
    FreeCurveValueBuffer(workspace->results[t], allocator);
    FreeBlendTreeWorkspace(workspace->scratch[t], allocator);
  }
  BlobAllocator::FreeIfPresent(workspace->inputs, allocator);
  BlobAllocator::FreeIfPresent(workspace->results, allocator);
  BlobAllocator::FreeIfPresent(workspace->scratch, allocator);
  allocator.Free(workspace);
}

StateMachineWorkspace* CreateStateMachineWorkspace(const StateMachineDefinition* machine, uint32_t largestTreeSize,
                                                   BlobAllocator& allocator) {
  bool ok = true;
  auto* workspace = NewZeroedBlobRecords<StateMachineWorkspace>(1, allocator, &ok);
  if (workspace == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not create a state machine's workspace");
    return nullptr;
  }
  workspace->largestTreeSize = largestTreeSize;
  workspace->blend = CreateMotionTrackBlendWorkspace(machine->motionTrackCount, LargestBlendTreeSize(machine),
                                                     largestTreeSize, allocator);
  if (workspace->blend == nullptr) {
    allocator.Free(workspace);
    return nullptr;
  }
  return workspace;
}

void FreeStateMachineWorkspace(StateMachineWorkspace* workspace, BlobAllocator& allocator) {
  if (workspace == nullptr) return;
  FreeMotionTrackBlendWorkspace(workspace->blend, allocator);
  allocator.Free(workspace);
}

ControllerWorkspace* CreateControllerWorkspace(const ControllerDefinition* definition, BlobAllocator& allocator) {
  bool ok = true;
  auto* workspace = NewZeroedBlobRecords<ControllerWorkspace>(1, allocator, &ok);
  if (workspace != nullptr) {
    const uint32_t machines = definition->stateMachineCount;
    workspace->workspaces = NewZeroedBlobRecords<StateMachineWorkspace*>(machines, allocator, &ok);
    workspace->outputs = NewZeroedBlobRecords<StateMachineOutput*>(machines, allocator, &ok);
    if (ok) workspace->stateMachineCount = machines;
    uint32_t mostTracks = 0;
    for (uint32_t m = 0; m < machines; ++m) {
      const auto* machine = RecordArrayElement<StateMachineDefinition>(definition->stateMachines, m);
      if (machine != nullptr && machine->motionTrackCount > mostTracks) mostTracks = machine->motionTrackCount;
    }
    if (ok) workspace->motionTrackWeights = NewZeroedBlobRecords<float>(mostTracks, allocator, &ok);
    for (uint32_t m = 0; ok && m < machines; ++m) {
      const auto* machine = RecordArrayElement<StateMachineDefinition>(definition->stateMachines, m);
      if (machine == nullptr) continue;
      const uint32_t largest = LargestBlendTreeSize(machine);
      workspace->outputs[m] = CreateStateMachineOutput(machine, largest, allocator);
      workspace->workspaces[m] = CreateStateMachineWorkspace(machine, largest, allocator);
      ok = workspace->outputs[m] != nullptr && workspace->workspaces[m] != nullptr;
    }
    if (ok) {
      workspace->consumedTriggers =
          NewZeroedBlobRecords<uint8_t>(CountTriggerParameters(definition->valueBindings.Get<ValueBindingSet>()), allocator, &ok);
    }
    if (ok) return workspace;
    FreeControllerWorkspace(workspace, allocator);
  }
  ENGINE_REPORT(kReportMemoryError, "Could not create a controller's workspace");
  return nullptr;
}

void FreeControllerWorkspace(ControllerWorkspace* workspace, BlobAllocator& allocator) {
  if (workspace == nullptr) return;
  for (uint32_t m = 0; m < workspace->stateMachineCount; ++m) {
    BlobAllocator::FreeIfPresent(workspace->outputs[m], allocator);
    FreeStateMachineWorkspace(workspace->workspaces[m], allocator);
  }
  BlobAllocator::FreeIfPresent(workspace->motionTrackWeights, allocator);
  BlobAllocator::FreeIfPresent(workspace->consumedTriggers, allocator);
  BlobAllocator::FreeIfPresent(workspace->workspaces, allocator);
  BlobAllocator::FreeIfPresent(workspace->outputs, allocator);
  allocator.Free(workspace);
}
