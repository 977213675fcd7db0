/*
 * Connects the values computed for a controller's clips to the objects below an animated root. A
 * bind call hashes the paths of the transforms, decides how many constant transform bindings need
 * writing, resolves float and object bindings, and returns a block with the targets and their
 * starting values; the write functions later copy value arrays through those targets. The slot of
 * a transform value is not stored but recounted per channel type in binding order, so each walk
 * over the targets must count alike. Bound objects report their destruction through a callback
 * that ReleaseBoundValueSet removes before the block is freed.
 */
#include "animation/bindings/bound_value_set.h"

#include <cmath>
#include <cstring>

#include "animation/bindings/binding_resolution.h"
#include "animation/bindings/rig_value_bindings.h"
#include "animation/clips/clip_blob.h"
#include "animation/clips/fixed_controller_names.h"
#include "animation/controller/controller_records.h"
#include "animation/rig/skeleton_root_search.h"
#include "foundation/hashes/crc32.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"

namespace {

constexpr size_t kBoundSetAlignment = 64;
// Constant values within this of the scene's are taken as already shown.
constexpr float kConstantMatchTolerance = 1e-5f;

// Returns the first position of the id. A null list and an absent id both give -1, which callers
// treat as "not part of the skeleton".
int32_t IndexOfId(const NodeIdList* nodes, uint32_t id) {
  if (nodes == nullptr) return -1;
  for (uint32_t i = 0; i < nodes->count; ++i) {
    if (nodes->ids[i] == id) return static_cast<int32_t>(i);
  }
  return -1;
}

bool Append(DynamicArray<CollectedTransform>& out, const CollectedTransform& record) {
  // Capacity goes 0, 1, 2, 4 and so on; a refused reservation ends the whole collection through
  // the false result.
  if (out.size == out.Capacity() && !out.ReserveElements(out.size == 0 ? 1 : out.size * 2)) return false;
  out.PushBack(record);
  return true;
}

// Lists the transform before its children, so the root is record 0 and parents precede their
// descendants. The crc passed down is the running value without the final complement; the finished
// hash of each path is taken from it separately. The root starts with all ones and so has path
// hash 0.
bool Collect(TransformComponent& transform, uint32_t crc, const NodeIdList* nodes,
             DynamicArray<CollectedTransform>& out) {
  const uint32_t pathHash = BitwiseComplement(crc);
  if (!Append(out, CollectedTransform{pathHash, &transform, IndexOfId(nodes, pathHash)})) return false;
  for (size_t i = 0; i < transform.GetChildCount(); ++i) {
    TransformComponent* child = transform.GetChild(i);
    if (child == nullptr) continue;
    Entity* owner = child->GetOwner();
    // A child without an owner or a name still takes part, hashed with an empty name, so that its
    // own children are reached.
    const char* name = owner != nullptr ? owner->GetName() : nullptr;
    if (!Collect(*child, PathHashAppend(crc, name != nullptr ? name : ""), nodes, out)) return false;
  }
  return true;
}

// Euler and quaternion targets share the rotation slots, so both must advance the same counter.
uint32_t FoldedChannel(uint32_t channel) {
  return channel == kTransformChannelEuler ? kTransformChannelRotation : channel;
}

// The slot of the next target of a channel, counting per slot type.
struct ChannelCounters {
  // Targets with the channels position, rotation, position get the slots 0, 0, 1. Next has to be
  // called for each target in order, even one that will not be used, or the slots of the later
  // ones shift.
  int32_t positions = 0;
  int32_t rotations = 0;
  int32_t scales = 0;
  // The slot of this target, -1 for a channel without slots.
  int32_t Next(uint32_t channel) {
    switch (FoldedChannel(channel)) {
      case kTransformChannelPosition: return positions++;
      case kTransformChannelRotation: return rotations++;
      case kTransformChannelScale: return scales++;
      default: return -1;
    }
  }
};

void ClearDestroyed(BoundAnimationProperty* properties, uint32_t count, const Object* object, bool keepKind) {
  for (uint32_t i = 0; i < count; ++i) {
    BoundAnimationProperty& property = properties[i];
    if (property.target != object) continue;
    const int32_t kind = property.kind;
    // Clearing the target is what makes the write loops leave the entry alone; for float and
    // object properties the cleared kind does the same.
    property = BoundAnimationProperty{};
    // A transform target keeps its channel: the slots of the targets after it count by it.
    if (keepKind) property.kind = kind;
  }
}

// userData is the bound set that registered the callback. Without this reaction the set would keep
// pointers to a destroyed object and write through them. One object can be the target of several
// properties, so all three lists are searched to their ends.
void OnBoundObjectEvent(void* userData, Object* object, int32_t eventCode) {
  if (eventCode != kObjectEventDestroyed) return;
  auto* bound = static_cast<BoundValueSet*>(userData);
  ClearDestroyed(bound->transformTargets, bound->transformCount, object, true);
  ClearDestroyed(bound->floatProperties, bound->floatCount, object, false);
  ClearDestroyed(bound->objectProperties, bound->objectCount, object, false);
}

template <class Visit>
void ForEachBoundObject(BoundValueSet& bound, Visit visit) {
  for (BoundAnimationProperty* properties : {bound.transformTargets, bound.floatProperties, bound.objectProperties}) {
    const uint32_t count = properties == bound.transformTargets ? bound.transformCount
                           : properties == bound.floatProperties ? bound.floatCount
                                                                 : bound.objectCount;
    for (uint32_t i = 0; i < count; ++i) {
      if (properties[i].target != nullptr) visit(*properties[i].target);
    }
  }
}

// Also called by BuildBindingDefaults for a block that was only partly filled, which is why that
// function zeroes the block first: parts not reached yet are null pointers rather than garbage.
void ReleaseDefaults(BindingDefaults* defaults, BlobAllocator& allocator) {
  if (defaults == nullptr) return;
  FreeValueBindingSet(defaults->valueBindings, allocator);
  FreeValueArray(defaults->values, allocator);
  BlobAllocator::FreeIfPresent(defaults->nodeSlots, allocator);
  BlobAllocator::FreeIfPresent(defaults->layerAffectsRoot, allocator);
  allocator.Free(defaults);
}

// Whether a clip reached by the layer's state machine animates root motion: a compiled clip whose
// leading index-table entries (the root curves) are not all absent.
bool MachineClipsMoveTheRoot(const ControllerDefinition& controller, const LayerDefinition& layer,
                             const ClipBindingSet& set) {
  if (layer.stateMachineIndex >= controller.stateMachineCount || set.core == nullptr) return false;
  const StateMachineDefinition* machine = RecordArrayElement<StateMachineDefinition>(controller.stateMachines,
                                                                                      layer.stateMachineIndex);
  if (machine == nullptr) return false;
  for (uint32_t s = 0; s < machine->stateCount; ++s) {
    const StateDefinition* state = RecordArrayElement<StateDefinition>(machine->states, s);
    // The null tests sit in the loop conditions: a missing state, tree or clip simply gives a loop
    // with no rounds, and the search goes on with the next one.
    for (uint32_t t = 0; state != nullptr && t < state->blendTreeCount; ++t) {
      const BlendTreeDefinition* tree = RecordArrayElement<BlendTreeDefinition>(state->blendTrees, t);
      for (uint32_t n = 0; tree != nullptr && n < tree->nodeCount; ++n) {
        const BlendNodeDefinition* node = RecordArrayElement<BlendNodeDefinition>(tree->nodes, n);
        // A node without a clip, or with an index beyond the set's bindings, is passed over before
        // the index is used.
        if (node == nullptr || node->clipIndex < 0 ||
            static_cast<uint32_t>(node->clipIndex) >= set.core->bindingCount) {
          continue;
        }
        const ClipBlob* clip = set.core->bindings[node->clipIndex].clip;
        for (uint32_t e = 0; clip != nullptr && e < kRootCurveIndexEntries; ++e) {
          // One present root curve in one clip settles the answer for the whole layer.
          if (clip->indexTable[e] != -1) return true;
        }
      }
    }
  }
  return false;
}

}  // namespace

bool LayerAffectsRoot(const ControllerDefinition& controller, uint32_t layerIndex, const NodeIdList* nodes,
                      const ClipBindingSet& set) {
  // The first layer counts as moving the root without a look at its mask or clips. It is also
  // answered before the layer record is read, so it holds for a controller whose layer array is
  // empty.
  if (layerIndex == 0) return true;
  const LayerDefinition* layer =
      layerIndex < controller.layerCount ? RecordArrayElement<LayerDefinition>(controller.layers, layerIndex) : nullptr;
  if (layer == nullptr) return false;
  const auto* mask = layer->skeletonMask.Get<SkeletonMask>();
  const SkeletonMaskEntry* entries = mask != nullptr ? mask->entries.Get<SkeletonMaskEntry>() : nullptr;
  if (entries != nullptr && nodes != nullptr && nodes->count > 0 && nodes->ids != nullptr) {
    for (uint32_t e = 0; e < mask->entryCount; ++e) {
      // The mask is matched against the first node of the list only. An entry for it at or below
      // the threshold does not decide against the layer: the clips are still examined.
      if (entries[e].pathHash == nodes->ids[0] && entries[e].weight > kMaskWeightThreshold) return true;
    }
  }
  return MachineClipsMoveTheRoot(controller, *layer, set);
}

namespace {

// The defaults for the first count records of the set's value bindings; with a controller, which of
// its layers move the root.
BindingDefaults* BuildBindingDefaults(const ValueBindingSet* bindings, uint32_t count, const NodeIdList* nodes,
                                      const ControllerDefinition* controller, const ClipBindingSet& set,
                                      BlobAllocator& allocator) {
  auto* defaults = static_cast<BindingDefaults*>(allocator.Allocate(sizeof(BindingDefaults), alignof(BindingDefaults)));
  if (defaults == nullptr) return nullptr;
  // Needed by the failure path, which hands the block to ReleaseDefaults at whatever stage it has
  // reached.
  std::memset(defaults, 0, sizeof(BindingDefaults));
  bool ok = true;
  if (nodes != nullptr && nodes->count > 0) {
    defaults->nodeSlots = static_cast<NodeSlots*>(allocator.Allocate(nodes->count * sizeof(NodeSlots), 4));
    ok = defaults->nodeSlots != nullptr;
    // -1 means that the node has no animated value of that type. Zero would not do, since it is
    // the first valid slot.
    for (uint32_t i = 0; ok && i < nodes->count; ++i) defaults->nodeSlots[i] = NodeSlots{-1, -1, -1};
  }
  if (ok) {
    defaults->valueBindings = MakeValueBindingSet(kValueKindFloat, count, allocator);
    ok = defaults->valueBindings != nullptr;
  }
  // The count is tested first because the callers pass a count of 0 when there are no value
  // bindings, and then bindings may be null.
  if (ok && count > 0) std::memcpy(defaults->valueBindings->Bindings(), bindings->Bindings(), count * sizeof(ValueBinding));
  if (ok) {
    // Built from the copied records, not the full set, so bindings cut off by trimming take up no
    // values.
    defaults->values = BuildValueArray(defaults->valueBindings, allocator);
    ok = defaults->values != nullptr;
  }
  if (ok && controller != nullptr && controller->layerCount > 0) {
    defaults->layerAffectsRoot = static_cast<uint8_t*>(allocator.Allocate(controller->layerCount, 1));
    ok = defaults->layerAffectsRoot != nullptr;
    // The count is set only once the array exists, so a layerCount above 0 implies a usable
    // layerAffectsRoot.
    if (ok) defaults->layerCount = controller->layerCount;
    for (uint32_t i = 0; ok && i < controller->layerCount; ++i) {
      defaults->layerAffectsRoot[i] = LayerAffectsRoot(*controller, i, nodes, set) ? 1 : 0;
    }
  }
  if (!ok) {
    ReleaseDefaults(defaults, allocator);
    return nullptr;
  }
  return defaults;
}

// A slot of -1 or one beyond the array is ignored, so callers pass slots on unchecked. Only the
// given number of floats is copied: a position read as three floats leaves the w of its slot as it
// was.
void StoreVector(Vector4f* slots, uint32_t count, int32_t slot, const float* value, uint32_t floats) {
  if (slot < 0 || static_cast<uint32_t>(slot) >= count) return;
  float* element = &slots[slot].x;
  for (uint32_t i = 0; i < floats; ++i) element[i] = value[i];
}

// Overwrites the defaults with what the scene shows at bind time, wherever a target is bound.
// Values without a target keep what BuildValueArray gave them.
void CaptureStartingValues(BoundValueSet& bound, const ClipBindingSet& set) {
  AnimatedValueArray& values = *bound.defaults->values;
  ChannelCounters counters;
  for (uint32_t i = 0; i < bound.transformCount; ++i) {
    const BoundAnimationProperty& target = bound.transformTargets[i];
    const uint32_t channel = static_cast<uint32_t>(target.kind);
    // The slot is taken before the test for a missing target; skipping the count would move the
    // following values into wrong slots.
    const int32_t slot = counters.Next(channel);
    if (target.target == nullptr) continue;
    const auto& transform = *static_cast<const TransformComponent*>(target.target);
    float value[4];
    switch (FoldedChannel(channel)) {
      case kTransformChannelPosition:
        // ReadTransformChannel runs while the arguments are evaluated, so value is filled before
        // StoreVector reads it. The returned float count becomes the number copied.
        StoreVector(values.Positions(), values.positions.count, slot, value,
                    ReadTransformChannel(kTransformChannelPosition, transform, value));
        break;
      case kTransformChannelRotation:
        // An Euler target ends up here as well and is captured as a quaternion, because its slot
        // lies in the rotation array.
        StoreVector(values.Rotations(), values.rotations.count, slot, value,
                    ReadTransformChannel(kTransformChannelRotation, transform, value));
        break;
      case kTransformChannelScale:
        StoreVector(values.Scales(), values.scales.count, slot, value,
                    ReadTransformChannel(kTransformChannelScale, transform, value));
        break;
      default:
        break;
    }
  }
  for (uint32_t i = 0; i < bound.floatCount && i < values.floats.count; ++i) {
    if (bound.floatProperties[i].kind != 0) values.Floats()[i] = GetBoundFloat(bound.floatProperties[i]);
  }
  for (uint32_t i = 0; i < bound.objectCount && i < values.ints.count; ++i) {
    // Object references are kept as global ids in the integer array; WriteIntValues turns them
    // back into objects.
    if (bound.objectProperties[i].kind != 0) values.Ints()[i] = GetGlobalObjectIdOf(GetBoundObject(bound.objectProperties[i]));
  }
  (void)set;
}

// Two siblings of the same name have the same path hash. The first in collection order is taken,
// and the loop over the transform bindings resolves them in the same way.
TransformComponent* TransformOfPath(const DynamicArray<CollectedTransform>& collected, uint32_t pathHash) {
  for (const CollectedTransform& record : collected) {
    if (record.pathHash == pathHash) return record.transform;
  }
  return nullptr;
}

}  // namespace

bool CollectTransformsUnder(TransformComponent& root, const NodeIdList* nodes, DynamicArray<CollectedTransform>& out) {
  if (Collect(root, ReturnAllOnes(), nodes, out)) return true;
  ENGINE_REPORT(kReportMemoryError, "Could not list the transforms under an animated object");
  return false;
}

// Tells each skeleton node where its values lie in the value array. For the records position of A,
// rotation of A, position of B, node A gets position slot 0 and rotation slot 0, node B gets
// position slot 1, and the other slots stay -1.
void FillNodeSlotIndices(const ValueBindingSet* bindings, uint32_t count, const NodeIdList& nodes,
                         const int32_t* bindingToRecord, const DynamicArray<CollectedTransform>* collected,
                         NodeSlots* slots) {
  if (bindings == nullptr || slots == nullptr) return;
  // The counters start at -1 because they are raised before use, so the first record of a kind
  // gets slot 0.
  int32_t positions = -1;
  int32_t rotations = -1;
  int32_t scales = -1;
  const ValueBinding* records = bindings->Bindings();
  for (uint32_t i = 0; i < count && i < bindings->count; ++i) {
    int32_t* counter = nullptr;
    int32_t NodeSlots::*field = nullptr;
    switch (records[i].kind) {
      case kValueKindPosition: counter = &positions; field = &NodeSlots::positionSlot; break;
      case kValueKindRotation: counter = &rotations; field = &NodeSlots::rotationSlot; break;
      case kValueKindScale: counter = &scales; field = &NodeSlots::scaleSlot; break;
      default: continue;
    }
    ++*counter;  // the slot counts whether or not its node is found
    int32_t node = -1;
    // The node comes from the collected transform when both lists are given; otherwise it is
    // searched by the record's id. The second way needs no scene objects.
    if (bindingToRecord != nullptr && collected != nullptr) {
      const int32_t record = bindingToRecord[i];
      if (record >= 0 && static_cast<size_t>(record) < collected->size) node = (*collected)[record].nodeIndex;
    } else {
      node = IndexOfId(&nodes, records[i].id);
    }
    // A transform outside the skeleton has node index -1 and writes no slot. If two records of one
    // kind name the same node, the later one stays.
    if (node >= 0 && static_cast<uint32_t>(node) < nodes.count) slots[node].*field = *counter;
  }
}

// Returns how many floats were written: 4 for a quaternion, 3 for the other channels and 0 for an
// unknown one. The buffer must have room for 4.
uint32_t ReadTransformChannel(uint32_t channel, const TransformComponent& transform, float* out) {
  switch (channel) {
    case kTransformChannelPosition: {
      const Float3 p = transform.GetLocalPosition();
      out[0] = p.x, out[1] = p.y, out[2] = p.z;
      return 3;
    }
    case kTransformChannelRotation: {
      const Quat q = transform.GetLocalRotation();
      out[0] = q.x, out[1] = q.y, out[2] = q.z, out[3] = q.w;
      return 4;
    }
    case kTransformChannelScale: {
      const Float3 s = transform.GetLocalScale();
      out[0] = s.x, out[1] = s.y, out[2] = s.z;
      return 3;
    }
    case kTransformChannelEuler: {
      const Float3 e = transform.GetLocalEulerAngles(4);
      out[0] = e.x, out[1] = e.y, out[2] = e.z;
      return 3;
    }
    default:
      return 0;
  }
}

namespace {

// read(i, out) gives the current floats of transform binding i, or -1 when it has no target.
template <class Read>
uint32_t CountBindingsToWrite(const ClipBindingSet& set, Read read) {
  // The varying bindings are kept in any case; only the constant ones behind them can be trimmed.
  // Since only a tail can go, the result is one past the last constant that differs. With 4
  // varying of 9 and a difference at index 6 alone it is 7, so 4 and 5 stay although they match.
  uint32_t result = set.varyingTransformCount;
  uint32_t cursor = 0;
  for (uint32_t i = set.varyingTransformCount; i < set.transformBindingCount; ++i) {
    const TransformBindingKey& binding = set.transformBindings[i];
    // The key is made only to ask how many floats the channel takes up among the default values.
    const AnimationBindingKey key{binding.pathHash, binding.channel, 0, kClassIdTransformForBindings, 0, 0};
    const uint32_t n = ChannelComponentCount(key);
    float current[4] = {};
    // A binding without a target, or whose defaults would run past the end of the array, gets -1
    // and so can't extend the range to be written.
    const int32_t count = cursor + n <= set.defaultValueCount ? read(i, current) : -1;
    for (uint32_t k = 0; count >= 0 && k < n; ++k) {
      // A component that the scene read did not deliver is compared as 0.
      const float difference = static_cast<float>(static_cast<double>(static_cast<int32_t>(k) < count ? current[k] : 0.0f) -
                                                  static_cast<double>(set.defaultValues[cursor + k]));
      // Written as a negated "within tolerance" so that a NaN on either side counts as a
      // difference and the binding is kept.
      if (!(std::fabs(difference) <= kConstantMatchTolerance)) result = i + 1;
    }
    // Moves on for skipped bindings too, since the default values are packed in binding order.
    cursor += n;
  }
  return result;
}

}  // namespace

// bindingToRecord runs parallel to the set's transform bindings; a negative entry stands for a
// binding without a target.
uint32_t CountTransformBindingsToWrite(const ClipBindingSet& set, const DynamicArray<CollectedTransform>& collected,
                                       const int32_t* bindingToRecord) {
  return CountBindingsToWrite(set, [&](uint32_t i, float* out) {
    const int32_t record = bindingToRecord[i];
    if (record < 0) return -1;
    return static_cast<int32_t>(ReadTransformChannel(set.transformBindings[i].channel, *collected[record].transform, out));
  });
}

BoundValueSet* BindControllerValuesToTransforms(const ClipBindingSet& set, TransformComponent& root,
                                                const NodeIdList* nodes, bool trim, BlobAllocator& allocator,
                                                const RigDescription* rig, const ControllerDefinition* controller) {
  const Skeleton* skeleton = rig != nullptr ? rig->GetSkeleton() : nullptr;
  const NodeIdList rigNodes{skeleton != nullptr ? skeleton->Identifiers() : nullptr,
                            skeleton != nullptr ? skeleton->nodeCount : 0};
  // A node list given by the caller takes precedence over the rig's. The fallback points at a
  // local, which lasts until the function returns and is not stored in the result.
  if (nodes == nullptr && skeleton != nullptr) nodes = &rigNodes;
  DynamicArray<CollectedTransform> collected;
  collected.tag = kMemoryTagBindingLists;
  DynamicArray<int32_t> targets;
  targets.tag = kMemoryTagBindingLists;
  BoundValueSet* bound = nullptr;
  // Room for all targets is reserved up front, so the pushes in the loop below need no check of
  // their own.
  if (!CollectTransformsUnder(root, nodes, collected) || !targets.ReserveElements(set.transformBindingCount)) {
    collected.FreeStorage();
    targets.FreeStorage();
    return nullptr;
  }
  for (uint32_t i = 0; i < set.transformBindingCount; ++i) {
    int32_t found = -1;
    for (size_t r = 0; r < collected.size && found < 0; ++r) {
      if (collected[r].pathHash == set.transformBindings[i].pathHash) found = static_cast<int32_t>(r);
    }
    // The humanoid pose drives a human bone: its transform binding gets no target.
    if (found >= 0 && rig != nullptr && collected[found].nodeIndex >= 0 && SkeletonHasHumanMapping(rig) &&
        IsHumanBoneNode(*rig, collected[found].nodeIndex)) {
      found = -1;
    }
    targets.PushBack(found);
  }
  // Trimming compares with the transforms in the scene, so it can only run after each binding has
  // its target.
  const uint32_t kept = trim ? CountTransformBindingsToWrite(set, collected, targets.data) : set.transformBindingCount;
  // Widened to size_t before the additions, so the sum is not limited to 32 bits.
  const size_t elements = size_t{kept} + set.floatBindingCount + set.objectBindingCount;
  // One block holds the header and then the transform, float and object properties. With 7 kept
  // transforms, 3 floats and 2 objects, the floats begin at property 7 and the objects at 10. One
  // Free therefore releases them all.
  void* memory = allocator.Allocate(sizeof(BoundValueSet) + elements * sizeof(BoundAnimationProperty), kBoundSetAlignment);
  if (memory != nullptr) {
    std::memset(memory, 0, sizeof(BoundValueSet) + elements * sizeof(BoundAnimationProperty));
    bound = static_cast<BoundValueSet*>(memory);
    auto* properties = reinterpret_cast<BoundAnimationProperty*>(bound + 1);
    bound->transformCount = kept;
    bound->transformTargets = properties;
    bound->floatCount = set.floatBindingCount;
    bound->floatProperties = properties + kept;
    bound->objectCount = set.objectBindingCount;
    bound->objectProperties = properties + kept + set.floatBindingCount;
    // Set only if trimming removed every constant binding, that is, if the scene already shows all
    // of them within the tolerance.
    bound->writesOnlyVarying = trim && kept == set.varyingTransformCount ? 1 : 0;
    // Replaces the zeroes of the memset, because slot 0 is a real slot and -1 has to mean that the
    // root lacks the channel.
    bound->rootPositionSlot = bound->rootRotationSlot = bound->rootScaleSlot = -1;
    ChannelCounters counters;
    for (uint32_t i = 0; i < kept; ++i) {
      const uint32_t channel = set.transformBindings[i].channel;
      const int32_t slot = counters.Next(channel);
      TransformComponent* target = targets[i] >= 0 ? collected[targets[i]].transform : nullptr;
      bound->transformTargets[i] = BoundAnimationProperty{0, static_cast<int32_t>(channel), nullptr, target};
      // The channel has been recorded and its slot counted by now, so an entry without target
      // still holds its place in the count.
      if (target == nullptr) continue;
      bound->transformChangeMask |= 0x6u | (channel == kTransformChannelScale ? 0x100u : 0u);
      // The root's slots are noted so that WriteRootValues can write it on its own, while
      // WriteTransformValues can be told to skip it.
      if (target != &root) continue;
      switch (FoldedChannel(channel)) {
        case kTransformChannelPosition: bound->rootPositionSlot = slot; break;
        case kTransformChannelRotation: bound->rootRotationSlot = slot; break;
        case kTransformChannelScale: bound->rootScaleSlot = slot; break;
        default: break;
      }
    }
    // Without a started registry the float and object properties keep the zero kind from the
    // memset and are passed over when writing.
    if (BindingHandlerRegistry* registry = GetBindingHandlerRegistry()) {
      for (uint32_t i = 0; i < set.floatBindingCount; ++i) {
        if (TransformComponent* at = TransformOfPath(collected, set.floatBindings[i].pathHash)) {
          // The result can be ignored: a binding that did not resolve leaves the kind at 0.
          ResolveBinding(*registry, set.floatBindings[i], *at, bound->floatProperties[i]);
        }
      }
      for (uint32_t i = 0; i < set.objectBindingCount; ++i) {
        if (TransformComponent* at = TransformOfPath(collected, set.objectBindings[i].pathHash)) {
          ResolveObjectBinding(*registry, set.objectBindings[i], *at, bound->objectProperties[i]);
        }
      }
    }
    const auto* valueBindings = static_cast<const ValueBindingSet*>(set.core->ownerBlock);
    // As many value bindings are dropped from the end as transform bindings were trimmed: with 9
    // transform bindings, 7 kept and 15 value bindings, the first 13 are copied. The comparison in
    // the next line prevents the unsigned subtraction from wrapping.
    const uint32_t cut = set.transformBindingCount - kept;
    const uint32_t valueCount = valueBindings != nullptr && valueBindings->count >= cut ? valueBindings->count - cut : 0;
    bound->defaults = BuildBindingDefaults(valueBindings, valueCount, nodes, controller, set, allocator);
    // No callback is registered yet at this point, so freeing the block is enough to undo the
    // binding.
    if (bound->defaults == nullptr) {
      allocator.Free(bound);
      bound = nullptr;
    } else {
      if (nodes != nullptr) {
        FillNodeSlotIndices(bound->defaults->valueBindings, valueCount, *nodes, nullptr, nullptr,
                            bound->defaults->nodeSlots);
      }
      ForEachBoundObject(*bound, [bound](Object& object) {
        // Several properties can share one target, for instance the position and rotation of a
        // transform. The test keeps the callback from being added more than once for this set.
        if (!object.HasEventCallback(&OnBoundObjectEvent, bound)) object.AddEventCallback(&OnBoundObjectEvent, bound);
      });
      // Comes last because it reads through the bound properties and stores into the value array
      // of the defaults, so both must be complete.
      CaptureStartingValues(*bound, set);
    }
  }
  collected.FreeStorage();
  targets.FreeStorage();
  if (bound == nullptr) ENGINE_REPORT(kReportMemoryError, "Could not bind the animated values of a controller");
  return bound;
}

void ReleaseBoundValueSet(BoundValueSet* bound, BlobAllocator& allocator) {
  if (bound == nullptr) return;
  // Must come before the block is freed: the callbacks carry its address and would otherwise write
  // into released memory when an object is destroyed. The allocator has to be the one used for
  // binding.
  ForEachBoundObject(*bound, [bound](Object& object) { object.RemoveEventCallback(&OnBoundObjectEvent, bound); });
  ReleaseDefaults(bound->defaults, allocator);
  allocator.Free(bound);
}

// Copies position, rotation and scale to the bound transforms through the quiet setters and
// dispatches no changes itself. Pass the root as skip when WriteRootValues is to handle it.
void WriteTransformValues(const BoundValueSet& bound, const AnimatedValueArray& values, const TransformComponent* skip) {
  const Vector4f* positions = values.Positions();
  const Vector4f* rotations = values.Rotations();
  const Vector4f* scales = values.Scales();
  ChannelCounters counters;
  for (uint32_t i = 0; i < bound.transformCount; ++i) {
    const BoundAnimationProperty& target = bound.transformTargets[i];
    const uint32_t channel = static_cast<uint32_t>(target.kind);
    // Counted before any skip, exactly as at bind time; a destroyed target has kept its channel
    // for this reason.
    const int32_t slot = counters.Next(channel);
    auto* transform = static_cast<TransformComponent*>(target.target);
    if (transform == nullptr || transform == skip || slot < 0) continue;
    switch (FoldedChannel(channel)) {
      case kTransformChannelPosition:
        // The value array may hold fewer slots than the set has targets; those without a value
        // keep their present transform.
        if (static_cast<uint32_t>(slot) < values.positions.count) {
          const Vector4f& p = positions[slot];
          transform->SetLocalPositionQuiet(Float4{p.x, p.y, p.z, p.w});
        }
        break;
      case kTransformChannelRotation:
        // Euler targets are written here as quaternions, since they share the rotation array.
        if (static_cast<uint32_t>(slot) < values.rotations.count) {
          const Vector4f& q = rotations[slot];
          transform->SetLocalRotationQuiet(Quat{q.x, q.y, q.z, q.w});
        }
        break;
      case kTransformChannelScale:
        if (static_cast<uint32_t>(slot) < values.scales.count) {
          const Vector4f& s = scales[slot];
          transform->SetLocalScaleQuiet(Float4{s.x, s.y, s.z, s.w});
        }
        break;
      default:
        break;
    }
  }
}

// Scale counts even if position and rotation are to be skipped, in line with WriteRootValues,
// which writes the scale in both cases.
bool HasRootBindings(const BoundValueSet& bound, bool skipPositionAndRotation) {
  const bool positionOrRotation =
      !skipPositionAndRotation && (bound.rootPositionSlot != -1 || bound.rootRotationSlot != -1);
  return positionOrRotation || bound.rootScaleSlot != -1;
}

void WriteRootValues(const BoundValueSet& bound, const AnimatedValueArray& values, TransformComponent& root,
                     bool skipPositionAndRotation) {
  if (!skipPositionAndRotation) {
    if (bound.rootPositionSlot >= 0 && static_cast<uint32_t>(bound.rootPositionSlot) < values.positions.count) {
      const Vector4f& p = values.Positions()[bound.rootPositionSlot];
      root.SetLocalPositionQuiet(Float4{p.x, p.y, p.z, p.w});
    }
    if (bound.rootRotationSlot >= 0 && static_cast<uint32_t>(bound.rootRotationSlot) < values.rotations.count) {
      const Vector4f& q = values.Rotations()[bound.rootRotationSlot];
      root.SetLocalRotationQuiet(Quat{q.x, q.y, q.z, q.w});
    }
  }
  if (bound.rootScaleSlot >= 0 && static_cast<uint32_t>(bound.rootScaleSlot) < values.scales.count) {
    const Vector4f& s = values.Scales()[bound.rootScaleSlot];
    root.SetLocalScaleQuiet(Float4{s.x, s.y, s.z, s.w});
  }
  // Runs once after the writes, so up to three changes of the root go out together. It is called
  // even if no slot was written.
  root.DispatchPendingChanges();
}

namespace {

// Writes value(i) through each bound property; the components that changed are told once per run of
// the same component, the last one at the end.
template <class Set, class Value>
Object* WriteProperties(const BoundAnimationProperty* properties, uint32_t count, Set set, Value value) {
  Object* noted = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    const BoundAnimationProperty& property = properties[i];
    if (property.kind == 0) continue;
    // The setter stands first so that it runs for each bound property; with the operands swapped,
    // a repeated target would not be written. If the changed targets are A, A, B, A, the notices
    // go to A, B and A: one for each run, not one for each component.
    if (set(property, value(i)) && property.target != noted) {
      NotifyAnimatedFieldChanged(noted);
      noted = property.target;
    }
  }
  NotifyAnimatedFieldChanged(noted);
  // The last component that changed, or null if no write reported a change.
  return noted;
}

}  // namespace

Object* WriteFloatValues(const BoundValueSet& bound, const AnimatedValueArray& values) {
  const float* floats = values.Floats();
  // The smaller count limits the loop, so neither the properties nor the values are read past
  // their end.
  const uint32_t count = bound.floatCount < values.floats.count ? bound.floatCount : values.floats.count;
  return WriteProperties(bound.floatProperties, count, &SetBoundFloat, [floats](uint32_t i) { return floats[i]; });
}

void WriteIntValues(const BoundValueSet& bound, const AnimatedValueArray& values) {
  const int32_t* ints = values.Ints();
  const uint32_t count = bound.objectCount < values.ints.count ? bound.objectCount : values.ints.count;
  WriteProperties(bound.objectProperties, count, &SetBoundObject, [ints](uint32_t i) {
    const GlobalObjectId id = ints[i];
    // Id 0 stands for no object and becomes null without a lookup, so an animated reference can be
    // cleared.
    return id != 0 ? ResolveObjectReference(&id) : nullptr;
  });
}

namespace {

// Puts the pose's values into the slots found by FillNodeSlotIndices. Nodes without a slot have -1
// there, which StoreVector ignores. All four floats of each vector are copied, unlike the three of
// a scene position.
void StorePoseSlots(AnimatedValueArray& values, const NodeSlots* slots, const SkeletonPose* pose, uint32_t nodeCount) {
  const PoseTransform* transforms = pose != nullptr ? pose->Transforms() : nullptr;
  if (slots == nullptr || transforms == nullptr) return;
  for (uint32_t node = 0; node < nodeCount && node < pose->count; ++node) {
    StoreVector(values.Positions(), values.positions.count, slots[node].positionSlot, &transforms[node].position.x, 4);
    StoreVector(values.Rotations(), values.rotations.count, slots[node].rotationSlot, &transforms[node].rotation.x, 4);
    StoreVector(values.Scales(), values.scales.count, slots[node].scaleSlot, &transforms[node].scale.x, 4);
  }
}

}  // namespace

// Binds against the skeleton instead of single transforms: transformCount stays 0 and
// transformTargets null, so WriteTransformValues has no targets in such a set. Transform values
// are reached through the node slots, while floats and objects are bound to scene components as in
// the other function.
BoundValueSet* BindControllerValuesToRig(const ClipBindingSet& set, TransformComponent& root, const RigDescription& rig,
                                         bool trim, BlobAllocator& allocator, const ControllerDefinition* controller) {
  const Skeleton* skeleton = rig.GetSkeleton();
  const uint32_t nodeCount = skeleton != nullptr ? skeleton->nodeCount : 0;
  const NodeIdList nodes{skeleton != nullptr ? skeleton->Identifiers() : nullptr, nodeCount};
  const SkeletonPose* defaultPose = rig.GetReferencePose();
  DynamicArray<CollectedTransform> collected;
  collected.tag = kMemoryTagBindingLists;
  if (!CollectTransformsUnder(root, &nodes, collected)) return nullptr;
  const auto nodeOf = [&](uint32_t pathHash) { return IndexOfId(&nodes, pathHash); };
  // Constants are compared with the rig's default pose here, not with the scene. A path outside
  // the skeleton or the pose gives -1 and does not keep its binding.
  const uint32_t kept = !trim ? set.transformBindingCount : CountBindingsToWrite(set, [&](uint32_t i, float* out) {
    const int32_t node = nodeOf(set.transformBindings[i].pathHash);
    if (node < 0 || defaultPose == nullptr || static_cast<uint32_t>(node) >= defaultPose->count) return -1;
    return static_cast<int32_t>(ReadPoseChannel(defaultPose->Transforms()[node], set.transformBindings[i].channel, out));
  });
  const size_t elements = size_t{set.floatBindingCount} + set.objectBindingCount;
  const size_t headerBytes = sizeof(BoundValueSet) + elements * sizeof(BoundAnimationProperty);
  // The node mask, one byte for each skeleton node, follows the properties in the same block and
  // is freed with it.
  void* memory = allocator.Allocate(headerBytes + nodeCount, kBoundSetAlignment);
  BoundValueSet* bound = nullptr;
  if (memory != nullptr) {
    std::memset(memory, 0, headerBytes + nodeCount);
    bound = static_cast<BoundValueSet*>(memory);
    auto* properties = reinterpret_cast<BoundAnimationProperty*>(bound + 1);
    bound->floatCount = set.floatBindingCount;
    bound->floatProperties = properties;
    bound->objectCount = set.objectBindingCount;
    bound->objectProperties = properties + set.floatBindingCount;
    bound->nodeMask = nodeCount > 0 ? static_cast<uint8_t*>(memory) + headerBytes : nullptr;
    bound->writesOnlyVarying = trim && kept == set.varyingTransformCount ? 1 : 0;
    bound->rootPositionSlot = bound->rootRotationSlot = bound->rootScaleSlot = -1;
    // A property finds its transform through the skeleton node of its path.
    const auto transformOfNode = [&](uint32_t pathHash) -> TransformComponent* {
      const int32_t node = nodeOf(pathHash);
      for (const CollectedTransform& record : collected) {
        // The test for a node of 0 or more is essential: transforms outside the skeleton carry
        // index -1, so an unknown path would otherwise match the first of them.
        if (node >= 0 && record.nodeIndex == node) return record.transform;
      }
      return nullptr;
    };
    if (BindingHandlerRegistry* registry = GetBindingHandlerRegistry()) {
      for (uint32_t i = 0; i < set.floatBindingCount; ++i) {
        if (TransformComponent* at = transformOfNode(set.floatBindings[i].pathHash)) {
          ResolveBinding(*registry, set.floatBindings[i], *at, bound->floatProperties[i]);
        }
      }
      for (uint32_t i = 0; i < set.objectBindingCount; ++i) {
        if (TransformComponent* at = transformOfNode(set.objectBindings[i].pathHash)) {
          ResolveObjectBinding(*registry, set.objectBindings[i], *at, bound->objectProperties[i]);
        }
      }
    }
    BuildScaledNodeMask(rig, set, bound->nodeMask);
    const auto* valueBindings = static_cast<const ValueBindingSet*>(set.core->ownerBlock);
    const uint32_t cut = set.transformBindingCount - kept;
    const uint32_t valueCount = valueBindings != nullptr && valueBindings->count >= cut ? valueBindings->count - cut : 0;
    bound->defaults = BuildBindingDefaults(valueBindings, valueCount, &nodes, controller, set, allocator);
    if (bound->defaults == nullptr) {
      allocator.Free(bound);
      bound = nullptr;
    } else {
      // Has to precede StorePoseSlots, which reads the node slots filled here.
      FillNodeSlotIndices(bound->defaults->valueBindings, valueCount, nodes, nullptr, nullptr, bound->defaults->nodeSlots);
      ForEachBoundObject(*bound, [bound](Object& object) {
        if (!object.HasEventCallback(&OnBoundObjectEvent, bound)) object.AddEventCallback(&OnBoundObjectEvent, bound);
      });
      CaptureStartingValues(*bound, set);
      // With no transform targets, the capture above stored only floats and object ids. The
      // starting positions, rotations and scales come from the default pose; without one they
      // remain as BuildValueArray made them.
      StorePoseSlots(*bound->defaults->values, bound->defaults->nodeSlots, defaultPose, nodeCount);
    }
  }
  collected.FreeStorage();
  if (bound == nullptr) ENGINE_REPORT(kReportMemoryError, "Could not bind the animated values of a controller");
  return bound;
}
