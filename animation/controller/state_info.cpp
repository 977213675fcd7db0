/*
 * Fills the record that scripts receive about one state, joining the ids, speed and tag of its
 * definition with the times kept in the machine's memory.
 */
#include "animation/controller/state_info.h"

#include "animation/controller/state_graph_access.h"

bool FillStateInfo(const StateMachineDefinition* machine, const StateMachineMemory* memory, uint32_t stateIndex,
                   StateInfo* out) {
  // A false return leaves out untouched.
  if (machine == nullptr || memory == nullptr || stateIndex >= machine->stateCount) return false;
  const StateDefinition* state = GetMachineState(machine, static_cast<int32_t>(stateIndex));
  if (state == nullptr) return false;
  const int32_t index = static_cast<int32_t>(stateIndex);
  // Current is tested before next, so a state that is both reports the current side. With
  // currentState 2 and nextState 5, index 5 gets role 1 and index 3 gets role 2.
  const int role = index == memory->currentState ? 0 : (index == memory->nextState ? 1 : 2);
  *out = StateInfo{};
  out->matchIdC = state->matchIdC;
  out->matchIdB = state->matchIdB;
  out->matchIdA = state->matchIdA;
  out->normalizedTime = role == 0 ? memory->currentTime : (role == 1 ? memory->nextTime : 1.0f);
  out->duration = role == 0 ? memory->currentDuration : (role == 1 ? memory->nextDuration : memory->previousDuration);
  out->speed = state->speed;
  out->speedMultiplier = role == 0 ? memory->currentSpeed : (role == 1 ? memory->nextSpeed : memory->unused60);
  out->nodeTag = state->nodeTag;
  out->nodeFlag = state->nodeFlag != 0 ? 1 : 0;
  return true;
}
