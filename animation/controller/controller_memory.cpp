/*
 * Builds and frees the run-time memory of a controller and looks up the transition a state machine
 * is in. A controller's memory is a tree of separate allocations joined by relative offsets: state
 * machine slots, layer weights, parameter values and one memory per state machine. Creation zeroes
 * each block and raises a count only once its array is linked, so the free function can also take
 * down a half-built tree. The same allocator has to be used for creating and freeing.
 */
#include "animation/controller/controller_memory.h"

#include <cstring>

#include "foundation/reporting/report.h"

StateMachineMemory* CreateStateMachineMemory(const StateMachineDefinition* machine, BlobAllocator& allocator) {
  auto* memory = static_cast<StateMachineMemory*>(allocator.Allocate(sizeof(StateMachineMemory), 4));
  if (memory == nullptr) return nullptr;  // reported by the allocator
  std::memset(static_cast<void*>(memory), 0, sizeof *memory);
  // The zero fill would mean transition 0, so "no transition" needs an explicit -1, which
  // GetActiveTransition tests for.
  memory->activeTransition = -1;
  memory->activeTransitionSource = -1;
  memory->pathFlags = 1;
  memory->currentState = machine != nullptr ? static_cast<int32_t>(machine->defaultStateIndex) : 0;
  const uint32_t tracks = machine != nullptr ? machine->motionTrackCount : 0;
  // A machine without motion tracks keeps the zeroed offset and count and needs no second
  // allocation.
  if (tracks == 0) return memory;
  auto* fades = static_cast<float*>(allocator.Allocate(size_t{tracks} * 4, 4));
  // Both a missing array and an offset that cannot be stored end the creation; the array and the
  // record are freed here, so the caller sees either a complete memory or null.
  if (fades == nullptr || !memory->motionTrackFades.Set(fades)) {
    BlobAllocator::FreeIfPresent(fades, allocator);
    allocator.Free(memory);
    return nullptr;
  }
  std::memset(fades, 0, size_t{tracks} * 4);
  memory->motionTrackCount = tracks;
  return memory;
}

ControllerMemory* CreateControllerMemory(const ControllerDefinition* definition, BlobAllocator& allocator) {
  if (definition == nullptr) return nullptr;
  auto* memory = static_cast<ControllerMemory*>(allocator.Allocate(sizeof(ControllerMemory), 4));
  if (memory == nullptr) return nullptr;  // reported by the allocator
  std::memset(static_cast<void*>(memory), 0, sizeof *memory);
  bool failed = false;
  const uint32_t machines = definition->stateMachineCount;
  const uint32_t layers = definition->layerCount;
  RelativeOffset* slots = nullptr;
  if (machines != 0) {
    slots = static_cast<RelativeOffset*>(allocator.Allocate(size_t{machines} * 4, 4));
    failed = slots == nullptr || !memory->stateMachines.Set(slots);
    if (!failed) {
      // Empty slots have to be in place before the count is published, since a later failure makes
      // FreeControllerMemory walk all of them, including those not yet filled.
      std::memset(slots, 0, size_t{machines} * 4);
      memory->stateMachineCount = machines;
    }
  }
  float* weights = nullptr;
  if (!failed && layers != 0) {
    weights = static_cast<float*>(allocator.Allocate(size_t{layers} * 4, 4));
    failed = weights == nullptr || !memory->layerWeights.Set(weights);
    if (!failed) {
      memory->layerCount = layers;
      for (uint32_t l = 0; l < layers; ++l) {
        const LayerDefinition* layer = RecordArrayElement<LayerDefinition>(definition->layers, l);
        // A missing layer record gives weight 0 instead of stopping the creation.
        weights[l] = layer != nullptr ? layer->defaultWeight : 0.0f;
      }
    }
  }
  if (!failed) {
    AnimatedValueArray* values = BuildValueArray(definition->valueBindings.Get<ValueBindingSet>(), allocator);
    failed = values == nullptr || !memory->parameterValues.Set(values);
    // Values that could not be linked are unreachable from memory, so FreeControllerMemory would
    // miss them and they are freed on the spot.
    if (values != nullptr && failed) FreeValueArray(values, allocator);
    const auto* defaults = definition->defaultValues.Get<AnimatedValueArray>();
    if (!failed && defaults != nullptr) CopyValues(defaults, values);
  }
  // The loop stops at the first failure. With three machines and a failure on the second, slot 0
  // is filled while slots 1 and 2 are still zero.
  for (uint32_t m = 0; m < machines && !failed; ++m) {
    StateMachineMemory* machine =
        CreateStateMachineMemory(RecordArrayElement<StateMachineDefinition>(definition->stateMachines, m), allocator);
    failed = machine == nullptr || !slots[m].Set(machine);
    if (machine != nullptr && failed) BlobAllocator::FreeWithChild(machine, allocator);
  }
  if (failed) {
    ENGINE_REPORT(kReportMemoryError, "Could not create the memory of a controller of %u layers and %u state machines",
                  layers, machines);
    FreeControllerMemory(memory, allocator);
    return nullptr;
  }
  return memory;
}

void FreeControllerMemory(ControllerMemory* memory, BlobAllocator& allocator) {
  if (memory == nullptr) return;
  // The machines go first, because their addresses are read from the slot array that is freed
  // further down.
  for (uint32_t m = 0; m < memory->stateMachineCount; ++m) {
    BlobAllocator::FreeWithChild(RecordArrayElement<StateMachineMemory>(memory->stateMachines, m), allocator);
  }
  FreeValueArray(memory->parameterValues.Get<AnimatedValueArray>(), allocator);
  BlobAllocator::FreeIfPresent(memory->layerWeights.Get<void>(), allocator);
  BlobAllocator::FreeIfPresent(memory->stateMachines.Get<void>(), allocator);
  allocator.Free(memory);
}

// Resolves the stored indices to a definition, or null when no transition is active or an index is
// out of range. Source -1 selects the any-state list; otherwise the source is a state index, so
// transition 2 with source 5 is the third transition of state 5.
const TransitionDefinition* GetActiveTransition(const StateMachineDefinition* machine, const StateMachineMemory* memory) {
  if (machine == nullptr || memory == nullptr || memory->activeTransition < 0) return nullptr;
  const auto index = static_cast<uint32_t>(memory->activeTransition);
  if (memory->activeTransitionSource == -1) {
    return index < machine->anyStateTransitionCount
               ? RecordArrayElement<TransitionDefinition>(machine->anyStateTransitions, index)
               : nullptr;
  }
  if (memory->activeTransitionSource < 0 || static_cast<uint32_t>(memory->activeTransitionSource) >= machine->stateCount) {
    return nullptr;
  }
  const StateDefinition* state =
      RecordArrayElement<StateDefinition>(machine->states, static_cast<uint32_t>(memory->activeTransitionSource));
  if (state == nullptr || index >= state->transitionCount) return nullptr;
  return RecordArrayElement<TransitionDefinition>(state->transitions, index);
}
