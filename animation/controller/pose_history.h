// PoseHistory: the ring of snapshots a controller component records while capturing and restores
// while replaying or rewinding. Each snapshot holds flat copies of the rig's root state and of the
// controller node's memory, in blocks that can be copied back whole. Main thread.
#pragma once

#include <cstdint>

#include "animation/controller/controller_memory.h"
#include "animation/rig/root_state_record.h"
#include "foundation/containers/dynamic_array.h"
#include "serialization/archives/blob_allocator.h"

struct RecordedSnapshot {
  RootStateRecord* rootState = nullptr;
  ControllerMemory* memory = nullptr;
  float time = 0.0f;
  // The sizes of the two blocks, so that a slot written again keeps blocks large enough.
  uint32_t rootBytes = 0;
  uint32_t memoryBytes = 0;
};

constexpr int32_t kPoseHistoryMaxSlots = 10000;
// The report lines of a capture with too many slots and of a record before any capture started.
constexpr int32_t kPoseHistoryTooManySlotsLine = 30;
constexpr int32_t kPoseHistoryNotStartedLine = 104;

class PoseHistory {
 public:
  explicit PoseHistory(MemoryTag label);
  virtual ~PoseHistory();
  PoseHistory(const PoseHistory&) = delete;
  PoseHistory& operator=(const PoseHistory&) = delete;

  // Frees every snapshot's blocks and empties the ring.
  void Clear();
  // A new capture: frameCount slots (at most kPoseHistoryMaxSlots, a larger count is reported), or
  // unbounded for a count below 1. False (reported, the history empty and unbounded) when the slots
  // cannot be had.
  bool Start(int32_t frameCount);
  // A snapshot timeStep after the current one (the first at 0); memory may be null. Reported and
  // nothing stored before Start, or when the copies cannot be made. An unbounded capture stops at
  // kPoseHistoryMaxSlots snapshots (reported once). memoryBlockBytes, when not 0, says that memory is
  // one compact block of that size (as a controller node compacts it), which is copied whole.
  void Record(float timeStep, const RootStateRecord* rootState, const ControllerMemory* memory,
              uint32_t memoryBlockBytes = 0);
  // The snapshot in force at time (the last one not later than time, else the first): its time, and
  // its blocks in rootBlock and memoryBlock (the memory's machines marked to rebind their clips).
  // 0.0 with the outputs untouched while nothing was recorded.
  float Seek(float time, RootStateRecord** rootBlock, ControllerMemory** memoryBlock);
  float GetCurrentTime() const { return TimeAt(currentIndex); }
  float GetStartTime() const { return TimeAt(firstIndex); }
  float GetStopTime() const { return TimeAt(lastIndex); }
  int32_t GetRingSize() const { return ringSize; }
  int32_t GetFirstIndex() const { return firstIndex; }
  int32_t GetLastIndex() const { return lastIndex; }
  const RecordedSnapshot& GetSlot(size_t index) const { return snapshots[index]; }
  size_t GetSnapshotCount() const { return snapshots.size; }

 private:
  float TimeAt(int32_t index) const;
  int32_t Next(int32_t index) const;
  void FreeSnapshot(RecordedSnapshot& snapshot);

  DynamicArray<RecordedSnapshot> snapshots;
  int32_t ringSize = -1;
  int32_t firstIndex = -1;
  int32_t lastIndex = -1;
  int32_t currentIndex = -1;
  RegionBlobAllocator allocator;
  bool fullReported = false;
};

// A flat copy of record in one block of allocator (alignment 16, size padded to 16); byteCount
// receives the size, also when the block could not be had. Null (reported) when memory runs out.
RootStateRecord* FlattenRootState(const RootStateRecord* record, BlobAllocator& allocator, uint32_t* byteCount);
