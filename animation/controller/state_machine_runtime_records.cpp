/*
 * Builds and frees the scratch memory that controller evaluation works in: per state machine an
 * output and a blend workspace, plus arrays shared by the whole controller.
 * CreateControllerWorkspace builds everything twice, first piece by piece to measure it and then
 * into a single block. The builders are the same for both passes and differ only in the allocator
 * they get. Records start zeroed, and the free functions rely on the stored counts to release a
 * half-built workspace.
 */
#include "animation/controller/state_machine_runtime_records.h"

#include <cstring>

#include "animation/controller/state_definition_builders.h"
#include "animation/values/clip_curve_sampling.h"
#include "animation/values/zeroed_blob_records.h"
#include "foundation/reporting/report.h"

namespace {

// Gives the size of consumedTriggers. Bools are counted along with triggers because they share one
// index range: two bools and one trigger need 3 entries, as the trigger's index may be 2.
uint32_t CountTriggerParameters(const ValueBindingSet* bindings) {
  uint32_t count = 0;
  if (bindings == nullptr) return 0;
  for (uint32_t i = 0; i < bindings->count; ++i) {
    const uint32_t kind = bindings->Bindings()[i].kind;
    if (kind == kValueKindBool || kind == kValueKindTrigger) ++count;
  }
  return count;
}

// Passes a build's requests to the allocator it wraps and sums them as one block would place them,
// each at its alignment after the one before.
class BlockMeasuringAllocator final : public BlobAllocator {
 public:
  explicit BlockMeasuringAllocator(BlobAllocator& parent) : parent_(parent) {}
  void* Allocate(size_t size, size_t alignment) override {
    void* block = parent_.Allocate(size, alignment);
    // Rounds up to the alignment, then adds the size: after 20 bytes, a request for 12 at
    // alignment 8 starts at 24 and brings the total to 36. Failed requests are not counted.
    if (block != nullptr) bytes = (bytes + alignment - 1) / alignment * alignment + size;
    return block;
  }
  // Leaves bytes alone, so the total is still there after the measured pieces have been freed.
  void Free(void* block) override { parent_.Free(block); }

  size_t bytes = 0;

 private:
  BlobAllocator& parent_;
};

// The alignment of the one block: that of every record in it.
constexpr size_t kWorkspaceBlockAlignment = 16;

ControllerWorkspace* BuildControllerWorkspace(const ControllerDefinition* definition, BlobAllocator& allocator);

}  // namespace

// Takes the maximum over all states and motion tracks, so one buffer of this size fits whichever
// tree is playing. A null machine gives 0.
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
    // Set only once all three arrays exist, because FreeMotionTrackBlendWorkspace indexes them up
    // to this count. After an earlier failure it stays 0 and that loop is skipped.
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
  // The scratch size is computed here, while the result size is the caller's value;
  // BuildControllerWorkspace passes the same maximum for both.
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
  // Built once record by record to learn the size, then again into one block of that size.
  BlockMeasuringAllocator measuring(allocator);
  // Both passes must make the same requests in the same order, or the measured size would not fit
  // the second one. The definition must therefore not change in between.
  ControllerWorkspace* pieces = BuildControllerWorkspace(definition, measuring);
  if (pieces == nullptr) return nullptr;
  FreeControllerWorkspace(pieces, measuring);
  const size_t bytes = measuring.bytes;
  // The measured offsets assume a start that suits every record's alignment, hence the fixed
  // alignment of the block.
  void* block = allocator.Allocate(bytes, kWorkspaceBlockAlignment);
  if (block == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not create a controller's workspace of %zu bytes", bytes);
    return nullptr;
  }
  FixedBlockAllocator fixed(block, bytes);
  ControllerWorkspace* workspace = BuildControllerWorkspace(definition, fixed);
  // The controller record is the first request, so on success it lies at the very start of the
  // block and freeing it frees everything. A null result from a failed build is caught by the same
  // test.
  if (workspace != block) {
    allocator.Free(block);
    return nullptr;  // reported by the fixed block
  }
  // Set last, on the finished block only. Nonzero tells FreeControllerWorkspace that the records
  // are not separate allocations.
  workspace->blockBytes = static_cast<uint32_t>(bytes);
  return workspace;
}

namespace {

ControllerWorkspace* BuildControllerWorkspace(const ControllerDefinition* definition, BlobAllocator& allocator) {
  bool ok = true;
  auto* workspace = NewZeroedBlobRecords<ControllerWorkspace>(1, allocator, &ok);
  if (workspace != nullptr) {
    const uint32_t machines = definition->stateMachineCount;
    workspace->workspaces = NewZeroedBlobRecords<StateMachineWorkspace*>(machines, allocator, &ok);
    workspace->outputs = NewZeroedBlobRecords<StateMachineOutput*>(machines, allocator, &ok);
    if (ok) workspace->stateMachineCount = machines;
    // All machines share one weight array, so it is sized for the machine with the most motion
    // tracks.
    uint32_t mostTracks = 0;
    for (uint32_t m = 0; m < machines; ++m) {
      const auto* machine = RecordArrayElement<StateMachineDefinition>(definition->stateMachines, m);
      if (machine != nullptr && machine->motionTrackCount > mostTracks) mostTracks = machine->motionTrackCount;
    }
    if (ok) workspace->motionTrackWeights = NewZeroedBlobRecords<float>(mostTracks, allocator, &ok);
    for (uint32_t m = 0; ok && m < machines; ++m) {
      const auto* machine = RecordArrayElement<StateMachineDefinition>(definition->stateMachines, m);
      // A missing machine keeps null entries in both arrays and does not fail the build.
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
    // Releases what was built so far through the allocator that supplied it; blockBytes is still
    // 0, so this goes record by record.
    FreeControllerWorkspace(workspace, allocator);
  }
  ENGINE_REPORT(kReportMemoryError, "Could not create a controller's workspace");
  return nullptr;
}

}  // namespace

void FreeControllerWorkspace(ControllerWorkspace* workspace, BlobAllocator& allocator) {
  if (workspace == nullptr) return;
  // A single block is released by its first record, and freeing the inner records one by one would
  // pass addresses the allocator never handed out. Separate records are freed from the inside out,
  // since the arrays hold the pointers to them.
  if (workspace->blockBytes != 0) {
    allocator.Free(workspace);
    return;
  }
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
