// Binding of a controller animation component: the rig records from the skeleton asset (or a
// default rig without skeleton), the controller's clip bindings tied to the entity's transforms and
// properties, the controller node, and the constants every evaluation of the source tree reads.
#include "animation/bindings/clip_binding_set.h"
#include "animation/clips/clip_asset.h"
#include "animation/bindings/rig_value_bindings.h"
#include "animation/rig/skeleton_root_search.h"
#include "animation/controller/controller_animation_component.h"
#include "animation/nodes/controller_node.h"
#include "animation/rig/skeleton_asset.h"
#include "foundation/jobs/job_scheduling.h"
#include "foundation/reporting/report.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "render/geometry/renderers/skinned_renderer.h"

namespace {

TransformComponent* OwnerTransform(const Component& component) {
  Entity* owner = component.GetOwner();
  return owner != nullptr ? GetTransformOfEntity(owner) : nullptr;
}

const ValueBindingSet* ValueBindingsOf(const ClipBindingSet* set) {
  return set != nullptr && set->core != nullptr ? static_cast<const ValueBindingSet*>(set->core->ownerBlock) : nullptr;
}

}  // namespace

bool ControllerAnimationComponent::EnsureBound() {
  if (!IsBound()) Bind();
  if (controllerAsset != 0 && ownNode != nullptr && ownNode->GetRequests() != nullptr) {
    ownNode->GetRequests()->speed = speed;
  }
  return IsBound();
}

void ControllerAnimationComponent::Bind() {
  if ((busyFlags & kBusyWritingValues) != 0 || !OwnerActive()) return;
  Unbind();
  BindSkeleton();
  if (rig.bound == 0) return;
  BindController();
  CreateControllerNode();
}

void ControllerAnimationComponent::Unbind() {
  if ((busyFlags & kBusyWritingValues) != 0) return;
  InvokeEventCallbacks(kAnimatorEventSkeletonChanged);  // skinned renderers drop their bone links
  WaitForJob(&pendingJob);
  ReleaseRigSet();
  ReleaseControllerValues();
  ReleaseControllerNodes();
  hasStateListeners = 0;
  if (AnimationNode* node = GetSourceNode()) node->NotifyInputs();
  if (!IsActiveAndEnabled()) DestroyGraph();
  controllerLinks.DisconnectAll();
}

void ControllerAnimationComponent::Rebind(bool full) {
  if (full && controllerValues != nullptr && controllerValues->defaults != nullptr) {
    // The targets get their starting values back before the new binding takes them.
    WriteTransformValues(*controllerValues, *controllerValues->defaults->values, nullptr);
    WriteFloatValues(*controllerValues, *controllerValues->defaults->values);
  }
  if ((busyFlags & kBusyWritingValues) != 0) return;
  Unbind();
  source = GraphNodeHandle{};
  Bind();
  if (OwnerActive()) visible = 1;
}

void ControllerAnimationComponent::BindSkeleton() {
  Object* asset = ResolveComponentReference(skeletonAsset);
  RigDescription* description = nullptr;
  if (asset != nullptr && IsA(asset, &SkeletonAsset::typeInfo)) {
    description = static_cast<SkeletonAsset*>(asset)->GetRigDescription();
  }
  if (description == nullptr) {
    // Without skeleton data only transforms and properties found by path can be animated.
    if (bindToTransforms == 0) return;
    description = RigDescription::Build(nullptr, nullptr, nullptr, nullptr, nullptr, -1, nullptr, rigAllocator);
    if (description == nullptr) return;  // reported by the allocator
    rig.ownsDescription = 1;
  }
  rig.description = description;
  rig.settings = HumanMotionSettings::Create(rigAllocator);
  rig.workspace = SkeletonWorkspace::Create(description, true, rigAllocator);
  rig.rootState = RootStateRecord::Create(rigAllocator);
  if (rig.settings == nullptr || rig.workspace == nullptr || rig.rootState == nullptr) {
    ReleaseRigSet();  // each refusal was reported
    return;
  }
  if (TransformComponent* transform = OwnerTransform(*this)) {
    const Float3 p = transform->GetWorldPosition();
    const Quat q = transform->GetWorldRotation();
    rig.rootState->previousRoot.position = Vector4f{p.x, p.y, p.z, 0};
    rig.rootState->previousRoot.rotation = Vector4f{q.x, q.y, q.z, q.w};
  }
  if (bindToTransforms != 0 && description->GetSkeleton() != nullptr && description->GetSkeleton()->nodeCount != 0) {
    if (TransformComponent* root = GetBindRoot()) {
      rig.skeletonValues = BindTransforms(*root, *description, rigAllocator);
    }
  }
  rig.bound = 1;
}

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

void ControllerAnimationComponent::BindController() {
  ControllerAssetBase* controller = ResolveController();
  TransformComponent* transform = GetBindRoot();
  if (controller == nullptr || transform == nullptr || rig.workspace == nullptr) return;
  const ControllerDefinition* definition = controller->GetDefinition(true);
  if (definition == nullptr) return;
  clipBindings = controller->GetClipBindings();
  ownsClipBindings = 0;
  if (clipBindings == nullptr) {
    clipBindings = BuildClipBindingSet(definition, controller->GetClips(), valuesAllocator);
    ownsClipBindings = clipBindings != nullptr ? 1 : 0;
  }
  const ValueBindingSet* bindings = ValueBindingsOf(clipBindings);
  if (bindings == nullptr) {
    ReleaseControllerValues();
    return;
  }
  BoundValueSet* bound = nullptr;
  if (bindToTransforms != 0) {
    bound = BindControllerValuesToTransforms(*clipBindings, *transform, nullptr, valueBindingOption != 0,
                                             valuesAllocator);
  } else {
    bound = BindControllerValuesToRig(*clipBindings, *transform, *rig.description, valueBindingOption != 0,
                                      valuesAllocator);
  }
  if (bound == nullptr ||
      !SkeletonWorkspace::CreateValues(rig.workspace, true, bindings, valuesAllocator)) {
    if (bound != nullptr) ReleaseBoundValueSet(bound, valuesAllocator);
    ReleaseControllerValues();
    return;
  }
  controllerValues = bound;

  const DynamicArray<GlobalObjectId>& references = controller->GetClips();
  clips.Clear();
  if (clips.ReserveElements(references.size)) {
    for (size_t i = 0; i < references.size; ++i) {
      Object* clip = ResolveComponentReference(references[i]);
      clips.PushBack(clip != nullptr && IsA(clip, &ClipAsset::typeInfo) ? static_cast<ClipAsset*>(clip) : nullptr);
    }
  }
  // A change of the controller or of one of its clips unbinds the component.
  controllerLinks.Connect(controller->GetUsers());
  for (ClipAsset* clip : clips) {
    if (clip != nullptr) clip->AddUser(controllerLinks);
  }
  FillEvaluationConstants();
}

void ControllerAnimationComponent::FillEvaluationConstants() {
  if (controllerValues == nullptr || clipBindings == nullptr) return;
  const ClipBindingTable* table = clipBindings->core;
  if (clipTable == nullptr && table != nullptr && table->bindingCount != 0) {
    clipTable = static_cast<GraphClipTableEntry*>(
        valuesAllocator.Allocate(sizeof(GraphClipTableEntry) * table->bindingCount, alignof(GraphClipTableEntry)));
    if (clipTable == nullptr) return;  // reported; clips stay unbound and their values take defaults
    for (uint32_t i = 0; i < table->bindingCount; ++i) {
      const ClipBinding& binding = table->bindings[i];
      clipTable[i] = GraphClipTableEntry{binding.clip, binding.valueCount, binding.map};
    }
  }
  const uint8_t absolute = evalConstants.absoluteCycles;
  evalConstants = GraphEvalConstants{};
  evalConstants.bindings = ValueBindingsOf(clipBindings);
  evalConstants.defaults = controllerValues->defaults != nullptr ? controllerValues->defaults->values : nullptr;
  evalConstants.rig = rig.description;
  evalConstants.clipTable = clipTable;
  evalConstants.clipCount = clipTable != nullptr ? table->bindingCount : 0;
  evalConstants.bakedWeightSlot = -1;
  evalConstants.intStride = static_cast<int32_t>(sizeof(GlobalObjectId));
  evalConstants.sharedValueCounts = 1;
  evalConstants.wantMotion = 1;
  evalConstants.absoluteCycles = absolute;
}

void ControllerAnimationComponent::CreateControllerNode() {
  ControllerAssetBase* controller = ResolveController();
  if (controller == nullptr || controllerValues == nullptr) return;
  if (source.IsValid() && GetSourceNode() != ownNode) {
    // An external graph drives the component: its controllers are listed, none is made.
  } else {
    if (ownNode == nullptr) {
      ownNode = AnimationNode::NewIn<ControllerNode>(nodeAllocator);
      if (ownNode == nullptr) return;  // reported by the allocator
    }
    if (ownNode->GetController() != controller) {
      ownNode->SetController(controller);
    } else if (!ownNode->IsLive()) {
      ownNode->Rebind();
    }
    // The source is set first, so that connecting the graph finds it unchanged and keeps the binding.
    if (!source.IsValid()) source = ownNode->GetHandle();
    if (IsActiveAndEnabled() && graph == nullptr) ConnectOwnNode();
  }
  AnimationNode* root = GetSourceNode();
  if (root == nullptr) return;
  controllerNodes.Clear();
  root->GatherControllers(&controllerNodes);
  hasStateListeners = root->SetUpListeners(this);
  evalConstants.absoluteCycles = root->SuppliesMotion();
  AnimationNode::BindTree(root, &evalConstants);
}

void ControllerAnimationComponent::ReleaseRigSet() {
  if (rig.workspace != nullptr) {
    SkeletonWorkspace::ReleaseValues(rig.workspace, valuesAllocator);
    SkeletonWorkspace::Destroy(rig.workspace, rigAllocator);
  }
  if (rig.settings != nullptr) rigAllocator.Free(rig.settings);
  if (rig.rootState != nullptr) rigAllocator.Free(rig.rootState);
  if (rig.skeletonValues != nullptr) ReleaseTransformBinding(rig.skeletonValues, rigAllocator);
  if (rig.ownsDescription != 0) RigDescription::ReleaseNodeMaps(rig.description, rigAllocator);
  rig = RigEvaluationSet{};
}

void ControllerAnimationComponent::ReleaseControllerValues() {
  if (rig.workspace != nullptr) SkeletonWorkspace::ReleaseValues(rig.workspace, valuesAllocator);
  if (controllerValues != nullptr) ReleaseBoundValueSet(controllerValues, valuesAllocator);
  controllerValues = nullptr;
  if (clipTable != nullptr) valuesAllocator.Free(clipTable);
  clipTable = nullptr;
  if (ownsClipBindings != 0) ReleaseClipBindingSet(clipBindings, valuesAllocator);
  clipBindings = nullptr;
  ownsClipBindings = 0;
  evalConstants.clipTable = nullptr;
  evalConstants.clipCount = 0;
}

void ControllerAnimationComponent::ReleaseControllerNodes() {
  if (AnimationNode* root = GetSourceNode()) AnimationNode::CleanupTree(root);
  controllerNodes.Clear();
  clips.Clear();
}
