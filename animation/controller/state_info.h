// What scripts are told of a state and of a running transition: plain records passed by reference
// to managed code, laid out as the engine assembly's sequential structs of the same names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "animation/controller/controller_memory.h"

struct StateInfo {
  uint32_t matchIdC;
  uint32_t matchIdB;
  uint32_t matchIdA;
  float normalizedTime;
  float duration;
  float speed;
  float speedMultiplier;
  uint32_t nodeTag;
  uint8_t nodeFlag;  // 0 or 1
  uint8_t padding[3];
};
static_assert(sizeof(StateInfo) == 36 && offsetof(StateInfo, normalizedTime) == 12 && offsetof(StateInfo, nodeFlag) == 32);

struct TransitionInfo {
  uint32_t matchIdA;
  uint32_t extraId;
  uint32_t id;
  float progress;
  uint32_t anyState;  // 1 when the transition came from the any-state list
  uint32_t pathFlags;
};
static_assert(sizeof(TransitionInfo) == 24);

// The listener key of a state: its first id.
inline uint32_t StateInfoKey(const StateInfo* info) { return info != nullptr ? info->matchIdA : 0; }

// The info of state stateIndex of the machine: its role (0 the memory's current state, 1 its next
// state, 2 any other) picks the time, duration and speed multiplier. False when the index is not a
// state of the machine.
bool FillStateInfo(const StateMachineDefinition* machine, const StateMachineMemory* memory, uint32_t stateIndex,
                   StateInfo* out);
