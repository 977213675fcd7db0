/*
 * Reads and changes the running state of one controller node: its parameter values, layer weights,
 * state and transition records, playing clips, state requests and listeners. Layers, machines and
 * parameter ids come from the node's definition, while values that change come from its memory,
 * parameter values and workspace. Layer functions test the index first, because the private
 * helpers index the layer records unchecked. Parameter calls turn an id into a binding and the
 * binding into a slot, and answer with a status code that ReportParameterError can turn into
 * warnings. RequestState only records what is wanted; the current state does not change here.
 */
#include "animation/controller/controller_parameters.h"

#include <cstring>

#include "animation/bindings/clip_binding_set.h"
#include "animation/clips/motion_asset_base.h"
#include "animation/controller/controller_memory.h"
#include "animation/controller/state_definition_builders.h"
#include "animation/controller/state_graph_access.h"
#include "animation/controller/state_machine_evaluation.h"
#include "animation/nodes/clip_node.h"
#include "animation/nodes/controller_subgraph_nodes.h"
#include "animation/nodes/controller_node.h"
#include "animation/values/clip_binding_table.h"
#include "foundation/reporting/report.h"
#include "foundation/text/string_utilities.h"
#include "objects/core/object_table.h"
#include "objects/geometry/geometry_types.h"
#include "scripting/components/script_component.h"
#include "scripting/managed_class_helpers.h"

namespace {

// Passed to ReportMessage where the out-of-memory reports pass __LINE__, so a warning keeps its
// number when code above it moves.
constexpr int32_t kLayerIndexWarningLine = 732;
constexpr int32_t kOtherKindWarningLine = 748;
constexpr int32_t kUnknownParameterWarningLine = 752;
constexpr int32_t kNotLiveWarningLine = 756;
constexpr int32_t kCurveDrivenWarningLine = 760;
constexpr int32_t kUnknownStateWarningLine = 1170;
constexpr int32_t kNoMachineWarningLine = 1184;
constexpr int32_t kOtherMotionTrackWarningLine = 1191;
constexpr uint32_t kLayerNameLimit = 127;

// Gives the object id a warning is attached to, or 0 when the node has no controller. The node
// itself must not be null.
int32_t ControllerContext(const ControllerNode* node) {
  const ControllerAssetBase* controller = node->GetController();
  return controller != nullptr ? controller->GetObjectId() : 0;
}

void Warn(const CoreString& text, int32_t line, int32_t context) {
  ReportMessage(text.CStr(), 0, __FILE__, line, kReportWarning, context, 0, 0);
}

// There is no range check: a negative layer would become a huge unsigned index. Callers must have
// passed CheckLayerIndex or made the same test.
const LayerDefinition* LayerOf(const ControllerNode* node, int32_t layer) {
  return RecordArrayElement<LayerDefinition>(node->GetDefinition()->layers, static_cast<uint32_t>(layer));
}

// Null when the layer's machine index is outside the definition, which includes the 0xffffffff
// that ResolveStateRequest treats as no machine.
const StateMachineDefinition* MachineOfLayer(const ControllerNode* node, int32_t layer) {
  const ControllerDefinition* definition = node->GetDefinition();
  const uint32_t machine = LayerOf(node, layer)->stateMachineIndex;
  if (machine >= definition->stateMachineCount) return nullptr;
  return RecordArrayElement<StateMachineDefinition>(definition->stateMachines, machine);
}

// A valid layer whose machine the definition and the memory both hold.
bool ResolveLayer(const ControllerNode* node, int32_t layer, const StateMachineDefinition** machine,
                  StateMachineMemory** memory) {
  // Must come first, since MachineOfLayer reads the layer record without a check. It is also the
  // step that warns about a bad index.
  if (!CheckLayerIndex(node, layer)) return false;
  *machine = MachineOfLayer(node, layer);
  *memory = GetLayerStateMemory(node, layer);
  // On false one of the two outputs may be set and the other null, so callers use neither unless
  // this returns true.
  return *machine != nullptr && *memory != nullptr;
}

// Inlined into the parameter reads and writes that scripts call per component.
[[gnu::always_inline]] inline const ValueBinding* FindParameter(const ControllerNode* node, uint32_t id, int32_t* position) {
  const ValueBindingSet* bindings = node->GetDefinition()->valueBindings.Get<ValueBindingSet>();
  if (bindings == nullptr) return nullptr;
  const int32_t at = BlobRecordArray::IndexOfId(bindings, id);
  if (at < 0) return nullptr;
  // The position is the binding's place in the whole set, not its index among values of its kind.
  // It is written only when the id is found.
  if (position != nullptr) *position = at;
  return bindings->Bindings() + at;
}

// Inlined into the parameter reads and writes that scripts call per component.
[[gnu::always_inline]] inline bool IsCurveDriven(const ControllerNode* node, int32_t position) {
  ControllerAssetBase* controller = node->GetController();
  const ClipBindingSet* clipBindings = controller != nullptr ? controller->GetClipBindings() : nullptr;
  const ClipBindingTable* table = clipBindings != nullptr ? clipBindings->core : nullptr;
  // The table is indexed by the position in the binding set. With indices {-1, 4}, position 0 can
  // be written and position 1 is curve driven. A missing table, or a position past its end, counts
  // as not driven.
  if (table == nullptr || table->indices == nullptr || static_cast<uint32_t>(position) >= table->indexCount) {
    return false;
  }
  return table->indices[position] != -1;
}

// Names the value array to use. There are fewer kinds here than binding kinds, because triggers
// share the bool array.
enum class Kind { kFloat, kInt, kBool };

bool KindMatches(const ValueBinding& binding, Kind kind) {
  switch (kind) {
    case Kind::kFloat:
      return binding.kind == kValueKindFloat;
    case Kind::kInt:
      return binding.kind == kValueKindInt;
    case Kind::kBool:
      // A trigger is stored as a bool, so SetBool and GetBool accept both.
      return binding.kind == kValueKindBool || binding.kind == kValueKindTrigger;
  }
  return false;
}

// The slot of the parameter's value, null when the memory's array of its kind does not hold the
// binding's index (a damaged asset reads and writes nothing).
// Inlined into the parameter reads and writes that scripts call per component.
[[gnu::always_inline]] inline void* ValueSlot(const ControllerNode* node, const ValueBinding& binding, Kind kind) {
  const AnimatedValueArray* values = node->GetParameterValues();
  if (values == nullptr) return nullptr;
  // binding.index counts within the array of one kind. The fourth binding of the set can be the
  // first int, with position 3 and index 0, so the position must not be used here. The kind must
  // have been matched before, or the index would be applied to the wrong array.
  switch (kind) {
    case Kind::kFloat:
      return binding.index < values->floats.count ? values->Floats() + binding.index : nullptr;
    case Kind::kInt:
      return binding.index < values->ints.count ? values->Ints() + binding.index : nullptr;
    case Kind::kBool:
      return binding.index < values->bools.count ? values->Bools() + binding.index : nullptr;
  }
  return nullptr;
}

// The order of the tests decides which code the caller sees: a curve-driven parameter of another
// kind reports kParameterCurveDriven. T must have the width of the array's elements, since the
// value is copied as sizeof T bytes.
template <class T>
uint32_t SetParameter(ControllerNode* node, uint32_t id, T value, Kind kind) {
  if (node == nullptr || !node->IsLive()) return kParameterNotLive;
  int32_t position = -1;
  const ValueBinding* binding = FindParameter(node, id, &position);
  if (binding == nullptr) return kParameterUnknown;
  if (IsCurveDriven(node, position)) return kParameterCurveDriven;
  if (!KindMatches(*binding, kind)) return kParameterOtherKind;
  void* slot = ValueSlot(node, *binding, kind);
  // A binding whose index lies outside the values is reported like an unknown id, and nothing is
  // written.
  if (slot == nullptr) return kParameterUnknown;
  std::memcpy(slot, &value, sizeof value);
  return kParameterDone;
}

// The output is zeroed before the first test, so it holds 0 after a failure and must not be null.
// Unlike SetParameter, this does not ask about curves: a curve-driven parameter can be read.
template <class T>
uint32_t GetParameter(const ControllerNode* node, uint32_t id, T* out, Kind kind) {
  *out = T(0);
  if (node == nullptr || !node->IsLive()) return kParameterNotLive;
  const ValueBinding* binding = FindParameter(node, id, nullptr);
  if (binding == nullptr) return kParameterUnknown;
  if (!KindMatches(*binding, kind)) return kParameterOtherKind;
  const void* slot = ValueSlot(node, *binding, kind);
  if (slot == nullptr) return kParameterUnknown;
  std::memcpy(out, slot, sizeof *out);
  return kParameterDone;
}

// Accepts the memory's state index as it is: a negative one, meaning no state, gives null.
const StateDefinition* StateAt(const StateMachineDefinition* machine, int32_t index) {
  if (index < 0 || static_cast<uint32_t>(index) >= machine->stateCount) return nullptr;
  return RecordArrayElement<StateDefinition>(machine->states, static_cast<uint32_t>(index));
}

// The state node of the side a clip query reads, null when the layer's mixer or that input is
// missing. Destination when current is false or the source state has just been left.
AnimationNode* ClipSideNode(const ControllerNode* node, int32_t layer, bool current, bool* destination) {
  // The layer must already be checked. If the mixer is missing, the function returns before it
  // writes destination, so callers initialise that flag themselves.
  const LayerDefinition* entry = LayerOf(node, layer);
  const uint32_t machine = entry->stateMachineIndex;
  const MotionTrackMixerList* mixers = node->GetLayerNodes(machine);
  if (mixers == nullptr || entry->motionTrackIndex >= mixers->count) return nullptr;
  const ControllerWorkspace* workspace = node->GetWorkspace();
  // The machine index comes from the definition and is tested against the workspace's own count.
  // With no output to read, the source counts as not left.
  const StateMachineOutput* output = workspace != nullptr && machine < workspace->stateMachineCount
                                         ? workspace->outputs[machine]
                                         : nullptr;
  *destination = !current || (output != nullptr && (output->sourceMessageMask & kClipMessageLeft) != 0);
  // Input 0 of the mixer is the source state and input 1 the destination. Asking for the current
  // side gives input 1 once the left message is set.
  return StateNodeOf(mixers->mixers[entry->motionTrackIndex], *destination ? 1u : 0u);
}

// Applies the same tests as ClipSideNode, so the two agree on which mixer belongs to a layer.
AnimationNode* LayerMixerOf(const ControllerNode* node, int32_t layer) {
  const LayerDefinition* entry = LayerOf(node, layer);
  const MotionTrackMixerList* mixers = node->GetLayerNodes(entry->stateMachineIndex);
  return mixers != nullptr && entry->motionTrackIndex < mixers->count ? mixers->mixers[entry->motionTrackIndex]
                                                                       : nullptr;
}

// The state node's clip slots: every input but the last, which holds the fallback pose.
uint32_t ClipSlotCount(const AnimationNode* state) {
  // The zero test keeps the unsigned subtraction from wrapping to 4294967295 slots. Three inputs
  // give two clip slots.
  const uint32_t inputs = state->GetInputCount();
  return inputs != 0 ? inputs - 1 : 0;
}

// The listener's script class when it resolves (live first, else loaded) and is a script component.
ManagedClass* ListenerClass(GlobalObjectId id, Object** object) {
  *object = id != 0 ? ResolveObjectReference(&id) : nullptr;
  // The type test must precede the cast, because a listener id may resolve to an object of some
  // other type.
  if (*object == nullptr || !IsA(*object, &ScriptComponent::typeInfo)) return nullptr;
  return static_cast<ScriptComponent*>(*object)->GetScriptClass();
}

// Accepts the wanted class itself or a class derived from it. A listener that did not resolve has
// a null class and matches nothing.
bool ClassMatches(ManagedClass* listenerClass, ManagedClass* wanted) {
  if (listenerClass == nullptr || wanted == nullptr) return false;
  return listenerClass == wanted || IsClassSubclassOf(listenerClass, wanted);
}

}  // namespace

// Only a live node with a bad index causes a warning. A null node or one that is not live fails
// silently.
bool CheckLayerIndex(const ControllerNode* node, int32_t layer) {
  if (node == nullptr || !node->IsLive()) return false;
  if (layer >= 0 && static_cast<uint32_t>(layer) < node->GetDefinition()->layerCount) return true;
  Warn(FormatString("Layer index %d is not a layer of the controller", layer), kLayerIndexWarningLine,
       ControllerContext(node));
  return false;
}

// Only hashes are compared, and the first layer with an equal hash is returned. The answer is -1
// for no match, a null name or a node that is not live.
int32_t FindLayerByName(const ControllerNode* node, const char* name) {
  if (node == nullptr || !node->IsLive() || name == nullptr) return -1;
  char cut[kLayerNameLimit + 1];
  // A longer name is cut before hashing, so a name of 130 bytes is looked up by its first 127. The
  // buffer has one more byte for the terminator.
  const size_t length = strnlen(name, kLayerNameLimit);
  std::memcpy(cut, name, length);
  cut[length] = '\0';
  const uint32_t hash = ComputeCrc32String(cut);
  const ControllerDefinition* definition = node->GetDefinition();
  for (uint32_t i = 0; i < definition->layerCount; ++i) {
    if (RecordArrayElement<LayerDefinition>(definition->layers, i)->nameHash == hash) return static_cast<int32_t>(i);
  }
  return -1;
}

// The layer record holds only the hash of its name, and the controller maps it back to text. A bad
// layer or missing controller gives an empty string.
CoreString GetLayerName(const ControllerNode* node, int32_t layer) {
  if (!CheckLayerIndex(node, layer) || node->GetController() == nullptr) return CoreString();
  return node->GetController()->FindName(LayerOf(node, layer)->nameHash);
}

// Does not ask whether the node is live, since only the controller is read.
CoreString FindNameByHash(const ControllerNode* node, uint32_t hash) {
  if (node == nullptr || node->GetController() == nullptr) return CoreString();
  return node->GetController()->FindName(hash);
}

// When no stored weight can be read, layer 0 answers 1 and the others 0. This also holds for a
// null node or one that is not live.
float GetLayerWeight(const ControllerNode* node, int32_t layer) {
  if (!CheckLayerIndex(node, layer)) return layer == 0 ? 1.0f : 0.0f;
  const ControllerMemory* memory = node->GetMemory();
  const float* weights = memory->layerWeights.Get<float>();
  if (weights == nullptr || static_cast<uint32_t>(layer) >= memory->layerCount) return layer == 0 ? 1.0f : 0.0f;
  return weights[layer];
}

// The weight is stored as given, without clamping. If the memory has no entry for the layer, the
// call does nothing.
void SetLayerWeight(ControllerNode* node, int32_t layer, float weight) {
  if (!CheckLayerIndex(node, layer)) return;
  ControllerMemory* memory = node->GetMemory();
  float* weights = memory->layerWeights.Get<float>();
  if (weights != nullptr && static_cast<uint32_t>(layer) < memory->layerCount) weights[layer] = weight;
}

// Makes the same layer test as CheckLayerIndex but without the warning, so callers that have
// already checked do not report twice. Memory belongs to the machine, not the layer: two layers
// with the same stateMachineIndex get the same record.
StateMachineMemory* GetLayerStateMemory(const ControllerNode* node, int32_t layer) {
  if (node == nullptr || !node->IsLive() || layer < 0 ||
      static_cast<uint32_t>(layer) >= node->GetDefinition()->layerCount) {
    return nullptr;
  }
  const ControllerMemory* memory = node->GetMemory();
  const uint32_t machine = LayerOf(node, layer)->stateMachineIndex;
  if (machine >= memory->stateMachineCount) return nullptr;
  return RecordArrayElement<StateMachineMemory>(memory->stateMachines, machine);
}

bool IsInTransition(const ControllerNode* node, int32_t layer) {
  if (!CheckLayerIndex(node, layer)) return false;
  const StateMachineMemory* memory = GetLayerStateMemory(node, layer);
  return memory != nullptr && memory->inTransition != 0;
}

// Counts weighted slots without looking for a clip in them or testing whether the source is
// frozen. GetActiveClipInfo does both, so its list can be shorter than this count.
int32_t CountActiveClips(const ControllerNode* node, int32_t layer, bool current) {
  if (!CheckLayerIndex(node, layer)) return 0;
  bool destination = false;
  const AnimationNode* state = ClipSideNode(node, layer, current, &destination);
  if (state == nullptr) return 0;
  int32_t count = 0;
  for (uint32_t i = 0, slots = ClipSlotCount(state); i < slots; ++i) {
    if (state->GetInputWeight(i) != 0.0f) ++count;
  }
  return count;
}

// Appends to out without clearing it. False means a bad layer, a frozen source or lack of memory;
// a layer with no state node to read returns true and adds nothing.
bool GetActiveClipInfo(const ControllerNode* node, int32_t layer, bool current, DynamicArray<ActiveClipInfo>& out) {
  if (!CheckLayerIndex(node, layer)) return false;
  const StateMachineMemory* memory = GetLayerStateMemory(node, layer);
  // Applies only to the current side, so the next side can still be listed while the source is
  // frozen.
  if (current && memory != nullptr && memory->sourceFrozen != 0) return false;
  bool destination = false;
  const AnimationNode* state = ClipSideNode(node, layer, current, &destination);
  if (state == nullptr) return true;
  const ControllerSubgraphNodes* subgraph = GetControllerSubgraphNodes();
  if (subgraph == nullptr) return true;
  // ClipSideNode has just found a state through this same mixer entry, so the lookup passes the
  // same tests again.
  const float sourceWeight = LayerMixerOf(node, layer)->GetInputWeight(0);
  // The destination takes what the source leaves. With a source weight of 0.75 the destination
  // side has 0.25, and a clip at weight 0.5 in it is listed with 0.125.
  const float sideWeight = destination ? 1.0f - sourceWeight : sourceWeight;
  for (uint32_t i = 0, slots = ClipSlotCount(state); i < slots; ++i) {
    const float weight = state->GetInputWeight(i);
    const AnimationNode* clipNode = InputNodeOf(state, i);
    const MotionAssetBase* clip = clipNode != nullptr ? subgraph->GetClip(clipNode) : nullptr;
    if (clip == nullptr || clip->GetObjectId() == 0 || weight == 0.0f) continue;
    // If the append fails, the clips added before it remain in out.
    if (out.PushBack(ActiveClipInfo{clip->GetObjectId(), sideWeight * weight}) == nullptr) {
      ReportMessage("Out of memory listing the clips a layer plays", 0, __FILE__, __LINE__, kReportMemoryError, 0, 0,
                    0);
      return false;
    }
  }
  return true;
}

// which is 0 for the current state, 1 for the next and 2 for the previous. When the layer, the
// selector or the state index is refused, out is left untouched, so callers prepare it themselves.
bool GetLayerStateInfo(const ControllerNode* node, int32_t layer, int32_t which, StateInfo* out) {
  const StateMachineDefinition* machine = nullptr;
  StateMachineMemory* memory = nullptr;
  if (!ResolveLayer(node, layer, &machine, &memory)) return false;
  int32_t state = -1;
  switch (which) {
    case 0:
      state = memory->currentState;
      break;
    case 1:
      // Outside a transition, nextState is not consulted, whatever value it holds.
      if (memory->inTransition == 0) return false;
      state = memory->nextState;
      break;
    case 2:
      state = memory->previousState;
      break;
    default:
      return false;
  }
  // Must precede the cast below, which would turn -1 into 4294967295.
  if (state < 0) return false;
  return FillStateInfo(machine, memory, static_cast<uint32_t>(state), out);
}

// Returns false without writing out unless the layer is in a transition.
bool GetTransitionInfo(const ControllerNode* node, int32_t layer, TransitionInfo* out) {
  const StateMachineDefinition* machine = nullptr;
  StateMachineMemory* memory = nullptr;
  if (!ResolveLayer(node, layer, &machine, &memory) || memory->inTransition == 0) return false;
  const TransitionDefinition* transition = GetActiveTransition(machine, memory);
  if (transition != nullptr) {
    out->matchIdA = transition->matchIdA;
    out->extraId = transition->extraId;
    out->id = transition->id;
    out->anyState = IsAnyStateTransition(memory) ? 1 : 0;
    out->pathFlags = memory->pathFlags;
  } else {
    // The machine is in a transition that has no definition to describe it. The ids are zero and
    // anyState is 1, and the call still succeeds.
    out->matchIdA = 0;
    out->extraId = 0;
    out->id = 0;
    out->anyState = 1;
    out->pathFlags = 0;
  }
  // Progress comes from the memory, so it is valid with or without a transition definition.
  out->progress = memory->transitionProgress;
  return true;
}

// A state can be named by any of three ids, so a match on one is enough. RequestState compares the
// current state in the same way.
bool HasState(const ControllerNode* node, int32_t layer, uint32_t stateId) {
  if (!CheckLayerIndex(node, layer)) return false;
  const StateMachineDefinition* machine = MachineOfLayer(node, layer);
  if (machine == nullptr) return false;
  for (uint32_t s = 0; s < machine->stateCount; ++s) {
    const StateDefinition* state = RecordArrayElement<StateDefinition>(machine->states, s);
    if (state->matchIdA == stateId || state->matchIdB == stateId || state->matchIdC == stateId) return true;
  }
  return false;
}

// Returns the first layer that holds the state, and writes the outputs only when one is found.
bool FindLayerOfState(const ControllerDefinition* definition, uint32_t stateId, int32_t* layer, int32_t* stateIndex) {
  if (definition == nullptr) return false;
  for (uint32_t i = 0; i < definition->layerCount; ++i) {
    const LayerDefinition* entry = RecordArrayElement<LayerDefinition>(definition->layers, i);
    // Layers with a nonzero motionTrackIndex are passed over because ResolveStateRequest refuses
    // requests on them. The range test also skips layers without a machine.
    if (entry->motionTrackIndex != 0 || entry->stateMachineIndex >= definition->stateMachineCount) continue;
    const int32_t found =
        FindStateById(RecordArrayElement<StateMachineDefinition>(definition->stateMachines, entry->stateMachineIndex),
                      stateId);
    if (found < 0) continue;
    *layer = static_cast<int32_t>(i);
    *stateIndex = found;
    return true;
  }
  return false;
}

// Replaces a layer of -1 with a real one: layer 0 when the state id is 0, otherwise the first
// layer holding the state. On true, the layer is valid, has machine memory and is one that accepts
// requests. The layer may have been changed even when the result is false.
bool ResolveStateRequest(const ControllerNode* node, int32_t* layer, uint32_t* stateId) {
  if (node == nullptr || !node->IsLive() || node->GetDefinition() == nullptr) return false;
  if (*layer == -1) {
    if (*stateId == 0) {
      *layer = 0;
    } else {
      int32_t stateIndex = -1;
      if (!FindLayerOfState(node->GetDefinition(), *stateId, layer, &stateIndex)) {
        Warn(FormatString("No layer of the controller holds the state of id %u", *stateId), kUnknownStateWarningLine,
             0);
        *layer = -1;
      }
    }
  }
  // Also ends the request when the search above found nothing, since -1 fails this test.
  if (!CheckLayerIndex(node, *layer)) return false;
  const LayerDefinition* entry = LayerOf(node, *layer);
  // This index marks a layer without a machine and is refused silently. Any other index out of
  // range gets the warning below.
  if (entry->stateMachineIndex == 0xffffffffu) return false;
  if (entry->stateMachineIndex >= node->GetDefinition()->stateMachineCount ||
      GetLayerStateMemory(node, *layer) == nullptr) {
    Warn(FormatString("Layer %d names no state machine of the controller", *layer), kNoMachineWarningLine, 0);
    return false;
  }
  if (entry->motionTrackIndex != 0) {
    Warn(FormatString("Layer %d plays another layer's state machine; request the state on that layer", *layer),
         kOtherMotionTrackWarningLine, 0);
    return false;
  }
  return true;
}

void RequestState(ControllerNode* node, int32_t layer, uint32_t stateId, float offset, float duration, float progress,
                  bool inSeconds) {
  // The layer is a local copy that this call may replace, so the lines below must use the resolved
  // value rather than the caller's -1.
  if (!ResolveStateRequest(node, &layer, &stateId)) return;
  StateMachineMemory* memory = GetLayerStateMemory(node, layer);
  // Without a start time, a request for the state already playing is dropped, so it carries on
  // undisturbed. An explicit offset of 0 skips this test and is recorded even for the current
  // state. During a transition the request is recorded too.
  if (offset == kNoStartTime) {
    offset = 0.0f;
    if (memory->inTransition == 0) {
      const StateDefinition* current = StateAt(MachineOfLayer(node, layer), memory->currentState);
      if (current != nullptr &&
          (current->matchIdA == stateId || current->matchIdB == stateId || current->matchIdC == stateId)) {
        return;
      }
    }
  }
  ControllerRequests* requests = node->GetRequests();
  // Tested before the memory is marked, so destinationTimePending is not set for a request that
  // cannot be stored.
  if (requests == nullptr || requests->layers == nullptr) return;
  memory->destinationTimePending = 1;
  // There is one record per layer, so a second request replaces one still stored there.
  LayerStateRequest& request = requests->layers[layer];
  request.targetStateId = stateId;
  request.fixedDuration = inSeconds ? 1 : 0;
  // The offset goes into one of two fields and the other is cleared, so no value of an earlier
  // request remains. An offset of 0.5 in seconds gives offsetSeconds 0.5 and normalizedOffset 0.
  request.normalizedOffset = inSeconds ? 0.0f : offset;
  request.offsetSeconds = inSeconds ? offset : 0.0f;
  request.transitionDuration = duration;
  request.initialProgress = progress;
}

// Takes no kind, so kParameterDone here does not rule out kParameterOtherKind from the setter
// called afterwards.
uint32_t CheckParameterWritable(const ControllerNode* node, uint32_t id) {
  if (node == nullptr || !node->IsLive()) return kParameterNotLive;
  int32_t position = -1;
  if (FindParameter(node, id, &position) == nullptr) return kParameterUnknown;
  return IsCurveDriven(node, position) ? kParameterCurveDriven : kParameterDone;
}

uint32_t SetFloat(ControllerNode* node, uint32_t id, float value) { return SetParameter(node, id, value, Kind::kFloat); }
uint32_t SetInt(ControllerNode* node, uint32_t id, int32_t value) { return SetParameter(node, id, value, Kind::kInt); }
uint32_t SetBool(ControllerNode* node, uint32_t id, uint8_t value) {
  // Nonzero values are stored as 1: a value of 4 reads back as 1.
  return SetParameter(node, id, static_cast<uint8_t>(value != 0 ? 1 : 0), Kind::kBool);
}
uint32_t GetFloat(const ControllerNode* node, uint32_t id, float* out) { return GetParameter(node, id, out, Kind::kFloat); }
uint32_t GetInt(const ControllerNode* node, uint32_t id, int32_t* out) { return GetParameter(node, id, out, Kind::kInt); }
uint32_t GetBool(const ControllerNode* node, uint32_t id, uint8_t* out) { return GetParameter(node, id, out, Kind::kBool); }

// The code is tested bit by bit, so one with two of these bits set gives two warnings. A null name
// is replaced because %s needs a valid string.
void ReportParameterError(const ControllerNode* node, uint32_t code, const char* name) {
  const int32_t context = node != nullptr ? ControllerContext(node) : 0;
  const char* shown = name != nullptr ? name : "";
  if ((code & kParameterOtherKind) != 0) {
    Warn(FormatString("Parameter '%s' has another type", shown), kOtherKindWarningLine, context);
  }
  if ((code & kParameterUnknown) != 0) {
    Warn(FormatString("Parameter '%s' does not exist", shown), kUnknownParameterWarningLine, context);
  }
  if ((code & kParameterNotLive) != 0) {
    Warn(CoreString("The animation controller is not playing"), kNotLiveWarningLine, context);
  }
  if ((code & kParameterCurveDriven) != 0) {
    Warn(FormatString("Parameter '%s' is driven by a clip curve and cannot be set", shown), kCurveDrivenWarningLine,
         context);
  }
}

void ReportParameterErrorById(const ControllerNode* node, uint32_t code, uint32_t id) {
  // Kept in a local so that the characters passed on outlive the call that uses them.
  const CoreString text = FormatString("Hash %u", id);
  ReportParameterError(node, code, text.CStr());
}

// Replaces the contents of out. A null node or one that is not live gives an empty list and counts
// as success. The values listed are the definition's defaults, not the current ones.
bool GetParameters(const ControllerNode* node, DynamicArray<ParameterInfo>& out) {
  if (node == nullptr || !node->IsLive()) return ResizeArrayElements(out, 0, kMemoryTagDefault);
  const ControllerDefinition* definition = node->GetDefinition();
  const ValueBindingSet* bindings = definition->valueBindings.Get<ValueBindingSet>();
  const uint32_t count = bindings != nullptr ? bindings->count : 0;
  if (!ResizeArrayElements(out, count, kMemoryTagDefault)) {
    ReportMessage("Out of memory listing the controller's parameters", 0, __FILE__, __LINE__, kReportMemoryError, 0,
                  0, 0);
    return false;
  }
  const AnimatedValueArray* defaults = definition->defaultValues.Get<AnimatedValueArray>();
  for (uint32_t i = 0; i < count; ++i) {
    const ValueBinding& binding = bindings->Bindings()[i];
    ParameterInfo& info = out[i];
    // Resets the whole record, so a parameter without a usable default keeps the initial values of
    // ParameterInfo.
    info = ParameterInfo();
    if (node->GetController() != nullptr) info.name = node->GetController()->FindName(binding.id);
    info.kind = static_cast<int32_t>(binding.kind);
    if (defaults == nullptr) continue;
    // As with the live values, the index counts within the array of one kind and is tested against
    // that array. A trigger matches none of these branches and is listed without a default.
    if (binding.kind == kValueKindFloat && binding.index < defaults->floats.count) {
      info.defaultFloat = defaults->Floats()[binding.index];
    } else if (binding.kind == kValueKindInt && binding.index < defaults->ints.count) {
      info.defaultInt = defaults->Ints()[binding.index];
    } else if (binding.kind == kValueKindBool && binding.index < defaults->bools.count) {
      info.defaultBool = defaults->Bools()[binding.index];
    }
  }
  return true;
}

// Follows the order of the listener ids and returns the first match. Ids that do not resolve to a
// script component are passed over.
Object* FindListenerOfClass(const ControllerNode* node, ManagedClass* managedClass) {
  if (node == nullptr) return nullptr;
  const DynamicArray<GlobalObjectId>& listeners = node->GetListenerIds();
  for (size_t i = 0; i < listeners.size; ++i) {
    Object* object = nullptr;
    if (ClassMatches(ListenerClass(listeners[i], &object), managedClass)) return object;
  }
  return nullptr;
}

// Appends ids rather than objects, so the caller resolves them again. A null node adds nothing and
// returns true; false means only that memory ran out, with earlier matches still in out.
bool FindListenersOfClass(const ControllerNode* node, ManagedClass* managedClass, DynamicArray<GlobalObjectId>& out) {
  if (node == nullptr) return true;
  const DynamicArray<GlobalObjectId>& listeners = node->GetListenerIds();
  for (size_t i = 0; i < listeners.size; ++i) {
    Object* object = nullptr;
    if (!ClassMatches(ListenerClass(listeners[i], &object), managedClass)) continue;
    if (out.PushBack(listeners[i]) == nullptr) {
      ReportMessage("Out of memory listing a controller's state listeners", 0, __FILE__, __LINE__, kReportMemoryError,
                    0, 0, 0);
      return false;
    }
  }
  return true;
}
