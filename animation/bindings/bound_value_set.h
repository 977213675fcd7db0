// The tie of a clip binding set to the objects under a controller: every transform slot to a
// transform under the root (found by the CRC-32 of its slash-joined path), every float and object
// slot to a component field or handler property, and every slot to a starting value. Constant
// transform values the scene already shows are cut off the end, so they are never written. The
// writers move the evaluated values into the scene; a destroyed bound object is cleared from the set
// through its destroy callback. Main thread only.
#pragma once

#include <cstdint>

#include "animation/bindings/clip_binding_set.h"
#include "animation/rig/rig_description.h"
#include "animation/values/animated_value_array.h"
#include "foundation/containers/dynamic_array.h"
#include "objects/animation/animation_binding.h"

class TransformComponent;
struct ControllerDefinition;

// A layer's skeleton mask reaches the root when the root's entry weighs more than this.
constexpr float kMaskWeightThreshold = 0.5f;
// The leading entries of a clip's index table are its root-motion curves.
constexpr uint32_t kRootCurveIndexEntries = 7;

struct CollectedTransform {
  uint32_t pathHash;  // 0 for the root
  TransformComponent* transform;
  int32_t nodeIndex;  // in the node id list, -1 when absent
};

struct NodeSlots {
  int32_t positionSlot;
  int32_t rotationSlot;
  int32_t scaleSlot;
};

// Node ids of a skeleton or an exposed-transform list (the path hashes of its nodes).
struct NodeIdList {
  const uint32_t* ids;
  uint32_t count;
};

struct BindingDefaults {
  ValueBindingSet* valueBindings;  // copy of the set's records, transform bindings cut included
  AnimatedValueArray* values;
  NodeSlots* nodeSlots;  // one per node, null without nodes
  uint8_t* layerAffectsRoot;  // one byte per controller layer, null without a controller
  uint32_t layerCount;         // the bytes of layerAffectsRoot
};

struct alignas(64) BoundValueSet {
  uint32_t transformCount;
  BoundAnimationProperty* transformTargets;  // kind: the transform channel; target: the transform
  uint32_t floatCount;
  BoundAnimationProperty* floatProperties;
  uint32_t objectCount;
  BoundAnimationProperty* objectProperties;
  uint8_t* nodeMask;
  uint32_t transformChangeMask;
  BindingDefaults* defaults;
  uint8_t writesOnlyVarying;
  int32_t rootPositionSlot;
  int32_t rootRotationSlot;
  int32_t rootScaleSlot;
};

// Appends the root ({0, root, ...}) and every transform below it, depth first, children in order.
// False when memory runs out (reported).
bool CollectTransformsUnder(TransformComponent& root, const NodeIdList* nodes, DynamicArray<CollectedTransform>& out);
// Per node the slot of each animated channel; slots count in binding order, found node or not.
void FillNodeSlotIndices(const ValueBindingSet* bindings, uint32_t count, const NodeIdList& nodes,
                         const int32_t* bindingToRecord, const DynamicArray<CollectedTransform>* collected,
                         NodeSlots* slots);
// The floats of a transform channel (1 position, 2 rotation, 3 scale, 4 Euler in degrees); the count
// written, 0 for another channel.
uint32_t ReadTransformChannel(uint32_t channel, const TransformComponent& transform, float* out);
// How many transform bindings must be written: the varying ones and every constant up to the last
// one the scene does not already show.
uint32_t CountTransformBindingsToWrite(const ClipBindingSet& set, const DynamicArray<CollectedTransform>& collected,
                                       const int32_t* bindingToRecord);

// Whether a layer of the controller moves the root: layer 0 always; another when its skeleton mask
// holds the root node (the first of nodes) or a clip its state machine reaches has root curves.
bool LayerAffectsRoot(const ControllerDefinition& controller, uint32_t layerIndex, const NodeIdList* nodes,
                      const ClipBindingSet& set);

// Null (reported, nothing kept) when memory runs out. With a rig, the transforms carry its node
// indices and a human bone's transform is left to the humanoid pose; with a controller, the defaults
// say which of its layers move the root.
BoundValueSet* BindControllerValuesToTransforms(const ClipBindingSet& set, TransformComponent& root,
                                                const NodeIdList* nodes, bool trim, BlobAllocator& allocator,
                                                const RigDescription* rig = nullptr,
                                                const ControllerDefinition* controller = nullptr);
// The skeleton form: transform channels go to the rig's pose (no transform is bound, the node mask
// marks where scale is animated); float and object properties bind through the node of their path.
BoundValueSet* BindControllerValuesToRig(const ClipBindingSet& set, TransformComponent& root, const RigDescription& rig,
                                         bool trim, BlobAllocator& allocator,
                                         const ControllerDefinition* controller = nullptr);
void ReleaseBoundValueSet(BoundValueSet* bound, BlobAllocator& allocator);

void WriteTransformValues(const BoundValueSet& bound, const AnimatedValueArray& values, const TransformComponent* skip);
bool HasRootBindings(const BoundValueSet& bound, bool skipPositionAndRotation);
void WriteRootValues(const BoundValueSet& bound, const AnimatedValueArray& values, TransformComponent& root,
                     bool skipPositionAndRotation);
// The last component told of a change (null when none).
Object* WriteFloatValues(const BoundValueSet& bound, const AnimatedValueArray& values);
void WriteIntValues(const BoundValueSet& bound, const AnimatedValueArray& values);
