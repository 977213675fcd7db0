/*
 * Builds controller, state machine, state and layer records in a relocatable blob, frees them
 * again, and answers two lookups over them. The builders that hold slot arrays share one path:
 * allocate the record, allocate and fill the arrays, link them, and write the counts last; on
 * failure they free their own allocations and return null. Referenced records stay the caller's,
 * so a whole controller is built from the tree upwards. BuildSingleClipController runs that chain
 * for one clip, and FreeSingleClipController walks the same links down before it releases
 * anything.
 */
#include "animation/controller/state_definition_builders.h"

#include <cstring>

#include "animation/values/blend_tree_weights.h"
#include "foundation/hashes/crc32.h"
#include "foundation/reporting/report.h"

namespace {

// count slots referencing records (null records give null slots); null when count is 0 or it
// failed (failed then set).
template <class T>
RelativeOffset* NewSlots(T* const* records, uint32_t count, BlobAllocator& allocator, bool* failed) {
  // An empty list is no failure: the result is null and failed stays as it was, so callers must
  // test failed and not the pointer.
  if (count == 0) return nullptr;
  auto* slots = static_cast<RelativeOffset*>(allocator.Allocate(size_t{count} * 4, 4));
  if (slots == nullptr) {
    *failed = true;
    return nullptr;
  }
  // Zeroed slots read as null, which is why the loop can pass over null records without touching
  // their slots.
  std::memset(slots, 0, size_t{count} * 4);
  for (uint32_t i = 0; i < count; ++i) {
    // When a record is out of reach the array is still returned, with failed set, so that the
    // caller can free it.
    if (records[i] != nullptr && !slots[i].Set(records[i])) *failed = true;
  }
  return slots;
}

// Points field at target (null stays null); false when out of reach.
bool Link(RelativeOffset& field, const void* target) {
  // Clearing first makes a null target end as a null reference whatever the field held before.
  field.Clear();
  return target == nullptr || field.Set(target);
}

}  // namespace

// Trees are stored densely, with one index per motion track to find them. For trees {A, null, B}
// the indices are {0, -1, 1}, the tree array is {A, B} and blendTreeCount is 2. The parameter
// record is only read during the call; the given trees and transitions are referenced, not copied.
StateDefinition* BuildStateDefinition(const StateDefinitionParameters& parameters) {
  if (parameters.allocator == nullptr) return nullptr;
  BlobAllocator& allocator = *parameters.allocator;
  StateDefinition* state = NewControllerRecord<StateDefinition>(allocator);
  if (state == nullptr) return nullptr;  // reported by the allocator
  state->outputFlag = parameters.outputFlag;
  state->completeWithDefaults = parameters.completeWithDefaults;
  state->nodeFlag = parameters.nodeFlag;
  state->mirror = parameters.mirror;
  state->matchIdA = parameters.matchIdA;
  state->matchIdB = parameters.matchIdB;
  state->matchIdC = parameters.matchIdC;
  state->nodeTag = parameters.nodeTag;
  state->speedParameterId = parameters.speedParameterId;
  state->mirrorParameterId = parameters.mirrorParameterId;
  state->phaseOffsetParameterId = parameters.phaseOffsetParameterId;
  state->speed = parameters.speed;
  state->phaseOffset = parameters.phaseOffset;

  bool failed = false;
  const uint32_t tracks = parameters.motionTrackCount;
  int32_t* indices = nullptr;
  if (tracks != 0) {
    indices = static_cast<int32_t*>(allocator.Allocate(size_t{tracks} * 4, 4));
    // From here each later allocation is skipped once failed is set, leaving its pointer null for
    // the shared cleanup below.
    failed = indices == nullptr;
  }
  uint32_t treeCount = 0;
  for (uint32_t t = 0; t < tracks && !failed; ++t) {
    // The post-increment hands out the next dense slot and counts the non-null trees at the same
    // time; treeCount then sizes the tree array.
    indices[t] = parameters.trees[t] != nullptr ? static_cast<int32_t>(treeCount++) : -1;
  }
  RelativeOffset* transitions = failed ? nullptr : NewSlots(parameters.transitions, parameters.transitionCount, allocator, &failed);
  RelativeOffset* trees = nullptr;
  if (!failed && treeCount != 0) {
    trees = static_cast<RelativeOffset*>(allocator.Allocate(size_t{treeCount} * 4, 4));
    failed = trees == nullptr;
    // Walks the tracks in the same order as the index loop, so slot matches the number already
    // written to indices for each tree.
    for (uint32_t t = 0, slot = 0; t < tracks && !failed; ++t) {
      if (parameters.trees[t] == nullptr) continue;
      // This array is not zeroed after allocation as in NewSlots, so each slot is cleared before
      // it is set.
      trees[slot].Clear();
      if (!trees[slot++].Set(parameters.trees[t])) failed = true;
    }
  }
  // The short circuit keeps arrays from being linked after an earlier failure. Zero tracks or
  // transitions leave null arrays, which Link accepts.
  failed = failed || !Link(state->blendTreeIndices, indices) || !Link(state->transitions, transitions) ||
           !Link(state->blendTrees, trees);
  if (failed) {
    ENGINE_REPORT(kReportMemoryError, "Could not build a state of %u motion tracks and %u transitions", tracks,
                  parameters.transitionCount);
    // The local pointers are used here, not the state's references, because a failure may come
    // before the arrays were linked.
    BlobAllocator::FreeIfPresent(trees, allocator);
    BlobAllocator::FreeIfPresent(transitions, allocator);
    BlobAllocator::FreeIfPresent(indices, allocator);
    allocator.Free(state);
    return nullptr;
  }
  // Counts are written once the arrays are linked, so a returned state has no count without its
  // array.
  state->motionTrackCount = tracks;
  state->transitionCount = parameters.transitionCount;
  state->blendTreeCount = treeCount;
  return state;
}

void FreeStateDefinition(StateDefinition* state, BlobAllocator& allocator) {
  if (state == nullptr) return;
  // The arrays are reached through offsets inside the state, so the state itself has to go last.
  BlobAllocator::FreeIfPresent(state->blendTrees.Get<void>(), allocator);
  BlobAllocator::FreeIfPresent(state->blendTreeIndices.Get<void>(), allocator);
  BlobAllocator::FreeIfPresent(state->transitions.Get<void>(), allocator);
  allocator.Free(state);
}

// Works as BuildStateDefinition does, with three slot arrays. defaultState and motionTrackCount
// are stored as given, so the caller must pass values that fit the states.
StateMachineDefinition* BuildStateMachineDefinition(StateDefinition* const* states, uint32_t stateCount,
                                                    uint32_t defaultState, TransitionDefinition* const* anyStateTransitions,
                                                    uint32_t anyStateCount, SelectorDefinition* const* selectors,
                                                    uint32_t selectorCount, uint32_t motionTrackCount,
                                                    BlobAllocator& allocator) {
  StateMachineDefinition* machine = NewControllerRecord<StateMachineDefinition>(allocator);
  if (machine == nullptr) return nullptr;  // reported by the allocator
  bool failed = false;
  RelativeOffset* stateSlots = NewSlots(states, stateCount, allocator, &failed);
  // After a failed array the later ones are not tried and stay null, which the cleanup passes
  // over.
  RelativeOffset* anySlots = failed ? nullptr : NewSlots(anyStateTransitions, anyStateCount, allocator, &failed);
  RelativeOffset* selectorSlots = failed ? nullptr : NewSlots(selectors, selectorCount, allocator, &failed);
  failed = failed || !Link(machine->states, stateSlots) || !Link(machine->anyStateTransitions, anySlots) ||
           !Link(machine->selectors, selectorSlots);
  if (failed) {
    ENGINE_REPORT(kReportMemoryError, "Could not build a state machine of %u states", stateCount);
    BlobAllocator::FreeIfPresent(selectorSlots, allocator);
    BlobAllocator::FreeIfPresent(anySlots, allocator);
    BlobAllocator::FreeIfPresent(stateSlots, allocator);
    allocator.Free(machine);
    return nullptr;
  }
  machine->stateCount = stateCount;
  machine->anyStateTransitionCount = anyStateCount;
  machine->selectorCount = selectorCount;
  machine->defaultStateIndex = defaultState;
  machine->motionTrackCount = motionTrackCount;
  return machine;
}

void FreeStateMachineDefinition(StateMachineDefinition* machine, BlobAllocator& allocator) {
  if (machine == nullptr) return;
  // Only slot arrays are released; whoever still needs the states must fetch their pointers before
  // this call.
  BlobAllocator::FreeIfPresent(machine->selectors.Get<void>(), allocator);
  BlobAllocator::FreeIfPresent(machine->anyStateTransitions.Get<void>(), allocator);
  BlobAllocator::FreeIfPresent(machine->states.Get<void>(), allocator);
  allocator.Free(machine);
}

LayerDefinition* NewLayerDefinition(uint32_t stateMachineIndex, uint32_t motionTrackIndex, BlobAllocator& allocator) {
  LayerDefinition* layer = NewControllerRecord<LayerDefinition>(allocator);
  if (layer == nullptr) return nullptr;  // reported by the allocator
  layer->stateMachineIndex = stateMachineIndex;
  layer->motionTrackIndex = motionTrackIndex;
  return layer;
}

// On failure only the record and its two slot arrays are freed. The layers, machines, bindings and
// default values remain the caller's, and BuildSingleClipController relies on this to release them
// itself without a double free.
ControllerDefinition* BuildControllerDefinition(uint32_t layerCount, LayerDefinition* const* layers,
                                                uint32_t stateMachineCount, StateMachineDefinition* const* stateMachines,
                                                ValueBindingSet* bindings, AnimatedValueArray* defaultValues,
                                                BlobAllocator& allocator) {
  ControllerDefinition* definition = NewControllerRecord<ControllerDefinition>(allocator);
  if (definition == nullptr) return nullptr;  // reported by the allocator
  bool failed = false;
  RelativeOffset* layerSlots = NewSlots(layers, layerCount, allocator, &failed);
  RelativeOffset* machineSlots = failed ? nullptr : NewSlots(stateMachines, stateMachineCount, allocator, &failed);
  // Bindings and default values are single records, so they are linked directly, without a slot
  // array.
  failed = failed || !Link(definition->layers, layerSlots) || !Link(definition->stateMachines, machineSlots) ||
           !Link(definition->valueBindings, bindings) || !Link(definition->defaultValues, defaultValues);
  if (failed) {
    ENGINE_REPORT(kReportMemoryError, "Could not build a controller of %u layers", layerCount);
    BlobAllocator::FreeIfPresent(machineSlots, allocator);
    BlobAllocator::FreeIfPresent(layerSlots, allocator);
    allocator.Free(definition);
    return nullptr;
  }
  definition->layerCount = layerCount;
  definition->stateMachineCount = stateMachineCount;
  return definition;
}

// The slots are the controller's only way to its layers and machines, so this must be the last
// step of a teardown.
void FreeControllerDefinitionArrays(ControllerDefinition* definition, BlobAllocator& allocator) {
  if (definition == nullptr) return;
  BlobAllocator::FreeIfPresent(definition->stateMachines.Get<void>(), allocator);
  BlobAllocator::FreeIfPresent(definition->layers.Get<void>(), allocator);
  allocator.Free(definition);
}

int32_t FindStateById(const StateMachineDefinition* machine, uint32_t id) {
  if (machine == nullptr) return -1;
  for (uint32_t i = 0; i < machine->stateCount; ++i) {
    // A slot may be null, as the builder allows, and is then skipped without shifting the indices
    // of later states.
    const StateDefinition* state = RecordArrayElement<StateDefinition>(machine->states, i);
    if (state != nullptr && (state->matchIdC == id || state->matchIdB == id || state->matchIdA == id)) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

// Goes from track to index to tree. With indices {0, -1, 1}, track 2 reads 1 and gets the second
// tree, while track 1 reads -1 and gets null. The track check also covers a state without tracks,
// whose index array is null.
const BlendTreeDefinition* GetStateBlendTree(const StateDefinition* state, uint32_t motionTrack) {
  if (state == nullptr || motionTrack >= state->motionTrackCount) return nullptr;
  const int32_t index = state->blendTreeIndices.Get<int32_t>()[motionTrack];
  // The sign is tested before the cast, since -1 as unsigned would be a huge index.
  if (index < 0 || static_cast<uint32_t>(index) >= state->blendTreeCount) return nullptr;
  return RecordArrayElement<BlendTreeDefinition>(state->blendTrees, static_cast<uint32_t>(index));
}

ControllerDefinition* BuildSingleClipController(const char* clipName, const ControllerDefinition* definition,
                                                BlobAllocator& allocator) {
  const ValueBindingSet* sourceBindings = definition != nullptr ? definition->valueBindings.Get<ValueBindingSet>() : nullptr;
  const AnimatedValueArray* sourceDefaults =
      definition != nullptr ? definition->defaultValues.Get<AnimatedValueArray>() : nullptr;
  const uint32_t bindingCount = sourceBindings != nullptr ? sourceBindings->count : 0;
  // A null clip name is hashed as an empty one, because strlen cannot take null.
  const char* name = clipName != nullptr ? clipName : "";

  // Each step below runs only if the one before gave a record, so any refusal carries a null down
  // to controller and one test is enough.
  BlendTreeDefinition* tree = MakeSingleClipBlendTree(0, allocator);
  StateDefinitionParameters parameters;
  // The address of a local suffices, since the builder copies no pointer to this one-element list
  // and only links the tree itself.
  parameters.trees = &tree;
  parameters.motionTrackCount = 1;
  parameters.matchIdA = Crc32(name, std::strlen(name));
  parameters.allocator = &allocator;
  StateDefinition* state = tree != nullptr ? BuildStateDefinition(parameters) : nullptr;
  StateMachineDefinition* machine =
      state != nullptr ? BuildStateMachineDefinition(&state, 1, 0, nullptr, 0, nullptr, 0, 1, allocator) : nullptr;
  LayerDefinition* layer = machine != nullptr ? NewLayerDefinition(0, 0, allocator) : nullptr;
  ValueBindingSet* bindings = layer != nullptr ? MakeValueBindingSet(0, bindingCount, allocator) : nullptr;
  AnimatedValueArray* defaults = bindings != nullptr ? BuildValueArray(bindings, allocator) : nullptr;
  ControllerDefinition* controller =
      defaults != nullptr ? BuildControllerDefinition(1, &layer, 1, &machine, bindings, defaults, allocator) : nullptr;
  if (controller == nullptr) {
    // Each step reported its refusal.
    if (defaults != nullptr) FreeValueArray(defaults, allocator);
    // Pieces that were never made are null and skipped. The machine and state calls free only
    // those records and their arrays, so the tree needs its own call.
    if (bindings != nullptr) BlobAllocator::FreeWithChild(bindings, allocator);
    BlobAllocator::FreeIfPresent(layer, allocator);
    FreeStateMachineDefinition(machine, allocator);
    FreeStateDefinition(state, allocator);
    if (tree != nullptr) FreeBlendTree(tree, allocator);
    return nullptr;
  }
  // A new layer starts with no mask and weight 0, so the full mask and full weight are set here.
  HumanoidPoseMask::SetAll(&layer->humanoidMask);
  layer->ikMessageEnabled = 1;
  layer->defaultWeight = 1.0f;
  // A nonzero count also proves that sourceBindings is not null.
  if (bindingCount != 0) {
    std::memcpy(bindings->Bindings(), sourceBindings->Bindings(), size_t{bindingCount} * sizeof(ValueBinding));
  }
  if (sourceDefaults != nullptr) CopyValues(sourceDefaults, defaults);
  return controller;
}

// Only element 0 of each array is released, so this suits controllers of the single-clip shape
// alone.
void FreeSingleClipController(ControllerDefinition* controller, BlobAllocator& allocator) {
  if (controller == nullptr) return;
  // Machine, state and tree are looked up from the top before any free, because each pointer is
  // found through the arrays of the record above it.
  StateMachineDefinition* machine = RecordArrayElement<StateMachineDefinition>(controller->stateMachines, 0);
  StateDefinition* state = machine != nullptr ? RecordArrayElement<StateDefinition>(machine->states, 0) : nullptr;
  BlendTreeDefinition* tree = state != nullptr ? RecordArrayElement<BlendTreeDefinition>(state->blendTrees, 0) : nullptr;
  if (tree != nullptr) FreeBlendTree(tree, allocator);
  FreeStateDefinition(state, allocator);
  FreeStateMachineDefinition(machine, allocator);
  BlobAllocator::FreeIfPresent(RecordArrayElement<LayerDefinition>(controller->layers, 0), allocator);
  if (auto* bindings = controller->valueBindings.Get<ValueBindingSet>()) BlobAllocator::FreeWithChild(bindings, allocator);
  if (auto* defaults = controller->defaultValues.Get<AnimatedValueArray>()) FreeValueArray(defaults, allocator);
  // Comes last because the layer, bindings and defaults above are still read through the
  // controller.
  FreeControllerDefinitionArrays(controller, allocator);
}
