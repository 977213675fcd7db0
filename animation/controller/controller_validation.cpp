/*
 * Checks a controller definition from the top down and answers the first fault as a fixed text, or
 * null when there is none. FindControllerDefinitionFault goes through the layers, then each
 * machine with its states, blend trees, transitions and selectors, and last the parameter bindings
 * against the default values. The order matters: AllSlotsFilled runs on an array before its
 * records are dereferenced, so the later steps do without null tests. Offsets are tested for null
 * and indices against their counts; a non-null offset is taken to lead to its record.
 */
#include "animation/controller/controller_validation.h"

#include "foundation/containers/dynamic_array.h"

namespace {

// Storage present for a non-empty array.
bool HasStorage(uint32_t count, const RelativeOffset& data) { return count == 0 || !data.IsNull(); }

// Every slot of a record array holds a record.
template <class T>
bool AllSlotsFilled(uint32_t count, const RelativeOffset& slots) {
  // An empty array passes with or without storage; a count above zero needs the storage before its
  // slots are looked at.
  if (!HasStorage(count, slots)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    if (RecordArrayElement<T>(slots, i) == nullptr) return false;
  }
  return true;
}

// The mode needs no check here, since a mode outside the listed ones simply never holds.
const char* CheckConditions(uint32_t count, const RelativeOffset& conditions) {
  return AllSlotsFilled<ConditionDefinition>(count, conditions) ? nullptr : "a condition is missing";
}

const char* CheckTransitions(uint32_t count, const RelativeOffset& slots, const StateMachineDefinition& machine) {
  // The whole array is checked before the loop, which then dereferences each transition directly.
  if (!AllSlotsFilled<TransitionDefinition>(count, slots)) return "a transition is missing";
  for (uint32_t i = 0; i < count; ++i) {
    const TransitionDefinition* transition = RecordArrayElement<TransitionDefinition>(slots, i);
    if (const char* fault = CheckConditions(transition->conditionCount, transition->conditions)) return fault;
    if (const char* fault = FindTransitionDestinationFault(transition->destination, machine)) return fault;
  }
  return nullptr;
}

}  // namespace

// With 5 states and 2 selectors, destinations 0 to 4 are states and 30000 and 30001 are selectors;
// 5 and 30002 are faults.
const char* FindTransitionDestinationFault(uint32_t destination, const StateMachineDefinition& machine) {
  if (destination < machine.stateCount) return nullptr;
  // The lower bound must be tested first: the subtraction is unsigned and would wrap for a
  // destination below the base.
  if (destination >= kSelectorIndexBase && destination - kSelectorIndexBase < machine.selectorCount) return nullptr;
  return "a transition leads to a state or selector the machine does not have";
}

const char* FindBlendNodeDataFault(const BlendNodeDefinition& node) {
  const uint32_t children = node.childCount;
  // A node without children, such as a leaf, needs no tables, so its blend type does not matter.
  if (children == 0) return nullptr;
  if (node.blendType == 0) {
    const auto* data = node.data1d.Get<BlendNode1dData>();
    // The count is compared before the storage; as children is not 0 here, a match also means that
    // the thresholds must be present.
    if (data == nullptr || data->thresholdCount != children || !HasStorage(data->thresholdCount, data->thresholds)) {
      return "a one-dimensional node has not one threshold per child";
    }
  } else if (node.blendType >= 1 && node.blendType <= 3) {
    const auto* data = node.data2d.Get<BlendNode2dData>();
    // Three children need 9 pair entries. The product is taken in 64 bits because 65536 children
    // would give 2^32, which is 0 in 32 bits and would match an empty table.
    const uint64_t pairs = uint64_t{children} * children;
    if (data == nullptr || data->childPositionCount != children || data->childMagnitudeCount != children ||
        data->pairVectorCount != pairs || data->pairScaleCount != pairs || data->neighbourListCount != children ||
        !HasStorage(data->childPositionCount, data->childPositions) ||
        !HasStorage(data->childMagnitudeCount, data->childMagnitudes) ||
        !HasStorage(data->pairVectorCount, data->pairVectors) || !HasStorage(data->pairScaleCount, data->pairScales) ||
        !HasStorage(data->neighbourListCount, data->neighbourLists)) {
      return "a two-dimensional node's tables do not match its children";
    }
    // Not null here: the list count equals children, which is above zero, and its storage was just
    // checked.
    const auto* lists = data->neighbourLists.Get<IndexList>();
    for (uint32_t i = 0; i < children; ++i) {
      if (!HasStorage(lists[i].count, lists[i].indices)) return "a neighbour list is missing";
      // May be null for an empty list; the loop then does not run.
      const auto* indices = lists[i].indices.Get<uint32_t>();
      for (uint32_t k = 0; k < lists[i].count; ++k) {
        if (indices[k] >= children) return "a neighbour list names a child the node does not have";
      }
    }
  } else if (node.blendType == 4) {
    const auto* data = node.directData.Get<BlendNodeDirectData>();
    if (data == nullptr || data->parameterCount != children || !HasStorage(data->parameterCount, data->parameterIds)) {
      return "a direct node has not one parameter per child";
    }
  }
  return nullptr;
}

namespace {

// Makes sure that a walk from the root ends: each child index must be greater than its parent's,
// so no path can return to a node and the root is nobody's child. In a tree of 5 nodes, node 2 may
// name 3 and 4, but not 1, 2 or 5.
const char* CheckBlendTree(const BlendTreeDefinition& tree, uint32_t clipCount) {
  if (!AllSlotsFilled<BlendNodeDefinition>(tree.nodeCount, tree.nodes)) return "a blend node is missing";
  for (uint32_t n = 0; n < tree.nodeCount; ++n) {
    const BlendNodeDefinition* node = RecordArrayElement<BlendNodeDefinition>(tree.nodes, n);
    // A negative index means no clip and passes; the sign is tested before the cast, which would
    // otherwise make -1 a very large index.
    if (node->clipIndex >= 0 && static_cast<uint32_t>(node->clipIndex) >= clipCount) {
      return "a blend node plays a clip the controller does not have";
    }
    if (!HasStorage(node->childCount, node->childIndices)) return "a blend node's children are missing";
    const auto* children = node->childIndices.Get<uint32_t>();
    for (uint32_t c = 0; c < node->childCount; ++c) {
      if (children[c] <= n || children[c] >= tree.nodeCount) {
        return "a blend node's child does not come after it in its tree";
      }
    }
    if (const char* fault = FindBlendNodeDataFault(*node)) return fault;
  }
  return nullptr;
}

const char* CheckState(const StateDefinition& state, const StateMachineDefinition& machine, uint32_t clipCount) {
  // Layers are checked against the machine's track count alone, so equal counts here make a
  // layer's track index valid in every state of the machine.
  if (state.motionTrackCount != machine.motionTrackCount) return "a state has not one blend tree per motion track";
  if (!HasStorage(state.motionTrackCount, state.blendTreeIndices)) return "a state's blend-tree indices are missing";
  const auto* indices = state.blendTreeIndices.Get<int32_t>();
  for (uint32_t t = 0; t < state.motionTrackCount; ++t) {
    // A negative entry means that the state plays nothing on that track. With 2 blend trees, -1, 0
    // and 1 pass and 2 is a fault.
    if (indices[t] >= 0 && static_cast<uint32_t>(indices[t]) >= state.blendTreeCount) {
      return "a state names a blend tree it does not have";
    }
  }
  if (!AllSlotsFilled<BlendTreeDefinition>(state.blendTreeCount, state.blendTrees)) return "a blend tree is missing";
  for (uint32_t t = 0; t < state.blendTreeCount; ++t) {
    if (const char* fault = CheckBlendTree(*RecordArrayElement<BlendTreeDefinition>(state.blendTrees, t), clipCount)) {
      return fault;
    }
  }
  return CheckTransitions(state.transitionCount, state.transitions, machine);
}

const char* CheckMachine(const StateMachineDefinition& machine, uint32_t clipCount) {
  if (!AllSlotsFilled<StateDefinition>(machine.stateCount, machine.states)) return "a state is missing";
  // A machine without states has no default to check, and its index is ignored.
  if (machine.stateCount != 0 && machine.defaultStateIndex >= machine.stateCount) {
    return "a state machine starts in a state it does not have";
  }
  // The machine is passed along because transitions are checked against its state and selector
  // counts, and track counts against its own.
  for (uint32_t s = 0; s < machine.stateCount; ++s) {
    if (const char* fault = CheckState(*RecordArrayElement<StateDefinition>(machine.states, s), machine, clipCount)) {
      return fault;
    }
  }
  if (const char* fault = CheckTransitions(machine.anyStateTransitionCount, machine.anyStateTransitions, machine)) {
    return fault;
  }
  if (!AllSlotsFilled<SelectorDefinition>(machine.selectorCount, machine.selectors)) return "a selector is missing";
  for (uint32_t s = 0; s < machine.selectorCount; ++s) {
    const SelectorDefinition* selector = RecordArrayElement<SelectorDefinition>(machine.selectors, s);
    // Checked inside the loop, as each selector has its own transition array; the loop below
    // relies on it.
    if (!AllSlotsFilled<SelectorTransitionDefinition>(selector->transitionCount, selector->transitions)) {
      return "a selector transition is missing";
    }
    for (uint32_t t = 0; t < selector->transitionCount; ++t) {
      const auto* transition = RecordArrayElement<SelectorTransitionDefinition>(selector->transitions, t);
      if (const char* fault = CheckConditions(transition->conditionCount, transition->conditions)) return fault;
      // The same rule as for state transitions, so a selector may lead on to another selector.
      if (const char* fault = FindTransitionDestinationFault(transition->destination, machine)) return fault;
    }
  }
  return nullptr;
}

}  // namespace

// Each binding's index names one slot of its kind's storage, each slot exactly once, and the
// default values have exactly those slots.
const char* FindControllerBindingFault(const ValueBindingSet* bindings, const AnimatedValueArray* values) {
  if (bindings != nullptr && !HasStorage(bindings->count, bindings->bindings)) return "the parameter bindings are missing";
  const ValueKindCounts counts = CountValueKinds(bindings);
  // The order here, the order of parts below and the part numbers in the switch must stay the
  // same, positions 0 to bools 5; otherwise counts would be compared with another kind's storage.
  const uint32_t partCounts[6] = {counts.positions, counts.rotations, counts.scales,
                                  counts.floats,    counts.ints,      counts.bools};
  if (values != nullptr) {
    const ValueArrayPart* parts[6] = {&values->positions, &values->rotations, &values->scales,
                                      &values->floats,    &values->ints,      &values->bools};
    for (int p = 0; p < 6; ++p) {
      if (parts[p]->count != partCounts[p] || !HasStorage(parts[p]->count, parts[p]->data)) {
        return "the default values do not match the parameter bindings";
      }
    }
  } else if (bindings != nullptr && bindings->count != 0) {
    // Without default values only an empty or absent set of bindings is accepted.
    return "the default values are missing";
  }
  // One flag per slot of every kind, kinds one after the other.
  size_t firsts[6];
  // Counts of 1, 0, 0, 2, 1 and 3 give firsts of 0, 1, 1, 1, 3 and 4 and a total of 7; int slot 0
  // then has flag 3 and bool slot 2 has flag 6.
  size_t total = 0;
  for (int p = 0; p < 6; ++p) {
    firsts[p] = total;
    total += partCounts[p];
  }
  DynamicArray<uint8_t> used;
  used.tag = kMemoryTagThreadTemp;
  // Running out of memory is answered as a fault, so an unchecked definition does not pass as a
  // good one. The marking below needs the flags to start at zero.
  if (!ResizeArrayElements(used, total, kMemoryTagThreadTemp)) return "no memory to check the parameter bindings";
  const char* fault = nullptr;
  const ValueBinding* records = bindings != nullptr ? bindings->Bindings() : nullptr;
  // No second pass looks for unused slots: when a kind has as many bindings as slots, and each
  // index is in range and not repeated, every slot is taken. Two floats with indices 0 and 1 fill
  // theirs; 0 and 0 stop at the second.
  for (uint32_t i = 0; bindings != nullptr && i < bindings->count; ++i) {
    int part = -1;
    switch (records[i].kind) {
      case kValueKindPosition: part = 0; break;
      case kValueKindRotation: part = 1; break;
      case kValueKindScale: part = 2; break;
      case kValueKindFloat: part = 3; break;
      case kValueKindInt: part = 4; break;
      case kValueKindBool:
      // Triggers share the bool storage, so a bool and a trigger with the same index collide.
      case kValueKindTrigger: part = 5; break;
      default: break;
    }
    // A binding of any other kind has no slot to mark and is passed over.
    if (part < 0) continue;
    if (records[i].index >= partCounts[part]) {
      // Leaves the loop instead of returning, so that the flags are freed below on this path too.
      fault = "a parameter binding names a slot outside its kind";
      break;
    }
    uint8_t& slot = used[firsts[part] + records[i].index];
    if (slot != 0) {
      fault = "two parameter bindings share one slot";
      break;
    }
    slot = 1;
  }
  used.FreeStorage();
  return fault;
}

// The caller must already have found every layer and state machine slot filled, as both kinds of
// record are dereferenced here without a null test.
const char* FindControllerLayerFault(const ControllerDefinition& definition) {
  for (uint32_t l = 0; l < definition.layerCount; ++l) {
    const LayerDefinition* layer = RecordArrayElement<LayerDefinition>(definition.layers, l);
    // Tested before the machine is fetched with this index.
    if (layer->stateMachineIndex >= definition.stateMachineCount) {
      return "a layer plays a state machine the controller does not have";
    }
    const StateMachineDefinition* machine =
        RecordArrayElement<StateMachineDefinition>(definition.stateMachines, layer->stateMachineIndex);
    // A machine with no motion tracks cannot be used by any layer, since even index 0 is out of
    // range.
    if (layer->motionTrackIndex >= machine->motionTrackCount) return "a layer uses a motion track its machine does not have";
    const SkeletonMask* mask = layer->skeletonMask.Get<SkeletonMask>();
    // The mask is optional: a null offset passes, and only a mask that is present must have its
    // entries.
    if (mask != nullptr && !HasStorage(mask->entryCount, mask->entries)) return "a skeleton mask's entries are missing";
  }
  return nullptr;
}

const char* FindControllerDefinitionFault(const ControllerDefinition* definition, uint32_t clipCount) {
  // No definition at all counts as having no fault, so a caller that needs one must test for null
  // itself.
  if (definition == nullptr) return nullptr;
  if (!AllSlotsFilled<StateMachineDefinition>(definition->stateMachineCount, definition->stateMachines)) {
    return "a state machine is missing";
  }
  if (!AllSlotsFilled<LayerDefinition>(definition->layerCount, definition->layers)) return "a layer is missing";
  // Comes after both slot checks because it reads the layers and the machines they name.
  if (const char* fault = FindControllerLayerFault(*definition)) return fault;
  for (uint32_t m = 0; m < definition->stateMachineCount; ++m) {
    const auto* machine = RecordArrayElement<StateMachineDefinition>(definition->stateMachines, m);
    if (const char* fault = CheckMachine(*machine, clipCount)) return fault;
  }
  return FindControllerBindingFault(definition->valueBindings.Get<ValueBindingSet>(),
                                    definition->defaultValues.Get<AnimatedValueArray>());
}
