// The per-instance state of a controller that persists between evaluations: one state-machine
// memory per machine (current, next and previous state, the running transition and the state
// times) and the controller memory over them (the layer weights and the parameter values). Both are
// relocatable records in blob memory, so that an instance's memory can be copied as an image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "animation/controller/controller_records.h"

struct StateMachineMemory {
  uint32_t motionTrackCount;
  RelativeOffset motionTrackFades;  // f32 per motion track
  int32_t currentState;
  int32_t nextState;
  int32_t previousState;
  int32_t activeTransition;        // -1 none
  int32_t activeTransitionSource;  // -1 the any-state list, else the state whose list holds it
  uint32_t pathFlags;
  float currentTime;
  float nextTime;
  float currentDuration;
  float nextDuration;
  float previousDuration;
  float currentSpeed;
  float nextSpeed;
  float unused60;
  float transitionStartTime;
  float transitionProgress;
  float transitionDuration;
  float transitionOffset;
  uint8_t sourceFrozen;
  uint8_t inTransition;
  uint8_t requested;
  uint8_t destinationTimePending;
  uint8_t fixedDuration;
  uint8_t completionPending;
  uint8_t rebindClips;
  uint8_t padding;
};
static_assert(sizeof(StateMachineMemory) == 88);
static_assert(offsetof(StateMachineMemory, currentState) == 8 && offsetof(StateMachineMemory, activeTransition) == 20 &&
              offsetof(StateMachineMemory, pathFlags) == 28 && offsetof(StateMachineMemory, currentTime) == 32 &&
              offsetof(StateMachineMemory, previousDuration) == 48 && offsetof(StateMachineMemory, currentSpeed) == 52 &&
              offsetof(StateMachineMemory, transitionStartTime) == 64 &&
              offsetof(StateMachineMemory, transitionOffset) == 76 && offsetof(StateMachineMemory, sourceFrozen) == 80 &&
              offsetof(StateMachineMemory, rebindClips) == 86);

struct ControllerMemory {
  uint32_t stateMachineCount;
  RelativeOffset stateMachines;  // one slot per StateMachineMemory
  uint32_t layerCount;
  RelativeOffset layerWeights;     // f32 per layer
  RelativeOffset parameterValues;  // AnimatedValueArray
  uint32_t componentWord;
  uint8_t componentByte;
  uint8_t padding[3];
};
static_assert(sizeof(ControllerMemory) == 28 && offsetof(ControllerMemory, layerWeights) == 12 &&
              offsetof(ControllerMemory, parameterValues) == 16 && offsetof(ControllerMemory, componentWord) == 20 &&
              offsetof(ControllerMemory, componentByte) == 24);

// A new memory in the machine's default state outside any transition, with one zero fade per motion
// track; null (reported) when memory runs out.
StateMachineMemory* CreateStateMachineMemory(const StateMachineDefinition* machine, BlobAllocator& allocator);
// A new memory for definition: each layer at its default weight, each parameter at its default value,
// each machine in its default state. Null (reported, nothing kept) when memory runs out.
ControllerMemory* CreateControllerMemory(const ControllerDefinition* definition, BlobAllocator& allocator);
// Releases a memory from CreateControllerMemory, also a partly built one; null does nothing.
void FreeControllerMemory(ControllerMemory* memory, BlobAllocator& allocator);

// The transition the memory names as running; null when none (also after a requested one).
const TransitionDefinition* GetActiveTransition(const StateMachineDefinition* machine, const StateMachineMemory* memory);
inline bool IsAnyStateTransition(const StateMachineMemory* memory) { return memory->activeTransitionSource == -1; }
