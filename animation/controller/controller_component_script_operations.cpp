/*
 * Carries script calls on a controller animation component over to the controller nodes of its
 * source tree. Parameter and layer-weight writes visit every gathered node, while most reads ask
 * only the first one. Both share the component's gathered node list, which is filled on first use.
 * Listener searches gather a list of their own instead, and state requests go ahead only when the
 * component has its own controller. Failures come back as codes, null, false or neutral values, so
 * the caller has to look at the result. The remaining functions store simple settings or bind the
 * component to format statistics of its clips.
 */
#include "animation/controller/controller_component_script_operations.h"

#include "animation/clips/clip_asset.h"
#include "animation/controller/controller_animation_component.h"
#include "animation/nodes/controller_node.h"
#include "animation/values/clip_curve_sampling.h"
#include "animation/values/value_bindings.h"
#include "foundation/text/string_utilities.h"
#include "objects/geometry/geometry_types.h"
#include "scripting/managed_strings.h"

namespace {

constexpr char kUnboundStatisticsText[] = "No bound values";
// The size includes the terminating zero: 15 characters and the zero make 16.
static_assert(sizeof kUnboundStatisticsText == 16, "a fixed text of 15 characters");
// The statistics' ratios are shown as percentages.
constexpr double kStatisticsPercent = 100.0;

// Strings up to this many units are hashed from their low bytes without conversion.
constexpr int32_t kHashFastPathUnits = 256;

// The kind is checked before the static_cast, because a node list may hold nodes of other kinds.
// Null and other kinds both give null, so callers need a single test.
ControllerNode* AsControllerNode(AnimationNode* node) {
  return node != nullptr && node->GetNodeKind() == kAnimationNodeKindController ? static_cast<ControllerNode*>(node)
                                                                                : nullptr;
}

// The gathered controller nodes (gathered now when none are); empty without a source.
DynamicArray<AnimationNode*>& Nodes(ControllerAnimationComponent& component) {
  // Gathered once: the source is not resolved again on every parameter write.
  if (component.controllerNodes.size == 0) component.CollectControllerNodes();
  // This is the component's own list, not a copy. A list that is still empty after gathering is
  // gathered again on the next call.
  return component.controllerNodes;
}

// Nodes runs before firstControllerNode is read, so a component whose list is still empty gets its
// gathering first.
ControllerNode* FirstNode(ControllerAnimationComponent& component) {
  return Nodes(component).size != 0 ? component.firstControllerNode : nullptr;
}

// The operation on every node, codes ORed; 64 without a source, 0 without nodes.
template <class Operation>
[[gnu::always_inline]] inline uint32_t OnAllNodes(ControllerAnimationComponent& component, Operation operation) {
  // Tested before Nodes, so a component without a source never starts a gathering here.
  if (!component.source.IsValid()) return kParameterNoSource;
  // The usual single node is reached directly, without the loop and the kind check.
  if (Nodes(component).size == 1) {
    ControllerNode* only = component.firstControllerNode;
    return only != nullptr ? operation(only) : 0;
  }
  // A code from one node does not stop the walk: the later nodes still get the operation. The ORed
  // result tells which problems occurred, but not on which node.
  uint32_t code = 0;
  for (AnimationNode* node : Nodes(component)) {
    if (ControllerNode* controller = AsControllerNode(node)) code |= operation(controller);
  }
  return code;
}

// The output is cleared first, so a caller that ignores the code reads 0 when there is no source
// or no node. Unlike OnAllNodes, a source without controller nodes counts as kParameterNoSource
// here, since there is no value to give.
template <class T, class Getter>
uint32_t FromFirstNode(ControllerAnimationComponent& component, T* out, Getter getter) {
  *out = T(0);
  if (!component.source.IsValid()) return kParameterNoSource;
  ControllerNode* node = FirstNode(component);
  return node != nullptr ? getter(node) : kParameterNoSource;
}

// Both halves are needed: the asset reference may be set while the node does not exist yet, and
// callers go on to use ownNode.
bool HasOwnController(const ControllerAnimationComponent& component) {
  return component.controllerAsset != 0 && component.ownNode != nullptr;
}

// The own controller only decides whether the request is made at all. Once it is, every controller
// node of the gathered list receives it, not just ownNode.
void RequestStateOnAllNodes(ControllerAnimationComponent& component, int32_t layer, uint32_t stateId, float offset,
                            float duration, float progress, bool inSeconds) {
  if (!HasOwnController(component)) return;
  for (AnimationNode* node : Nodes(component)) {
    if (ControllerNode* controller = AsControllerNode(node)) {
      RequestState(controller, layer, stateId, offset, duration, progress, inSeconds);
    }
  }
}

// Visits the controller nodes of the source tree gathered now into a list of this call (listeners
// can change with the tree, so the component's gathered list is not trusted); stops when visit
// answers false.
template <class Visit>
void ForFreshNodes(ControllerAnimationComponent& component, Visit visit) {
  // Without a source node visit never runs, so the callers' starting values (null, or true) become
  // their answers.
  AnimationNode* source = component.GetSourceNode();
  if (source == nullptr) return;
  AnimationNodeList nodes;
  nodes.tag = kMemoryTagGraphLists;
  source->GatherControllers(&nodes);
  for (AnimationNode* node : nodes) {
    ControllerNode* controller = AsControllerNode(node);
    // Leaves by break rather than return, so that an early stop still reaches FreeStorage below.
    if (controller != nullptr && !visit(controller)) break;
  }
  nodes.FreeStorage();
}

}  // namespace

uint32_t HashParameterName(ManagedObject* name) {
  if (name == nullptr) return 0;
  const ManagedStringRef ref{name};
  const int32_t length = ref.GetLength();
  char bytes[kHashFastPathUnits];
  // The length is checked before narrowing, which keeps the writes within bytes: 256 units still
  // take this path, 257 go to the conversion. When narrowing fails, whatever it left in bytes is
  // ignored.
  if (length >= 0 && length <= kHashFastPathUnits && NarrowAsciiUtf16(bytes, ref.GetUnits(), length)) {
    // The length is passed along because bytes is not zero-terminated.
    return Crc32(bytes, static_cast<size_t>(length));
  }
  CoreString text;
  ManagedStringToCoreString(text, name);
  return ComputeCrc32String(text.CStr());
}

uint32_t SetFloat(ControllerAnimationComponent& component, uint32_t id, float value) {
  // The inner call picks the overload taking a ControllerNode, so this does not call itself. The
  // other setters below work the same way.
  return OnAllNodes(component, [&](ControllerNode* node) { return SetFloat(node, id, value); });
}

// Moves the parameter part of the way to target and writes the result to every node. No damping
// state is kept on the component: each call starts from the value read back from the nodes, so a
// script has to call it repeatedly to approach the target.
uint32_t SetFloatDamped(ControllerAnimationComponent& component, uint32_t id, float target, float timeConstant,
                        float timeStep) {
  // With a time constant of 0 or less the target is written undamped. Without a source the reading
  // is skipped too, and SetFloat below reports the code.
  if (timeConstant > 0.0f && component.source.IsValid()) {
    float current = 0.0f;
    for (AnimationNode* node : Nodes(component)) {
      // All nodes write into the same variable, so with several nodes a later value replaces an
      // earlier one. The start is 0 if none writes.
      if (ControllerNode* controller = AsControllerNode(node)) GetFloat(controller, id, &current);
    }
    DampedValue damped{timeConstant, current};
    DampedValue::Update(&damped, target, timeStep);
    target = damped.current;
  }
  return SetFloat(component, id, target);
}

uint32_t SetInt(ControllerAnimationComponent& component, uint32_t id, int32_t value) {
  return OnAllNodes(component, [&](ControllerNode* node) { return SetInt(node, id, value); });
}
uint32_t SetBool(ControllerAnimationComponent& component, uint32_t id, uint8_t value) {
  return OnAllNodes(component, [&](ControllerNode* node) { return SetBool(node, id, value); });
}
uint32_t SetTrigger(ControllerAnimationComponent& component, uint32_t id) {
  return OnAllNodes(component, [&](ControllerNode* node) { return SetTrigger(node, id); });
}
uint32_t ResetTrigger(ControllerAnimationComponent& component, uint32_t id) {
  return OnAllNodes(component, [&](ControllerNode* node) { return ResetTrigger(node, id); });
}

uint32_t GetFloat(ControllerAnimationComponent& component, uint32_t id, float* out, bool fromPreview) {
  if (!fromPreview) {
    return FromFirstNode(component, out, [&](ControllerNode* node) { return GetFloat(node, id, out); });
  }
  *out = 0.0f;
  // Binding comes before the source and preview are looked at, since both are read from the
  // component afterwards.
  component.EnsureBound();
  if (!component.source.IsValid()) return kParameterNoSource;
  const PreviewEvaluationSet& preview = component.preview;
  const AnimatedValueArray* values =
      preview.memory != nullptr ? preview.memory->parameterValues.Get<AnimatedValueArray>() : nullptr;
  if (values == nullptr || preview.definition == nullptr) return kParameterNotLive;
  const ValueBindingSet* bindings = preview.definition->valueBindings.Get<ValueBindingSet>();
  // This is the position of the id's record in the binding set, not yet the position of its value.
  // A missing set is treated like an unknown id.
  const int32_t at = bindings != nullptr ? BlobRecordArray::IndexOfId(bindings, id) : -1;
  if (at < 0) return kParameterUnknown;
  // The record holds the slot in the float array, which can differ from the record's own position.
  const uint32_t index = bindings->Bindings()[at].index;
  // Guards the read below: with 3 floats, slot 2 is read and slot 3 answers kParameterUnknown.
  if (index >= values->floats.count) return kParameterUnknown;
  *out = values->Floats()[index];
  return kParameterDone;
}

uint32_t GetInt(ControllerAnimationComponent& component, uint32_t id, int32_t* out) {
  return FromFirstNode(component, out, [&](ControllerNode* node) { return GetInt(node, id, out); });
}
uint32_t GetBool(ControllerAnimationComponent& component, uint32_t id, uint8_t* out) {
  return FromFirstNode(component, out, [&](ControllerNode* node) { return GetBool(node, id, out); });
}
// Asks the first node only, whereas the setters write to all of them, so a setter's ORed code can
// contain bits that this check did not show.
uint32_t CheckParameterWritable(ControllerAnimationComponent& component, uint32_t id) {
  ControllerNode* node = component.source.IsValid() ? FirstNode(component) : nullptr;
  return node != nullptr ? CheckParameterWritable(node, id) : kParameterNoSource;
}
bool GetParameters(ControllerAnimationComponent& component, DynamicArray<ParameterInfo>& out) {
  ControllerNode* node = component.source.IsValid() ? FirstNode(component) : nullptr;
  // Without a node the list is emptied, so no entries of an earlier call remain. The answer is
  // then that of the resize and does not tell that a node was absent.
  if (node == nullptr) return ResizeArrayElements(out, 0, kMemoryTagDefault);
  return GetParameters(node, out);
}

int32_t GetLayerCount(ControllerAnimationComponent& component) {
  ControllerNode* node = FirstNode(component);
  return node != nullptr ? static_cast<int32_t>(node->GetLayerCount()) : 0;
}
int32_t FindLayerByName(ControllerAnimationComponent& component, const char* name) {
  ControllerNode* node = FirstNode(component);
  return node != nullptr ? FindLayerByName(node, name) : -1;
}
CoreString GetLayerName(ControllerAnimationComponent& component, int32_t layer) {
  ControllerNode* node = FirstNode(component);
  return node != nullptr ? GetLayerName(node, layer) : CoreString();
}
// Looks in the component's own node rather than the first gathered one, and gives an empty string
// when there is no own controller.
CoreString FindNameByHash(ControllerAnimationComponent& component, uint32_t hash) {
  return HasOwnController(component) ? FindNameByHash(component.ownNode, hash) : CoreString();
}
float GetLayerWeight(ControllerAnimationComponent& component, int32_t layer) {
  ControllerNode* node = FirstNode(component);
  return node != nullptr ? GetLayerWeight(node, layer) : -1.0f;
}
// Writes to every controller node, while GetLayerWeight reads back the first one's weight. Without
// nodes nothing happens and nothing is reported.
void SetLayerWeight(ControllerAnimationComponent& component, int32_t layer, float weight) {
  for (AnimationNode* node : Nodes(component)) {
    if (ControllerNode* controller = AsControllerNode(node)) SetLayerWeight(controller, layer, weight);
  }
}
bool IsInTransition(ControllerAnimationComponent& component, int32_t layer) {
  ControllerNode* node = FirstNode(component);
  return node != nullptr && IsInTransition(node, layer);
}
int32_t CountActiveClips(ControllerAnimationComponent& component, int32_t layer, bool current) {
  ControllerNode* node = FirstNode(component);
  return node != nullptr ? CountActiveClips(node, layer, current) : 0;
}
bool GetActiveClipInfo(ControllerAnimationComponent& component, int32_t layer, bool current,
                       DynamicArray<ActiveClipInfo>& out) {
  ControllerNode* node = FirstNode(component);
  return node != nullptr && GetActiveClipInfo(node, layer, current, out);
}
// When there is no node, out is left as the caller passed it, so its content counts only after a
// true answer. GetTransitionInfo and GetActiveClipInfo behave alike.
bool GetLayerStateInfo(ControllerAnimationComponent& component, int32_t layer, int32_t which, StateInfo* out) {
  ControllerNode* node = FirstNode(component);
  return node != nullptr && GetLayerStateInfo(node, layer, which, out);
}
bool GetTransitionInfo(ControllerAnimationComponent& component, int32_t layer, TransitionInfo* out) {
  ControllerNode* node = FirstNode(component);
  return node != nullptr && GetTransitionInfo(node, layer, out);
}
bool HasState(ControllerAnimationComponent& component, int32_t layer, uint32_t stateId) {
  ControllerNode* node = FirstNode(component);
  return node != nullptr && HasState(node, layer, stateId);
}
void RequestStateInSeconds(ControllerAnimationComponent& component, int32_t layer, uint32_t stateId, float offset,
                           float duration, float progress) {
  // The last argument says that the times are in seconds; RequestStateNormalized passes false and
  // is otherwise the same.
  RequestStateOnAllNodes(component, layer, stateId, offset, duration, progress, true);
}
void RequestStateNormalized(ControllerAnimationComponent& component, int32_t layer, uint32_t stateId, float offset,
                            float duration, float progress) {
  RequestStateOnAllNodes(component, layer, stateId, offset, duration, progress, false);
}

Object* FindListenerOfClass(ControllerAnimationComponent& component, ManagedClass* managedClass) {
  Object* found = nullptr;
  ForFreshNodes(component, [&](ControllerNode* node) {
    found = FindListenerOfClass(node, managedClass);
    // Answering false on the first hit ends the walk, so later nodes cannot replace the object
    // found.
    return found == nullptr;
  });
  return found;
}

bool FindListenersOfClass(ControllerAnimationComponent& component, ManagedClass* managedClass,
                          DynamicArray<GlobalObjectId>& out) {
  // Starts as true because finding no nodes is no failure. After a node answers false the walk
  // ends, and what earlier nodes added to out stays there.
  bool done = true;
  ForFreshNodes(component, [&](ControllerNode* node) {
    done = FindListenersOfClass(node, managedClass, out);
    return done;
  });
  return done;
}

StateListenerList GetOwnNodeListeners(const ControllerAnimationComponent& component) {
  if (!HasOwnController(component)) return StateListenerList{nullptr, 0};
  const DynamicArray<GlobalObjectId>& ids = component.ownNode->GetListenerIds();
  // Hands over the node's own array by pointer and count without copying the ids, so the result
  // must not be used after that array changes or the node is gone.
  return StateListenerList{ids.data, static_cast<uint32_t>(ids.size)};
}

void SetApplyRootMotion(ControllerAnimationComponent& component, uint8_t value) {
  component.applyMotionToEntity = value;
}
void SetRigOption(ControllerAnimationComponent& component, uint8_t value) { component.rigOptionByte = value; }
void SetValueBindingOption(ControllerAnimationComponent& component, uint8_t value) {
  component.valueBindingOption = value;
}
void SetBindToTransforms(ControllerAnimationComponent& component, uint8_t value) {
  // The bytes are compared as they are, so 1 and 2 count as different values and cause an unbind.
  if (component.bindToTransforms == value) return;
  component.bindToTransforms = value;
  // Drops the binding made under the old value; a later EnsureBound, such as the one in
  // GetStatistics, can then bind with the new one. The other setters here only store their byte.
  component.Unbind();
}
bool IsInLayerIKCallback(const ControllerAnimationComponent& component) {
  return (component.busyFlags & kBusyLayerIK) != 0;
}

CoreString GetStatistics(ControllerAnimationComponent& component) {
  component.EnsureBound();
  // EnsureBound may leave the component unbound, so the state is tested again before the clips are
  // used.
  if (!component.IsBound()) return CoreString(kUnboundStatisticsText);
  return FormatClipStatistics(component.clips);
}

CoreString FormatClipStatistics(const DynamicArray<ClipAsset*>& clips) {
  ClipBindingStatistics total{};
  for (ClipAsset* clip : clips) {
    if (clip == nullptr) continue;
    // Cleared anew for each clip, so no number from the previous clip can be added twice.
    ClipBindingStatistics one{};
    clip->GetBindingStatistics(one);
    total.blobSize += one.blobSize;
    total.positionBindings += one.positionBindings;
    total.rotationBindings += one.rotationBindings;
    total.eulerBindings += one.eulerBindings;
    total.scaleBindings += one.scaleBindings;
    total.controllerParameterBindings += one.controllerParameterBindings;
    total.floatBindings += one.floatBindings;
    total.objectBindings += one.objectBindings;
    total.curveOutputs += one.curveOutputs;
    total.constantCurves += one.constantCurves;
    total.sampledCurves += one.sampledCurves;
    total.streamedCurves += one.streamedCurves;
  }
  const auto percent = [&](uint32_t part) {
    // Multiplying by the double first keeps the division out of integers: 50 of 200 outputs give
    // 25.0. The test avoids dividing by 0 when no clip has outputs.
    return total.curveOutputs > 0 ? kStatisticsPercent * static_cast<double>(part) / total.curveOutputs : 0.0;
  };
  // The arguments must keep the order and types of the format's fields. The clip count is the size
  // of the list, so null entries are counted although they add nothing to the sums: three entries
  // with one null print 3.
  return FormatString(
      "Clips: %zu\nMemory: %u bytes\nBindings: %u position, %u rotation, %u Euler, %u scale, %u controller, "
      "%u float, %u object\nCurve outputs: %u\nConstant curves: %u (%.1f%%)\nSampled curves: %u (%.1f%%)\n"
      "Streamed curves: %u (%.1f%%)",
      clips.size, total.blobSize, total.positionBindings, total.rotationBindings, total.eulerBindings,
      total.scaleBindings, total.controllerParameterBindings, total.floatBindings, total.objectBindings,
      total.curveOutputs, total.constantCurves, percent(total.constantCurves), total.sampledCurves,
      percent(total.sampledCurves), total.streamedCurves, percent(total.streamedCurves));
}
