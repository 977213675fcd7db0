/*
 * Builds the starting value of each controller record type and places new records in a blob
 * allocator. NewControllerRecord takes the memory and fills it from DefaultControllerRecord, so
 * both ways of making a record agree on its fields. The macro at the end instantiates the pair for
 * each type it is given.
 */
#include "animation/controller/controller_records.h"

#include <cstring>
#include <type_traits>

template <class T>
T DefaultControllerRecord() {
  T record;
  // Clears the padding bytes as well as the fields; the branches below then set just the fields
  // whose default is not zero.
  std::memset(static_cast<void*>(&record), 0, sizeof record);
  if constexpr (std::is_same_v<T, LayerDefinition>) {
    record.ikMessageEnabled = 1;
  } else if constexpr (std::is_same_v<T, StateDefinition>) {
    record.speed = 1.0f;
    record.outputFlag = 1;
    record.completeWithDefaults = 1;
  } else if constexpr (std::is_same_v<T, TransitionDefinition>) {
    record.exitPoint = kTransitionExitPointDefault;
    record.interruptInListOrder = 1;
  } else if constexpr (std::is_same_v<T, ConditionDefinition>) {
    record.mode = 1;
  } else if constexpr (std::is_same_v<T, BlendNodeDefinition>) {
    record.parameterId = kNoParameterId;
    record.secondParameterId = kNoParameterId;
    // Zero would name the first clip, so an inner node needs -1.
    record.clipIndex = -1;
  }
  return record;
}

template <class T>
T* NewControllerRecord(BlobAllocator& allocator) {
  auto* record = static_cast<T*>(allocator.Allocate(sizeof(T), 4));
  // The offsets in the default record are still null, so the copy has nothing to re-point.
  if (record != nullptr) *record = DefaultControllerRecord<T>();
  return record;
}

#define CONTROLLER_RECORD(T)                          \
  template T DefaultControllerRecord<T>();           \
  template T* NewControllerRecord<T>(BlobAllocator&);
CONTROLLER_RECORD(ControllerDefinition)
CONTROLLER_RECORD(LayerDefinition)
CONTROLLER_RECORD(SkeletonMask)
CONTROLLER_RECORD(SkeletonMaskEntry)
CONTROLLER_RECORD(StateMachineDefinition)
CONTROLLER_RECORD(StateDefinition)
CONTROLLER_RECORD(TransitionDefinition)
CONTROLLER_RECORD(ConditionDefinition)
CONTROLLER_RECORD(SelectorDefinition)
CONTROLLER_RECORD(SelectorTransitionDefinition)
CONTROLLER_RECORD(BlendTreeDefinition)
CONTROLLER_RECORD(BlendNodeDefinition)
CONTROLLER_RECORD(BlendNode1dData)
CONTROLLER_RECORD(BlendNode2dData)
CONTROLLER_RECORD(BlendNodeDirectData)
CONTROLLER_RECORD(IndexList)
CONTROLLER_RECORD(LegacyClipTableEntry)
CONTROLLER_RECORD(ValueBindingSet)
CONTROLLER_RECORD(ValueBinding)
CONTROLLER_RECORD(AnimatedValueArray)
#undef CONTROLLER_RECORD
