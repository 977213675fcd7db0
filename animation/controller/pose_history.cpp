#include "animation/controller/pose_history.h"

#include <cstring>

#include "animation/controller/controller_memory_flattening.h"
#include "animation/controller/controller_records.h"
#include "foundation/reporting/report.h"

RootStateRecord* FlattenRootState(const RootStateRecord* record, BlobAllocator& allocator, uint32_t* byteCount) {
  // The record holds no offsets: its flat form is its bytes, padded to a multiple of 16.
  constexpr uint32_t kSize = (sizeof(RootStateRecord) + 15u) & ~15u;
  *byteCount = kSize;
  void* block = allocator.Allocate(kSize, 16);
  if (block == nullptr) return nullptr;  // reported by the allocator
  std::memcpy(block, record, sizeof(RootStateRecord));
  return static_cast<RootStateRecord*>(block);
}

PoseHistory::PoseHistory(MemoryTag label) : allocator(label) { snapshots.tag = label; }

PoseHistory::~PoseHistory() {
  Clear();
  snapshots.FreeStorage();
}

void PoseHistory::FreeSnapshot(RecordedSnapshot& snapshot) {
  BlobAllocator::FreeIfPresent(snapshot.rootState, allocator);
  BlobAllocator::FreeIfPresent(snapshot.memory, allocator);
  snapshot = RecordedSnapshot{};
}

void PoseHistory::Clear() {
  for (RecordedSnapshot& snapshot : snapshots) FreeSnapshot(snapshot);
  snapshots.size = 0;
}

bool PoseHistory::Start(int32_t frameCount) {
  Clear();
  currentIndex = firstIndex = lastIndex = -1;
  ringSize = 0;
  fullReported = false;
  if (frameCount < 1) return true;
  int32_t slots = frameCount;
  if (slots > kPoseHistoryMaxSlots) {
    ReportFormatted(kReportWarning, __FILE__, kPoseHistoryTooManySlotsLine, 0,
                    "A pose history keeps at most %d frames; %d were asked for", kPoseHistoryMaxSlots, frameCount);
    slots = kPoseHistoryMaxSlots;
  }
  const RecordedSnapshot empty{};
  if (!ResizeArrayElements(snapshots, static_cast<size_t>(slots), snapshots.tag, &empty)) {
    ENGINE_REPORT(kReportMemoryError, "The pose history's %d frames could not be had", slots);
    return false;
  }
  ringSize = slots;
  return true;
}

int32_t PoseHistory::Next(int32_t index) const {
  const int32_t next = index + 1;
  return ringSize > 0 ? next % ringSize : next;
}

float PoseHistory::TimeAt(int32_t index) const {
  if (currentIndex == -1 || index < 0 || static_cast<size_t>(index) >= snapshots.size) return -1.0f;
  return snapshots[static_cast<size_t>(index)].time;
}

void PoseHistory::Record(float timeStep, const RootStateRecord* rootState, const ControllerMemory* memory,
                         uint32_t memoryBlockBytes) {
  if (ringSize == -1) {
    ReportFormatted(kReportWarning, __FILE__, kPoseHistoryNotStartedLine, 0,
                    "A pose history records only after its capture was started");
    return;
  }
  if (ringSize == 0 && snapshots.size >= static_cast<size_t>(kPoseHistoryMaxSlots)) {
    // Unbounded, the history would otherwise grow for as long as the capture runs.
    if (!fullReported) {
      ReportFormatted(kReportWarning, __FILE__, kPoseHistoryTooManySlotsLine, 0,
                      "A pose history keeps at most %d frames; the capture records no more", kPoseHistoryMaxSlots);
      fullReported = true;
    }
    return;
  }
  // The slot a bounded ring overwrites lends its blocks where they are large enough.
  RecordedSnapshot* reused = ringSize > 0 ? &snapshots[static_cast<size_t>(Next(currentIndex))] : nullptr;
  RecordedSnapshot snapshot{};
  snapshot.time = currentIndex == -1 ? 0.0f : snapshots[static_cast<size_t>(currentIndex)].time + timeStep;
  const bool rootReused = reused != nullptr && reused->rootState != nullptr;
  if (rootReused) {
    snapshot.rootState = reused->rootState;
    snapshot.rootBytes = reused->rootBytes;
  } else {
    snapshot.rootState = FlattenRootState(rootState, allocator, &snapshot.rootBytes);
  }
  bool memoryReused = false;
  if (memory != nullptr && snapshot.rootState != nullptr) {
    if (memoryBlockBytes == 0) {
      snapshot.memory = FlattenControllerMemory(memory, allocator, &snapshot.memoryBytes);
    } else if (reused != nullptr && reused->memory != nullptr && reused->memoryBytes >= memoryBlockBytes) {
      memoryReused = true;
      snapshot.memory = reused->memory;
      snapshot.memoryBytes = reused->memoryBytes;
    } else {
      snapshot.memory = static_cast<ControllerMemory*>(allocator.Allocate(memoryBlockBytes, 16));
      snapshot.memoryBytes = memoryBlockBytes;
    }
  }
  // A snapshot with a copy missing would restore a torn state: none is kept (each refusal reported),
  // and the lent blocks are not written.
  if (snapshot.rootState == nullptr || (memory != nullptr && snapshot.memory == nullptr)) {
    if (!rootReused) BlobAllocator::FreeIfPresent(snapshot.rootState, allocator);
    if (!memoryReused) BlobAllocator::FreeIfPresent(snapshot.memory, allocator);
    return;
  }
  if (rootReused) std::memcpy(snapshot.rootState, rootState, sizeof(RootStateRecord));
  // A compact memory holds only offsets inside its block: its bytes are its flat form.
  if (memoryBlockBytes != 0 && memory != nullptr) std::memcpy(snapshot.memory, memory, memoryBlockBytes);
  if (ringSize == 0 && snapshots.PushBack(snapshot) == nullptr) {
    FreeSnapshot(snapshot);  // reported by the allocator; the ring stays as it was
    return;
  }
  // Unbounded, the new snapshot is the last one even after a seek back.
  const int32_t slot = ringSize > 0 ? Next(currentIndex) : static_cast<int32_t>(snapshots.size - 1);
  currentIndex = slot;
  if (slot == firstIndex || firstIndex == -1) firstIndex = Next(firstIndex);
  lastIndex = slot;
  if (ringSize > 0) {
    if (!rootReused) BlobAllocator::FreeIfPresent(reused->rootState, allocator);
    if (!memoryReused) BlobAllocator::FreeIfPresent(reused->memory, allocator);
    *reused = snapshot;
  }
}

float PoseHistory::Seek(float time, RootStateRecord** rootBlock, ControllerMemory** memoryBlock) {
  if (firstIndex == -1) return 0.0f;
  int32_t found = lastIndex;
  int32_t previous = -1;
  for (int32_t index = firstIndex;; index = Next(index)) {
    if (snapshots[static_cast<size_t>(index)].time > time) {
      found = previous != -1 ? previous : index;
      break;
    }
    if (index == lastIndex) break;
    previous = index;
  }
  currentIndex = found;
  RecordedSnapshot& snapshot = snapshots[static_cast<size_t>(found)];
  *rootBlock = snapshot.rootState;
  *memoryBlock = snapshot.memory;
  if (snapshot.memory != nullptr) {
    // The restored machines play their states' clips from the restored times.
    for (uint32_t i = 0; i < snapshot.memory->stateMachineCount; ++i) {
      if (StateMachineMemory* machine = RecordArrayElement<StateMachineMemory>(snapshot.memory->stateMachines, i)) {
        machine->rebindClips = 1;
      }
    }
  }
  return snapshot.time;
}
