/*
 * Builds a controller definition in allocator memory, as records joined by offsets measured from
 * the offset field itself. BuildStateRingController makes the root, then one layer and one state
 * machine per step, and has BuildState fill each state with a single-leaf blend tree and its ring
 * transitions; float parameters come last. NewRecordArray and NewWordArray do the array work for
 * both. A failure at any depth ends the build with null, and nothing here returns the memory
 * already taken.
 */
#include "animation/controller/controller_blob_builder.h"

#include <cstdio>
#include <cstring>

#include "objects/geometry/geometry_types.h"

// Allocates one block of slots and then each record separately. The count and the offset are set
// only after every record exists, so a failed call leaves an empty array rather than a partly
// filled one.
template <class T>
bool NewRecordArray(uint32_t& count, RelativeOffset& slots, uint32_t n, BlobAllocator& allocator) {
  count = 0;
  slots.Clear();
  if (n == 0) return true;
  auto* first = static_cast<RelativeOffset*>(allocator.Allocate(size_t{n} * 4, 4));
  if (first == nullptr) return false;
  for (uint32_t i = 0; i < n; ++i) {
    first[i].Clear();
    T* record = NewControllerRecord<T>(allocator);
    if (record == nullptr || !first[i].Set(record)) return false;
  }
  if (!slots.Set(first)) return false;
  count = n;
  return true;
}

// T must be 4 bytes wide, as the sizes are fixed at 4 per element. Null means failure only when n
// is not 0, so the callers here ask for at least one word before treating null as an error.
template <class T>
T* NewWordArray(uint32_t& count, RelativeOffset& data, uint32_t n, BlobAllocator& allocator) {
  count = 0;
  data.Clear();
  if (n == 0) return nullptr;
  auto* words = static_cast<T*>(allocator.Allocate(size_t{n} * 4, 4));
  if (words == nullptr) return nullptr;
  std::memset(words, 0, size_t{n} * 4);
  if (!data.Set(words)) return nullptr;
  count = n;
  return words;
}

// The template bodies are in this source file, so other files can link only against the types
// instantiated here; a new record type needs its own line.
#define CONTROLLER_RECORD_ARRAY(T) \
  template bool NewRecordArray<T>(uint32_t&, RelativeOffset&, uint32_t, BlobAllocator&);
CONTROLLER_RECORD_ARRAY(LayerDefinition)
CONTROLLER_RECORD_ARRAY(StateMachineDefinition)
CONTROLLER_RECORD_ARRAY(StateDefinition)
CONTROLLER_RECORD_ARRAY(TransitionDefinition)
CONTROLLER_RECORD_ARRAY(ConditionDefinition)
CONTROLLER_RECORD_ARRAY(SelectorDefinition)
CONTROLLER_RECORD_ARRAY(SelectorTransitionDefinition)
CONTROLLER_RECORD_ARRAY(BlendTreeDefinition)
CONTROLLER_RECORD_ARRAY(BlendNodeDefinition)
#undef CONTROLLER_RECORD_ARRAY
template uint32_t* NewWordArray<uint32_t>(uint32_t&, RelativeOffset&, uint32_t, BlobAllocator&);
template int32_t* NewWordArray<int32_t>(uint32_t&, RelativeOffset&, uint32_t, BlobAllocator&);
template float* NewWordArray<float>(uint32_t&, RelativeOffset&, uint32_t, BlobAllocator&);

namespace {
// The hash of a name, which goes into the table when there is one.
uint32_t NameHash(const char* text, HashedNameTable* names) {
  return names != nullptr ? HashedNameTable::AddPath(*names, text) : ComputeCrc32String(text);
}

bool BuildState(StateDefinition& state, const StateRingShape& shape, uint32_t index, BlobAllocator& allocator) {
  char generated[32];
  // The index restarts in each machine, so states at the same index in different machines share a
  // name and therefore a matchIdA.
  const char* name = shape.stateNames != nullptr ? shape.stateNames[index] : nullptr;
  if (name == nullptr) {
    std::snprintf(generated, sizeof generated, "State %u", index);
    name = generated;
  }
  state.matchIdA = NameHash(name, shape.names);
  int32_t* trackTrees = NewWordArray<int32_t>(state.motionTrackCount, state.blendTreeIndices, 1, allocator);
  if (trackTrees == nullptr || !NewRecordArray<BlendTreeDefinition>(state.blendTreeCount, state.blendTrees, 1, allocator)) {
    return false;
  }
  trackTrees[0] = 0;
  BlendTreeDefinition* tree = RecordArrayElement<BlendTreeDefinition>(state.blendTrees, 0);
  if (!NewRecordArray<BlendNodeDefinition>(tree->nodeCount, tree->nodes, 1, allocator)) return false;
  BlendNodeDefinition* leaf = RecordArrayElement<BlendNodeDefinition>(tree->nodes, 0);
  // With 2 clips, state 3 gets clip 1. Without clips the index is -1, which also avoids a
  // remainder by zero.
  leaf->clipIndex = shape.clipCount != 0 ? static_cast<int32_t>(index % shape.clipCount) : -1;
  leaf->durationFactor = 1.0f;
  // A lone state gets no transitions: it has no other state to lead to, and the remainder by
  // statesPerMachine - 1 below would divide by zero.
  const uint32_t transitions = shape.statesPerMachine > 1 ? shape.transitionsPerState : 0;
  if (!NewRecordArray<TransitionDefinition>(state.transitionCount, state.transitions, transitions, allocator)) {
    return false;
  }
  for (uint32_t t = 0; t < transitions; ++t) {
    TransitionDefinition* transition = RecordArrayElement<TransitionDefinition>(state.transitions, t);
    // The inner remainder keeps a state from leading to itself. With 4 states, state 2 leads to 3,
    // 0 and 1 for t = 0, 1, 2, and t = 3 wraps round to state 3 again.
    transition->destination = (index + 1 + t % (shape.statesPerMachine - 1)) % shape.statesPerMachine;
    transition->exitPoint = shape.exitPoint;
    transition->hasExitPoint = 1;
    transition->duration = shape.duration;
  }
  return true;
}
}  // namespace

ControllerDefinition* BuildStateRingController(const StateRingShape& shape, BlobAllocator& allocator) {
  ControllerDefinition* root = NewControllerRecord<ControllerDefinition>(allocator);
  auto* bindings = NewControllerRecord<ValueBindingSet>(allocator);
  auto* values = NewControllerRecord<AnimatedValueArray>(allocator);
  // The null checks stand first so that short-circuiting keeps the Set calls off a null record.
  if (root == nullptr || bindings == nullptr || values == nullptr || !root->valueBindings.Set(bindings) ||
      !root->defaultValues.Set(values) ||
      !NewRecordArray<LayerDefinition>(root->layerCount, root->layers, shape.machineCount, allocator) ||
      !NewRecordArray<StateMachineDefinition>(root->stateMachineCount, root->stateMachines, shape.machineCount,
                                              allocator)) {
    return nullptr;
  }
  for (uint32_t m = 0; m < shape.machineCount; ++m) {
    LayerDefinition* layer = RecordArrayElement<LayerDefinition>(root->layers, m);
    char layerName[32];
    std::snprintf(layerName, sizeof layerName, "Layer %u", m);
    layer->stateMachineIndex = m;
    layer->nameHash = NameHash(layerName, shape.names);
    layer->defaultWeight = 1.0f;
    StateMachineDefinition* machine = RecordArrayElement<StateMachineDefinition>(root->stateMachines, m);
    // Must equal the one track BuildState gives every state; the check made when a controller is
    // read back compares the two.
    machine->motionTrackCount = 1;
    if (!NewRecordArray<StateDefinition>(machine->stateCount, machine->states, shape.statesPerMachine, allocator)) {
      return nullptr;
    }
    for (uint32_t s = 0; s < shape.statesPerMachine; ++s) {
      if (!BuildState(*RecordArrayElement<StateDefinition>(machine->states, s), shape, s, allocator)) return nullptr;
    }
  }
  // A count without names adds no parameters, and the bindings and values keep their default
  // records.
  if (shape.floatParameterCount > 0 && shape.floatParameterNames != nullptr) {
    auto* records = static_cast<ValueBinding*>(allocator.Allocate(sizeof(ValueBinding) * shape.floatParameterCount, 4));
    if (records == nullptr || !bindings->bindings.Set(records) ||
        NewWordArray<float>(values->floats.count, values->floats.data, shape.floatParameterCount, allocator) ==
            nullptr) {
      return nullptr;
    }
    for (uint32_t p = 0; p < shape.floatParameterCount; ++p) {
      // Binding p points at float p, whose default is the zero NewWordArray wrote. The binding
      // block is not cleared beforehand, so this loop has to write every record before the count
      // below makes them visible.
      records[p] = ValueBinding{NameHash(shape.floatParameterNames[p], shape.names), kValueKindFloat, p};
    }
    bindings->count = shape.floatParameterCount;
  }
  return root;
}
