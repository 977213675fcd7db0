// Binding of a controller animation component: the rig records from the skeleton asset (or a
// default rig without skeleton), the controller's clip bindings tied to the entity's transforms and
// properties, the controller node, and the constants every evaluation of the source tree reads.
#include "animation/bindings/clip_binding_set.h"
#include "animation/clips/clip_asset.h"
#include "animation/bindings/rig_value_bindings.h"
#include "animation/rig/skeleton_root_search.h"
#include "animation/controller/controller_animation_component.h"
#include "animation/nodes/controller_node.h"
#include "animation/nodes/layer_mixer_node.h"
#include "animation/rig/skeleton_asset.h"
#include "animation/values/pose_value_transfers.h"
#include "foundation/jobs/job_scheduling.h"
#include "foundation/reporting/report.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "render/geometry/renderers/skinned_renderer.h"

namespace {

// Bind runs in a fixed order, each step using what the last one left: BindSkeleton fills the rig
// set, BindController chooses clip bindings and builds the values on that rig, and
// CreateControllerNode hands both to the node tree through evalConstants. Unbind takes it all down
// again, and both refuse to run while values are being written. Three allocators divide the
// memory: the rig set's own, valuesAllocator for values and clip bindings, and nodeAllocator for
// the controller node. BuildRigSet, BuildControllerValues and ReleaseRigSet take the set as an
// argument because the clip preview uses them on a second one.
TransformComponent* OwnerTransform(const Component& component) {
  Entity* owner = component.GetOwner();
  return owner != nullptr ? GetTransformOfEntity(owner) : nullptr;
}

// The value bindings are reached through the core table's ownerBlock; the result is null when the
// set or its core is missing, and callers test for that.
const ValueBindingSet* ValueBindingsOf(const ClipBindingSet* set) {
  return set != nullptr && set->core != nullptr ? static_cast<const ValueBindingSet*>(set->core->ownerBlock) : nullptr;
}

}  // namespace

// Binds only when needed, but passes the speed on at every call, so a speed changed after binding
// still reaches the component's own node. The result can be false even after the attempt, since
// Bind returns silently while values are being written or the owner is inactive.
bool ControllerAnimationComponent::EnsureBound() {
  if (!IsBound()) Bind();
  if (controllerAsset != 0 && ownNode != nullptr && ownNode->GetRequests() != nullptr) {
    ownNode->GetRequests()->speed = speed;
  }
  return IsBound();
}

// Starts with Unbind, so it may be called on a bound or partly bound component. A failed rig ends
// it at once. A failed controller does not: controllerValues is then null, the last two steps
// return on that, and the rig alone stays bound.
void ControllerAnimationComponent::Bind() {
  if ((busyFlags & kBusyWritingValues) != 0 || !OwnerActive()) return;
  Unbind();
  BindSkeleton();
  if (rig.bound == 0) return;
  BindController();
  CreateControllerNode();
  CollectPropertyRenderers(controllerValues);
}

void ControllerAnimationComponent::Unbind() {
  if ((busyFlags & kBusyWritingValues) != 0) return;
  InvokeEventCallbacks(kAnimatorEventSkeletonChanged);  // skinned renderers drop their bone links
  // Nothing may be freed before this: a job still pending could otherwise go on working with the
  // rig and values released below.
  WaitForJob(&pendingJob);
  // The rig set goes first, along with its workspace values, and is reset. DropControllerValues
  // then finds no workspace and does not release those values a second time.
  ReleaseRigSet(rig, rigAllocator);
  ReleaseControllerValues();
  ReleaseControllerNodes();
  hasStateListeners = 0;
  if (AnimationNode* node = GetSourceNode()) node->NotifyInputs();
  if (!IsActiveAndEnabled()) DestroyGraph();
  controllerLinks.DisconnectAll();
  skeletonLink.Detach();
}

void ControllerAnimationComponent::Rebind(bool full) {
  // The targets get their starting values back before the new binding takes them.
  if (full) RestoreDefaultValues();
  if ((busyFlags & kBusyWritingValues) != 0) return;
  Unbind();
  // Dropping the handle cuts the component off from an external graph; CreateControllerNode points
  // it at the component's own node again when there is a controller.
  source = GraphNodeHandle{};
  Bind();
  if (OwnerActive()) CollectRenderers();
}

// The user link is attached only for an asset that really has a description. Otherwise BuildRigSet
// gets null and either makes a default rig or leaves the set unbound, depending on
// bindToTransforms.
void ControllerAnimationComponent::BindSkeleton() {
  Object* asset = ResolveComponentReference(skeletonAsset);
  RigDescription* description = nullptr;
  if (asset != nullptr && IsA(asset, &SkeletonAsset::typeInfo)) {
    auto* skeleton = static_cast<SkeletonAsset*>(asset);
    description = skeleton->GetRigDescription();
    // A new description unbinds the component before the old one goes.
    if (description != nullptr) skeleton->GetUsers().Attach(skeletonLink);
  }
  BuildRigSet(description, rig, rigAllocator, false);
}

// Fills the set and marks it bound as the very last step, so bound == 0 holds after every early
// return. Failures after the description is settled go through ReleaseRigSet, which leaves the set
// empty. The set passed in should hold nothing, because its pointers are overwritten.
void ControllerAnimationComponent::BuildRigSet(RigDescription* description, RigEvaluationSet& set,
                                               BlobAllocator& allocator, bool forPreview) {
  set.description = description;
  if (description == nullptr) {
    // Without skeleton data only transforms and properties found by path can be animated.
    if (bindToTransforms == 0) return;
    description = RigDescription::Build(nullptr, nullptr, nullptr, nullptr, nullptr, -1, nullptr, allocator);
    if (description == nullptr) return;  // reported by the allocator
    set.description = description;
    // Set right after the description is made, so that a failure further down releases this rig
    // too. A description from a skeleton asset belongs to the asset and keeps the flag at 0.
    set.ownsDescription = 1;
  }
  // Zero records that rootState comes from the set's own allocator; ReleaseRigSet reads this size
  // to decide which allocator to free it with.
  set.compactRootStateSize = 0;
  set.rootState = RootStateRecord::Create(allocator);
  set.settings = HumanMotionSettings::Create(allocator);
  set.humanWorkspace = HumanPoseWorkspace::Create(description, allocator);
  set.workspace = SkeletonWorkspace::Create(description, forPreview || bindToTransforms != 0, allocator);
  // Any of the four may be missing here, which ReleaseRigSet allows for by testing or skipping
  // absent records.
  if (set.settings == nullptr || set.workspace == nullptr || set.rootState == nullptr || set.humanWorkspace == nullptr) {
    ReleaseRigSet(set, allocator);  // each refusal was reported
    return;
  }
  TransformComponent* root = GetBindRoot();
  // An owner without a transform is no failure: skeletonValues stays null and the set is still
  // bound, so later users must test for it.
  if (root != nullptr) {
    set.skeletonValues = bindToTransforms != 0 ? BindTransforms(*root, *description, allocator)
                                               : BindExposedTransforms(*root, *description, allocator);
    if (set.skeletonValues == nullptr) {
      ReleaseRigSet(set, allocator);  // reported by the binding
      return;
    }
  }
  if (TransformComponent* transform = OwnerTransform(*this)) {
    const Float3 p = transform->GetWorldPosition();
    const Quat q = transform->GetWorldRotation();
    const Float3 scale = transform->GetWorldScaleDiagonal();
    // The previous root starts where the entity stands, so motion is not measured from the origin.
    // An entity at (2, 0, 5) with unit scale is stored as position (2, 0, 5, 0) and scale (1, 1,
    // 1, 1).
    set.rootState->previousRoot.position = Vector4f{p.x, p.y, p.z, 0};
    set.rootState->previousRoot.rotation = Vector4f{q.x, q.y, q.z, q.w};
    set.rootState->previousRoot.scale = Vector4f{scale.x, scale.y, scale.z, 1};
  }
  set.bound = 1;
}

// Binds the skeleton alone when nothing is bound yet, without touching the controller. A later
// Bind starts with Unbind and so frees this set before building its own. The result is null when
// no rig could be made.
RigDescription* ControllerAnimationComponent::GetBoundRig() {
  if (rig.bound == 0) BindSkeleton();
  return rig.description;
}

// The search result is used only when a skeleton asset, its description and its skeleton all
// exist; every other case falls back to the owner's transform. Null therefore means that the owner
// itself has none.
TransformComponent* ControllerAnimationComponent::GetBindRoot() const {
  TransformComponent* own = OwnerTransform(*this);
  Object* asset = ResolveComponentReference(skeletonAsset);
  if (own == nullptr || asset == nullptr || !IsA(asset, &SkeletonAsset::typeInfo)) return own;
  const RigDescription* description = static_cast<SkeletonAsset*>(asset)->GetRigDescription();
  const Skeleton* skeleton = description != nullptr ? description->GetSkeleton() : nullptr;
  if (skeleton == nullptr) return own;
  TransformComponent* found = FindSkeletonRootCandidate(skeleton, description->nameHashes, own, bindToTransforms != 0);
  return found != nullptr ? found : own;
}

// A source node, own or external, takes precedence over the controller asset, whose clip list is
// read only when there is no node.
void ControllerAnimationComponent::CollectClips() {
  FreeAndEmpty(clips);
  if (AnimationNode* node = GetSourceNode()) {
    node->GatherClips(&clips);
    return;
  }
  ControllerAssetBase* controller = ResolveController();
  if (controller == nullptr) return;
  const DynamicArray<GlobalObjectId>& references = controller->GetClips();
  if (!clips.ReserveElements(references.size)) return;  // reported by the allocator
  for (size_t i = 0; i < references.size; ++i) {
    Object* clip = ResolveComponentReference(references[i]);
    // An unresolved reference is kept as null so that positions match the asset's list: three
    // references with the second missing give clip, null, clip. Users of the list have to skip
    // nulls.
    clips.PushBack(clip != nullptr && IsA(clip, &ClipAsset::typeInfo) ? static_cast<ClipAsset*>(clip) : nullptr);
  }
}

// Gathers only into an empty list, so a caller that wants a fresh one must empty it first, as
// CreateControllerNode does. firstControllerNode is worked out again each time and is null when
// the first entry is not of the controller kind.
void ControllerAnimationComponent::CollectControllerNodes() {
  AnimationNode* node = GetSourceNode();
  if (node != nullptr && controllerNodes.size == 0) node->GatherControllers(&controllerNodes);
  AnimationNode* first = controllerNodes.size != 0 ? controllerNodes[0] : nullptr;
  firstControllerNode = first != nullptr && first->GetNodeKind() == kAnimationNodeKindController
                            ? static_cast<ControllerNode*>(first)
                            : nullptr;
}

void ControllerAnimationComponent::BindController() {
  // With its own controller the clips are the asset's; an external graph's are gathered from it.
  const bool external = controllerAsset == 0 && source.IsValid();
  if (!external) FreeAndEmpty(clips);
  CollectClips();
  ControllerAssetBase* controller = ResolveController();
  const ControllerDefinition* definition = nullptr;
  ClipBindingSet* bindings = nullptr;
  bool ownsBindings = false;
  if (controller != nullptr) {
    definition = controller->GetDefinition(true);
    if (definition == nullptr) return;
    // A change of the controller or of one of its clips unbinds the component.
    controllerLinks.Connect(controller->GetUsers());
    // The asset's shared bindings are preferred and stay the asset's. Only a set built here, from
    // valuesAllocator, is marked as owned and released by DropControllerValues.
    bindings = controller->GetClipBindings();
    if (bindings == nullptr) {
      bindings = BuildClipBindingSet(definition, controller->GetClips(), valuesAllocator);
      ownsBindings = bindings != nullptr;
    }
  } else if (GetSourceNode() != nullptr) {
    if (clips.size == 0) CollectClips();
    bindings = BuildClipBindingSetFromClips(clips, valuesAllocator);
    ownsBindings = bindings != nullptr;
    // The controllers of the external tree unbind the component when they change.
    CollectControllerNodes();
    for (AnimationNode* member : controllerNodes) {
      if (member == nullptr || member->GetNodeKind() != kAnimationNodeKindController) continue;
      if (ControllerAssetBase* asset = static_cast<ControllerNode*>(member)->GetController()) {
        controllerLinks.Connect(asset->GetUsers());
      }
    }
  }
  if (bindings == nullptr) return;
  for (ClipAsset* clip : clips) {
    if (clip != nullptr) clip->AddUser(controllerLinks);
  }
  DropControllerValues();  // the previous values; the clips just gathered stay
  // Bindings and ownership are stored before the values are built, so that the failure path below
  // frees a set made here and leaves a shared one alone.
  clipBindings = bindings;
  ownsClipBindings = ownsBindings ? 1 : 0;
  if (!BuildControllerValues(definition, bindings, &controllerValues, rig)) {
    ReleaseControllerValues();
    return;
  }
  FillEvaluationConstants();
}

// Stores a result in *values only on full success and null otherwise, releasing whatever it had
// made. The bound values and the workspace values come from valuesAllocator whichever rig set is
// passed, so they must be freed with it for the preview set as well.
bool ControllerAnimationComponent::BuildControllerValues(const ControllerDefinition* definition,
                                                         const ClipBindingSet* bindings, BoundValueSet** values,
                                                         RigEvaluationSet& set) {
  *values = nullptr;
  TransformComponent* root = GetBindRoot();
  const ValueBindingSet* valueBindings = ValueBindingsOf(bindings);
  if (root == nullptr || valueBindings == nullptr || set.workspace == nullptr || set.description == nullptr) return false;
  BoundValueSet* bound =
      bindToTransforms != 0
          ? BindControllerValuesToTransforms(*bindings, *root, nullptr, valueBindingOption != 0, valuesAllocator,
                                             set.description, definition)
          : BindControllerValuesToRig(*bindings, *root, *set.description, valueBindingOption != 0, valuesAllocator,
                                      definition);
  if (bound == nullptr) return false;  // reported
  const RigDescription* description = set.description;
  // Any one of four reasons is enough to make room for motion: the component applies it to the
  // entity, the rig is human, it has a root node, or the clip bindings carry a nonzero ownerWord.
  const bool wantMotion = applyMotionToEntity != 0 || description->GetHuman() != nullptr ||
                          description->rootNodeIndex != -1 ||
                          (bindings->core != nullptr && bindings->core->ownerWord != 0);
  SkeletonWorkspace::ReleaseValues(set.workspace, valuesAllocator);
  if (!SkeletonWorkspace::CreateValues(set.workspace, wantMotion, valueBindings, valuesAllocator)) {
    ReleaseBoundValueSet(bound, valuesAllocator);
    return false;
  }
  // The pose transfers index the values by the node slots without a count: a damaged controller
  // whose slots reach past the values (or a skeleton whose poses are shorter than
  // its nodes) is refused here, once, rather than read past them every frame.
  const Skeleton* skeleton = description->GetSkeleton();
  // With bindToTransforms set the count is 0 and the pose check passes without looking at any
  // pose. Otherwise both poses must cover every node: a skeleton of 60 nodes with a reference pose
  // of 58 is refused.
  const uint32_t nodeCount = bindToTransforms == 0 && skeleton != nullptr ? skeleton->nodeCount : 0;
  const NodeSlots* slots = bound->defaults != nullptr ? bound->defaults->nodeSlots : nullptr;
  static_assert(sizeof(NodeSlots) == sizeof(NodeValueBinding));
  const SkeletonPose* reference = description->GetReferencePose();
  const SkeletonPose* pose = set.workspace->pose;
  const bool posesFit = nodeCount == 0 || (reference != nullptr && reference->count >= nodeCount && pose != nullptr &&
                                           pose->count >= nodeCount);
  if (!posesFit ||
      !NodeBindingsFitValues(reinterpret_cast<const NodeValueBinding*>(slots), nodeCount, *set.workspace->values) ||
      (bound->defaults != nullptr &&
       !NodeBindingsFitValues(reinterpret_cast<const NodeValueBinding*>(slots), nodeCount, *bound->defaults->values))) {
    // One report per component: the flag is not cleared here, so later attempts to bind the same
    // bad data fail without a message.
    if (reportedBadSlots == 0) {
      reportedBadSlots = 1;
      const char* name = GetOwner() != nullptr ? GetOwner()->GetName() : nullptr;
      ENGINE_REPORT(kReportDataError,
                    "The animation controller of '%s' binds skeleton nodes to values or poses it does not have; it is not bound",
                    name != nullptr ? name : "");
    }
    SkeletonWorkspace::ReleaseValues(set.workspace, valuesAllocator);
    ReleaseBoundValueSet(bound, valuesAllocator);
    return false;
  }
  if (bound->defaults != nullptr && bound->defaults->values != nullptr) {
    // The workspace begins with the starting values, so a value that no clip has written yet is
    // read as its default.
    CopyValues(bound->defaults->values, set.workspace->values);
  }
  *values = bound;
  return true;
}

void ControllerAnimationComponent::FillEvaluationConstants() {
  // Saved because the whole record is reset further down; CreateControllerNode sets the real value
  // only after this method returns.
  const uint8_t absolute = evalConstants.absoluteCycles;
  if (controllerValues == nullptr || clipBindings == nullptr) {
    evalConstants.bindings = nullptr;
    evalConstants.defaults = nullptr;
    evalConstants.rig = nullptr;
    evalConstants.nodeBindings = nullptr;
    evalConstants.clipTable = nullptr;
    evalConstants.clipCount = 0;
    evalConstants.absoluteCycles = 0;
    return;
  }
  const ClipBindingTable* table = clipBindings->core;
  // Built once per binding and reused when CreateControllerNode calls again. It must be freed
  // together with clipBindings, as DropControllerValues does, or its entries would describe the
  // clips of an older set.
  if (clipTable == nullptr && table != nullptr && table->bindingCount != 0) {
    clipTable = static_cast<GraphClipTableEntry*>(
        valuesAllocator.Allocate(sizeof(GraphClipTableEntry) * table->bindingCount, alignof(GraphClipTableEntry)));
    if (clipTable == nullptr) return;  // reported; clips stay unbound and their values take defaults
    for (uint32_t i = 0; i < table->bindingCount; ++i) {
      const ClipBinding& binding = table->bindings[i];
      clipTable[i] = GraphClipTableEntry{binding.clip, binding.valueCount, binding.map};
    }
  }
  const BindingDefaults* defaults = controllerValues->defaults;
  evalConstants = GraphEvalConstants{};
  evalConstants.bindings = ValueBindingsOf(clipBindings);
  evalConstants.defaults = defaults != nullptr ? defaults->values : nullptr;
  evalConstants.rig = rig.description;
  // The node slots are laid out as the pose reader's node bindings (position, rotation, scale).
  static_assert(sizeof(NodeSlots) == sizeof(NodeValueBinding));
  evalConstants.nodeBindings =
      defaults != nullptr ? reinterpret_cast<const NodeValueBinding*>(defaults->nodeSlots) : nullptr;
  evalConstants.clipTable = clipTable;
  // A clip table exists only if the binding table had at least one entry, so table is not null
  // when it is read here.
  evalConstants.clipCount = clipTable != nullptr ? table->bindingCount : 0;
  evalConstants.bakedWeightSlot = -1;
  evalConstants.intStride = static_cast<int32_t>(sizeof(GlobalObjectId));
  evalConstants.sharedValueCounts = 1;
  const bool humanoid = HasHumanoidSkeleton();
  // Motion and pose exclude each other: a humanoid skeleton asks for the pose alone, any other for
  // motion, and then only if the workspace was given a motion record.
  evalConstants.wantMotion = !humanoid && rig.workspace != nullptr && rig.workspace->motion != nullptr ? 1 : 0;
  evalConstants.wantPose = humanoid ? 1 : 0;
  evalConstants.singlePose = rig.settings != nullptr ? rig.settings->noSecondPose : 0;
  evalConstants.absoluteCycles = absolute;
}

void ControllerAnimationComponent::CollectPropertyRenderers(const BoundValueSet* values) {
  if (values == nullptr) return;
  Object* last = nullptr;
  for (uint32_t i = 0; i < values->floatCount; ++i) {
    const BoundAnimationProperty& property = values->floatProperties[i];
    // The comparison with last cheaply skips runs of properties on one renderer, and the search
    // below catches the rest. For targets A, A, B, A the second is skipped here and the fourth is
    // found listed.
    if (property.kind != kBindingKindRendererProperties || property.target == nullptr || property.target == last) continue;
    last = property.target;
    // A rebind finds the renderers of the previous binding listed already.
    const GlobalObjectId id = last->GetObjectId();
    bool listed = false;
    for (GlobalObjectId known : propertyRenderers) listed = listed || known == id;
    if (!listed) propertyRenderers.PushBack(id);
  }
}

void ControllerAnimationComponent::CopyLayerSettingsToMixer() {
  if (ownNode == nullptr || controllerValues == nullptr) return;
  auto* mixer = dynamic_cast<LayerMixerNode*>(ownNode->GetLayerMixer());
  if (mixer == nullptr) return;
  // The controller's sub-graph connects the layers as plain inputs: each gets its record here.
  const size_t count = mixer->GetInputCount();
  if (mixer->layers.size < count) {
    const LayerSettings none{};
    if (!ResizeArrayElements(mixer->layers, count, kMemoryTagGraphLists, &none)) {
      ENGINE_REPORT(kReportMemoryError, "Could not give a controller's layers their settings");
      return;
    }
  }
  const ClipBindingTable* table = clipBindings != nullptr ? clipBindings->core : nullptr;
  const BindingDefaults* defaults = controllerValues->defaults;
  const uint8_t* motionBytes = defaults != nullptr ? defaults->layerAffectsRoot : nullptr;
  // Each field is copied only as far as its source reaches. With three layers and a layerCount of
  // 2, the third keeps the blendsMotion it already had.
  for (size_t i = 0; i < mixer->layers.size; ++i) {
    LayerSettings& layer = mixer->layers[i];
    if (motionBytes != nullptr && i < defaults->layerCount) layer.blendsMotion = motionBytes[i];
    if (table != nullptr && i < table->pointerSlotCount) layer.valueMask = static_cast<const ValueMask*>(table->pointerSlots[i]);
  }
}

// Needs the bound values, their defaults and the rig's transform binding, and does nothing when
// one is missing. Rebind therefore calls it before Unbind, which frees all of them.
void ControllerAnimationComponent::RestoreDefaultValues() {
  if (controllerValues == nullptr || rig.skeletonValues == nullptr || controllerValues->defaults == nullptr ||
      controllerValues->defaults->values == nullptr) {
    return;
  }
  // Every kind from the starting values: the evaluated ones would leave the last pose's floats behind.
  const AnimatedValueArray& defaults = *controllerValues->defaults->values;
  WriteFloatValues(*controllerValues, defaults);
  WriteIntValues(*controllerValues, defaults);
  if (HasHumanoidSkeleton() && rig.skeletonValues->pose != nullptr && rig.skeletonValues->nodeCount != 0) {
    WriteBoundTransforms(*rig.skeletonValues, rig.skeletonValues->pose, false);
  }
  WriteTransformValues(*controllerValues, defaults, nullptr);
}

// Does nothing without controllerValues, so a node tree is never bound to missing values. The
// component's own node is made once and kept over later bindings; an external source leaves it
// untouched and only has its own root bound.
void ControllerAnimationComponent::CreateControllerNode() {
  if (controllerValues == nullptr) return;
  ControllerAssetBase* controller = ResolveController();
  const bool external = source.IsValid() && GetSourceNode() != ownNode;
  if (controller != nullptr && !external) {
    if (ownNode == nullptr) {
      ownNode = AnimationNode::NewIn<ControllerNode>(nodeAllocator);
      if (ownNode == nullptr) return;  // reported by the allocator
    }
    // A different controller is set anew, the same one is only rebound if its node is no longer
    // live, and a live node with the same controller is left as it is.
    if (ownNode->GetController() != controller) {
      ownNode->SetController(controller);
    } else if (!ownNode->IsLive()) {
      ownNode->Rebind();
    }
    // The source is set first, so that connecting the graph finds it unchanged and keeps the binding.
    if (!source.IsValid()) source = ownNode->GetHandle();
    if (IsActiveAndEnabled() && graph == nullptr) ConnectOwnNode();
    CopyLayerSettingsToMixer();
  }
  AnimationNode* root = GetSourceNode();
  if (root == nullptr) return;
  hasStateListeners = root->SetUpListeners(this);
  FillEvaluationConstants();
  // Comes after FillEvaluationConstants, which carries the old value over, and before BindTree and
  // PreEvaluate, which are both given the finished constants.
  evalConstants.absoluteCycles = root->SuppliesMotion();
  AnimationNode::BindTree(root, &evalConstants);
  root->PreEvaluate(&evalConstants, nullptr);
  // Emptied first because CollectControllerNodes keeps a list that has entries; without this,
  // nodes gathered before the tree was bound would remain.
  FreeAndEmpty(controllerNodes);
  CollectControllerNodes();
}

// Accepts a partly built set, since BuildRigSet calls it on failure. The set is reset at the end,
// so releasing it again finds nothing to free.
void ControllerAnimationComponent::ReleaseRigSet(RigEvaluationSet& set, BlobAllocator& allocator) {
  if (set.ownsDescription != 0) RigDescription::ReleaseNodeMaps(set.description, allocator);
  BlobAllocator::FreeIfPresent(set.settings, allocator);
  if (set.workspace != nullptr) {
    // The values inside the workspace come from valuesAllocator and the workspace itself from the
    // set's allocator, so they are freed separately, values first while the workspace still
    // exists.
    SkeletonWorkspace::ReleaseValues(set.workspace, valuesAllocator);
    SkeletonWorkspace::Destroy(set.workspace, allocator);
  }
  // A compact copy made for the pose history lives with the controller node.
  BlobAllocator::FreeIfPresent(set.rootState, set.compactRootStateSize != 0 ? nodeAllocator : allocator);
  if (set.humanWorkspace != nullptr) HumanPoseWorkspace::Destroy(set.humanWorkspace, allocator);
  if (set.skeletonValues != nullptr) ReleaseTransformBinding(set.skeletonValues, allocator);
  set = RigEvaluationSet{};
}

// Unlike DropControllerValues it also empties the clip list, which is why BindController calls the
// other one while it still needs the clips it has gathered.
void ControllerAnimationComponent::ReleaseControllerValues() {
  FreeAndEmpty(clips);
  DropControllerValues();
}

// Every pointer is tested and then cleared, so calling it with nothing bound does no harm. Shared
// clip bindings are only forgotten, not released.
void ControllerAnimationComponent::DropControllerValues() {
  if (rig.workspace != nullptr) SkeletonWorkspace::ReleaseValues(rig.workspace, valuesAllocator);
  if (controllerValues != nullptr) ReleaseBoundValueSet(controllerValues, valuesAllocator);
  controllerValues = nullptr;
  if (clipTable != nullptr) valuesAllocator.Free(clipTable);
  clipTable = nullptr;
  if (ownsClipBindings != 0) ReleaseClipBindingSet(clipBindings, valuesAllocator);
  clipBindings = nullptr;
  ownsClipBindings = 0;
  // evalConstants holds its own copy of the table pointer, which would otherwise still point at
  // the memory just freed.
  evalConstants.clipTable = nullptr;
  evalConstants.clipCount = 0;
}

// The tree is cleaned up from its source node, which may belong to an external graph. Emptying
// controllerNodes also makes the next CollectControllerNodes gather again.
void ControllerAnimationComponent::ReleaseControllerNodes() {
  if (AnimationNode* root = GetSourceNode()) AnimationNode::CleanupTree(root);
  FreeAndEmpty(controllerNodes);
  FreeAndEmpty(clips);
}
