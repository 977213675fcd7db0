// The records of a controller blob: the constant data of one controller (layers, state machines with
// their states, transitions, conditions and selectors, the blend trees of every state, the parameter
// bindings and their default values) as relocatable records in the owning asset's page allocator.
// References are relative offsets (0 = null); an array is a count and an offset to its first element
// (offset 0 when empty); a record array holds one offset per 4-byte slot, each relative to its slot.
// Sizes and offsets are the stored layout on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "animation/rig/humanoid_pose.h"
#include "animation/values/animated_value_array.h"
#include "animation/values/value_bindings.h"
#include "serialization/archives/blob_allocator.h"
#include "serialization/archives/relative_offset.h"

// A destination at or above this value passes through the selector (destination - base).
constexpr uint32_t kSelectorIndexBase = 30000;
// The exit point of a new transition, in normalised source time.
constexpr float kTransitionExitPointDefault = 0.75f;
// Parameter ids of a new blend node: no parameter.
constexpr uint32_t kNoParameterId = 0xFFFFFFFFu;

// Element i of a record array: the offset in slot i added to the slot's own address.
template <class T>
T* RecordArrayElement(const RelativeOffset& slots, uint32_t i) {
  RelativeOffset* first = slots.Get<RelativeOffset>();
  return first != nullptr ? first[i].Get<T>() : nullptr;
}
template <class T>
T* ArrayElements(const RelativeOffset& data) {
  return data.Get<T>();
}

struct SkeletonMaskEntry {
  uint32_t pathHash;
  float weight;
};
static_assert(sizeof(SkeletonMaskEntry) == 8);

struct SkeletonMask {
  uint32_t entryCount;
  RelativeOffset entries;
};
static_assert(sizeof(SkeletonMask) == 8 && offsetof(SkeletonMask, entries) == 4);

struct ConditionDefinition {
  uint32_t mode;  // 1 true, 2 false, 3 greater, 4 less, 6 equal, 7 not equal; others never hold
  uint32_t parameterId;
  float threshold;
  float exitPoint;
};
static_assert(sizeof(ConditionDefinition) == 16 && offsetof(ConditionDefinition, exitPoint) == 12);

struct TransitionDefinition {
  uint32_t conditionCount;
  RelativeOffset conditions;
  uint32_t destination;
  uint32_t matchIdA;
  uint32_t id;
  uint32_t extraId;
  float duration;
  float offset;
  float exitPoint;
  uint8_t hasExitPoint;
  uint8_t fixedDuration;
  uint8_t padding0[2];
  int32_t interruptLists;
  uint8_t interruptInListOrder;
  uint8_t mayTargetCurrentState;
  uint8_t padding1[2];
};
static_assert(sizeof(TransitionDefinition) == 48);
static_assert(offsetof(TransitionDefinition, destination) == 8 && offsetof(TransitionDefinition, matchIdA) == 12 &&
              offsetof(TransitionDefinition, id) == 16 && offsetof(TransitionDefinition, extraId) == 20 &&
              offsetof(TransitionDefinition, duration) == 24 && offsetof(TransitionDefinition, offset) == 28 &&
              offsetof(TransitionDefinition, exitPoint) == 32 && offsetof(TransitionDefinition, hasExitPoint) == 36 &&
              offsetof(TransitionDefinition, fixedDuration) == 37 &&
              offsetof(TransitionDefinition, interruptLists) == 40 &&
              offsetof(TransitionDefinition, interruptInListOrder) == 44 &&
              offsetof(TransitionDefinition, mayTargetCurrentState) == 45);

struct SelectorTransitionDefinition {
  uint32_t destination;
  uint32_t conditionCount;
  RelativeOffset conditions;
};
static_assert(sizeof(SelectorTransitionDefinition) == 12 && offsetof(SelectorTransitionDefinition, conditions) == 8);

struct SelectorDefinition {
  uint32_t transitionCount;
  RelativeOffset transitions;
  uint32_t matchIdA;
  uint8_t isEntry;
  uint8_t padding[3];
};
static_assert(sizeof(SelectorDefinition) == 16 && offsetof(SelectorDefinition, matchIdA) == 8 &&
              offsetof(SelectorDefinition, isEntry) == 12);

// An array of 4-byte child indices (one neighbour list of a two-dimensional node).
struct IndexList {
  uint32_t count;
  RelativeOffset indices;
};
static_assert(sizeof(IndexList) == 8);

struct BlendNode1dData {
  uint32_t thresholdCount;
  RelativeOffset thresholds;  // f32 per child
};
static_assert(sizeof(BlendNode1dData) == 8);

struct BlendNode2dData {
  uint32_t childPositionCount;
  RelativeOffset childPositions;  // two f32 per child
  uint32_t childMagnitudeCount;
  RelativeOffset childMagnitudes;  // f32 per child
  uint32_t pairVectorCount;
  RelativeOffset pairVectors;  // two f32 per ordered pair (i + j * child count)
  uint32_t pairScaleCount;
  RelativeOffset pairScales;  // f32 per ordered pair
  uint32_t neighbourListCount;
  RelativeOffset neighbourLists;  // IndexList per child
};
static_assert(sizeof(BlendNode2dData) == 40 && offsetof(BlendNode2dData, childMagnitudes) == 12 &&
              offsetof(BlendNode2dData, pairVectors) == 20 && offsetof(BlendNode2dData, pairScales) == 28 &&
              offsetof(BlendNode2dData, neighbourLists) == 36);

struct BlendNodeDirectData {
  uint32_t parameterCount;
  RelativeOffset parameterIds;  // u32 per child; kNoParameterId gives weight 0
  uint8_t normalize;
  uint8_t padding[3];
};
static_assert(sizeof(BlendNodeDirectData) == 12 && offsetof(BlendNodeDirectData, normalize) == 8);

struct BlendNodeDefinition {
  uint32_t blendType;  // 0 one-dimensional, 1-3 two-dimensional, 4 direct
  uint32_t parameterId;
  uint32_t secondParameterId;
  uint32_t childCount;
  RelativeOffset childIndices;  // u32 per child
  RelativeOffset data1d;
  RelativeOffset data2d;
  RelativeOffset directData;
  int32_t clipIndex;  // leaf: index into the asset's clips; -1 for an inner node
  float durationFactor;
  float phaseOffset;
  uint8_t mirror;
  uint8_t padding[3];
};
static_assert(sizeof(BlendNodeDefinition) == 48);
static_assert(offsetof(BlendNodeDefinition, childIndices) == 16 && offsetof(BlendNodeDefinition, data1d) == 20 &&
              offsetof(BlendNodeDefinition, data2d) == 24 && offsetof(BlendNodeDefinition, directData) == 28 &&
              offsetof(BlendNodeDefinition, clipIndex) == 32 && offsetof(BlendNodeDefinition, durationFactor) == 36 &&
              offsetof(BlendNodeDefinition, phaseOffset) == 40 && offsetof(BlendNodeDefinition, mirror) == 44);

struct BlendTreeDefinition {
  uint32_t nodeCount;
  RelativeOffset nodes;  // record array; node 0 is the root
};
static_assert(sizeof(BlendTreeDefinition) == 8);

struct StateDefinition {
  uint32_t transitionCount;
  RelativeOffset transitions;
  uint32_t motionTrackCount;
  RelativeOffset blendTreeIndices;  // i32 per motion track, -1 = nothing
  uint32_t blendTreeCount;
  RelativeOffset blendTrees;
  uint32_t matchIdC;
  uint32_t matchIdB;
  uint32_t matchIdA;
  uint32_t nodeTag;
  uint32_t speedParameterId;
  uint32_t mirrorParameterId;
  uint32_t phaseOffsetParameterId;
  float speed;
  float phaseOffset;
  uint8_t outputFlag;
  uint8_t completeWithDefaults;
  uint8_t nodeFlag;
  uint8_t mirror;
};
static_assert(sizeof(StateDefinition) == 64);
static_assert(offsetof(StateDefinition, motionTrackCount) == 8 && offsetof(StateDefinition, blendTreeCount) == 16 &&
              offsetof(StateDefinition, matchIdC) == 24 && offsetof(StateDefinition, matchIdB) == 28 &&
              offsetof(StateDefinition, matchIdA) == 32 && offsetof(StateDefinition, nodeTag) == 36 &&
              offsetof(StateDefinition, speedParameterId) == 40 && offsetof(StateDefinition, mirrorParameterId) == 44 &&
              offsetof(StateDefinition, phaseOffsetParameterId) == 48 && offsetof(StateDefinition, speed) == 52 &&
              offsetof(StateDefinition, phaseOffset) == 56 && offsetof(StateDefinition, outputFlag) == 60 &&
              offsetof(StateDefinition, completeWithDefaults) == 61 && offsetof(StateDefinition, nodeFlag) == 62 &&
              offsetof(StateDefinition, mirror) == 63);

struct StateMachineDefinition {
  uint32_t stateCount;
  RelativeOffset states;
  uint32_t anyStateTransitionCount;
  RelativeOffset anyStateTransitions;
  uint32_t selectorCount;
  RelativeOffset selectors;
  uint32_t defaultStateIndex;
  uint32_t motionTrackCount;
};
static_assert(sizeof(StateMachineDefinition) == 32 && offsetof(StateMachineDefinition, selectors) == 20 &&
              offsetof(StateMachineDefinition, defaultStateIndex) == 24 &&
              offsetof(StateMachineDefinition, motionTrackCount) == 28);

struct LayerDefinition {
  uint32_t stateMachineIndex;
  uint32_t motionTrackIndex;
  HumanoidPoseMask humanoidMask;
  RelativeOffset skeletonMask;
  uint32_t nameHash;
  int32_t blendMode;  // 1 additive, anything else overrides
  float defaultWeight;
  uint8_t ikMessageEnabled;
  uint8_t timingFollowsWeight;
  uint8_t padding[2];
};
static_assert(sizeof(LayerDefinition) == 40);
static_assert(offsetof(LayerDefinition, humanoidMask) == 8 && offsetof(LayerDefinition, skeletonMask) == 20 &&
              offsetof(LayerDefinition, nameHash) == 24 && offsetof(LayerDefinition, blendMode) == 28 &&
              offsetof(LayerDefinition, defaultWeight) == 32 && offsetof(LayerDefinition, ikMessageEnabled) == 36 &&
              offsetof(LayerDefinition, timingFollowsWeight) == 37);

struct ControllerDefinition {
  uint32_t layerCount;
  RelativeOffset layers;
  uint32_t stateMachineCount;
  RelativeOffset stateMachines;
  RelativeOffset valueBindings;  // ValueBindingSet
  RelativeOffset defaultValues;  // AnimatedValueArray, its six arrays allocated apart
};
static_assert(sizeof(ControllerDefinition) == 24 && offsetof(ControllerDefinition, stateMachines) == 12 &&
              offsetof(ControllerDefinition, valueBindings) == 16 && offsetof(ControllerDefinition, defaultValues) == 20);

// Read only from states stored before version 3: which clip ids of the old per-track clip list map
// to which clip positions.
struct LegacyClipTableEntry {
  uint32_t clipIdCount;
  RelativeOffset clipIds;
  uint32_t baseIndex;
};
static_assert(sizeof(LegacyClipTableEntry) == 12);

// The fields of a new record of each type (padding zero).
template <class T>
T DefaultControllerRecord() {
  T record;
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
    record.clipIndex = -1;
  }
  return record;
}

// A new record with its defaults from allocator (alignment 4); null (reported by the allocator)
// when memory runs out.
template <class T>
T* NewControllerRecord(BlobAllocator& allocator) {
  auto* record = static_cast<T*>(allocator.Allocate(sizeof(T), 4));
  if (record != nullptr) *record = DefaultControllerRecord<T>();
  return record;
}

