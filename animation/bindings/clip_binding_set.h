// The clip binding set of a controller: the union of the curve bindings of the clips it plays, each
// with a typed value slot; per clip the maps from slots to the clip's curve outputs; the transform
// values that are one constant in every clip (defaults, never evaluated); the value binding table the
// runtime sizes its value arrays from; the map from controller parameters to float slots; and one
// value mask per layer. Everything that outlives the build comes from the caller's BlobAllocator.
#pragma once

#include <cstdint>

#include "animation/controller/controller_records.h"
#include "animation/values/animated_value_array.h"
#include "animation/values/clip_binding_table.h"
#include "foundation/containers/dynamic_array.h"
#include "objects/animation/animation_binding.h"

class ClipAsset;

// Typed value slots.
constexpr int32_t kValueSlotFloat = 1;
constexpr int32_t kValueSlotInteger = 3;
constexpr int32_t kValueSlotPosition = 6;
constexpr int32_t kValueSlotRotation = 7;
constexpr int32_t kValueSlotScale = 8;
constexpr int32_t kValueSlotNone = 10;

// The word of the clip table the runtime reads after the fixed float index.
constexpr int32_t kClipTableEvaluationWord = 4;

struct TransformBindingKey {
  uint32_t pathHash;
  uint32_t channel;
};

struct ClipBindingSet {
  uint32_t floatBindingCount;
  AnimationBindingKey* floatBindings;  // in float slot order
  uint32_t objectBindingCount;
  AnimationBindingKey* objectBindings;  // in integer slot order
  uint32_t varyingTransformCount;       // leading entries of transformBindings that vary
  uint32_t transformBindingCount;
  TransformBindingKey* transformBindings;
  uint32_t defaultValueCount;
  float* defaultValues;  // the constants of the non-varying transform bindings, in their order
  // pointer slots: the layer masks; indices: controller parameter -> float slot; owner block: the
  // value binding table; markers: the fixed float slot and the evaluation word; owner word: whether
  // some clip has root curves.
  ClipBindingTable* core;
};

// Curve outputs of a binding: 3 for position, scale and Euler, 4 for a rotation, 1 otherwise.
uint32_t ChannelComponentCount(const AnimationBindingKey& binding);
bool IsTransformBinding(const AnimationBindingKey& binding);
// A controller-component binding on a fixed controller name: driven inside the controller, no slot.
bool IsControllerInternalBinding(const AnimationBindingKey& binding);
// Identity and order of bindings in a set: the quaternion and Euler curves of a path are one.
bool CurveBindingEquals(const AnimationBindingKey& a, const AnimationBindingKey& b);
uint32_t CurveBindingHash(const AnimationBindingKey& binding);
bool CurveBindingLess(const AnimationBindingKey& a, const AnimationBindingKey& b);

// The compiled blob of a clip when both its pointer and size are set, else null.
const ClipBlob* GetCompiledClipBlob(const ClipAsset* clip);

// clips may hold nulls; parameters (the controller's parameter table) may be null. Null (reported,
// nothing kept) when memory runs out.
ClipBindingSet* BuildClipSet(const DynamicArray<ClipAsset*>& clips, uint32_t layerCount,
                             const ValueBindingSet* parameters, BlobAllocator& allocator);
// Null when the definition is null; one layer mask per layer of the definition.
ClipBindingSet* BuildClipSetForController(const ControllerDefinition* definition,
                                          const DynamicArray<ClipAsset*>& clips, BlobAllocator& allocator);
// The references resolve through the object table or a load; 0 and unresolvable ones are null clips.
ClipBindingSet* BuildClipBindingSet(const ControllerDefinition* definition, const DynamicArray<GlobalObjectId>& clips,
                                    BlobAllocator& allocator);
ClipBindingSet* BuildClipBindingSetFromClips(const DynamicArray<ClipAsset*>& clips, BlobAllocator& allocator);
void ReleaseClipBindingSet(ClipBindingSet* set, BlobAllocator& allocator);

// Enables every value binding of the layer's skeleton mask in mask (see the definition file).
void ComputeLayerMask(const ValueBindingSet* bindings, const SkeletonMask* bodyMask, ValueMask* mask);

// Installs BuildClipBindingSet as the controllers' clip-set builder (null removes it).
void InstallClipBindingSetBuilder(bool install);
