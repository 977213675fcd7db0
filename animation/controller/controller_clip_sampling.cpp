// Posing the entity with one clip at one time, outside the controller's own evaluation: a second rig
// set binds the values of a one-clip controller made from the component's controller, the clip's
// curves are sampled into it and written to the entity's transforms and properties.
#include "animation/bindings/clip_binding_set.h"
#include "animation/bindings/rig_value_bindings.h"
#include "animation/clips/clip_asset.h"
#include "animation/controller/controller_animation_component.h"
#include "animation/controller/controller_memory.h"
#include "animation/controller/state_definition_builders.h"
#include "animation/rig/skeleton_asset.h"
#include "animation/values/clip_curve_sampling.h"
#include "animation/values/clip_values.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"

// SampleClip builds the whole preview set anew on each call that gets past its first checks: rig,
// one-clip controller, memory, clip bindings, then values. It samples the clip's curves into the
// set's workspace and writes the result to the bound targets. The set stays allocated after a
// successful sample, until the next call or ReleasePreviewSet frees it. Most of it comes from the
// preview allocator, but BuildControllerValues takes the bound values from valuesAllocator, so
// they must go back there. Each pointer is cleared once freed, which lets a release run on an
// empty or half-built set.
void ControllerAnimationComponent::ReleasePreviewSet() {
  BlobAllocator& allocator = preview.allocator;
  ReleaseRigSet(preview.rig, allocator);
  if (preview.values != nullptr) ReleaseBoundValueSet(preview.values, valuesAllocator);
  preview.values = nullptr;
  FreeSingleClipController(preview.definition, allocator);
  preview.definition = nullptr;
  FreeControllerMemory(preview.memory, allocator);
  preview.memory = nullptr;
  if (preview.clipBindings != nullptr) ReleaseClipBindingSet(preview.clipBindings, allocator);
  preview.clipBindings = nullptr;
}

bool ControllerAnimationComponent::SampleClip(ClipAsset* clip, float time) {
  // A clip played from its tracks has no curves to sample here.
  if (clip == nullptr || clip->IsLegacy()) return false;
  ControllerAssetBase* controller = ResolveController();
  if (controller == nullptr) return false;
  // The earlier set must go first: BuildRigSet and the assignments below store new pointers over
  // the old ones without freeing them.
  ReleasePreviewSet();
  Object* skeleton = ResolveComponentReference(skeletonAsset);
  RigDescription* description = skeleton != nullptr && IsA(skeleton, &SkeletonAsset::typeInfo)
                                    ? static_cast<SkeletonAsset*>(skeleton)->GetRigDescription()
                                    : nullptr;
  BlobAllocator& allocator = preview.allocator;
  BuildRigSet(description, preview.rig, allocator, true);
  if (preview.rig.bound == 0) return false;

  DynamicArray<ClipAsset*> one;
  one.tag = kMemoryTagThreadTemp;
  const bool listed = one.PushBack(clip) != nullptr;
  // From here each step runs only when the one before it gave a result, so the single test of
  // clipBindings further down covers a failed list, definition, memory or binding set alike.
  preview.definition =
      listed ? BuildSingleClipController(clip->GetName(), controller->GetDefinition(true), allocator) : nullptr;
  preview.memory = preview.definition != nullptr ? CreateControllerMemory(preview.definition, allocator) : nullptr;
  preview.clipBindings =
      preview.memory != nullptr ? BuildClipSetForController(preview.definition, one, allocator) : nullptr;
  one.FreeStorage();
  if (preview.clipBindings == nullptr || !BuildControllerValues(preview.definition, preview.clipBindings,
                                                                &preview.values, preview.rig)) {
    ReleasePreviewSet();  // each refusal was reported
    return false;
  }
  TransformComponent* own = GetOwner() != nullptr ? GetTransformOfEntity(GetOwner()) : nullptr;
  const ClipBlob* runtime = clip->GetRuntimeData();
  const ClipCurveData* curves = runtime != nullptr ? runtime->Curves() : nullptr;
  const ClipBindingTable* table = preview.clipBindings->core;
  if (curves == nullptr || table == nullptr || table->bindingCount == 0) {
    // Nothing to sample: a humanoid rig shows its rest pose (the retargeting steps write it).
    if (own != nullptr) own->DispatchPendingChanges();
    return false;
  }
  StreamedClipCache* cache = MakeStreamedClipCacheForAll(curves, allocator);
  CurveValueBuffer* buffer = MakeClipValueBuffer(curves, allocator);
  if (cache == nullptr || buffer == nullptr) {
    if (cache != nullptr) FreeStreamedClipCache(cache, allocator);
    FreeCurveValueBuffer(buffer, allocator);
    return false;  // reported by the makers
  }
  SampleClipCurves(curves, time, cache, buffer);
  SkeletonWorkspace* workspace = preview.rig.workspace;
  ValueMask::Fill(workspace->written, 0);
  // Without bound defaults the workspace's own current values stand in for them.
  const AnimatedValueArray* defaults =
      preview.values->defaults != nullptr ? preview.values->defaults->values : workspace->values;
  // The controller was built from a list of one clip, so its map is the first binding; the
  // bindingCount test above ensures that there is one.
  WriteSampledClipValues(defaults, buffer->values, &table->bindings[0].map, static_cast<uint32_t>(sizeof(GlobalObjectId)),
                         workspace->values, workspace->written, 1);
  WriteFloatValues(*preview.values, *workspace->values);
  WriteIntValues(*preview.values, *workspace->values);
  // For a human rig the workspace pose goes to the skeleton's transforms first, and the clip's own
  // transform values follow.
  if (SkeletonHasHumanMapping(preview.rig.description) && preview.rig.skeletonValues != nullptr &&
      workspace->pose != nullptr) {
    WriteBoundTransforms(*preview.rig.skeletonValues, workspace->pose->Transforms(), true);
  }
  WriteTransformValues(*preview.values, *workspace->values, nullptr);
  // Changes are dispatched once, after the floats, integers, pose and transforms are all written,
  // so whoever reacts to them meets the finished pose.
  if (own != nullptr) own->DispatchPendingChanges();
  FreeStreamedClipCache(cache, allocator);
  FreeCurveValueBuffer(buffer, allocator);
  return true;
}
