/*
 * Ties an entity's animation component to its graph, its controller and skeleton assets, and the
 * engine's messages. The source handle names the node that feeds the output: either the
 * component's own controller node or one from an external graph, and SetOutputSource is where one
 * replaces the other. Changes to settings or to the node tree drop the bound values and build them
 * again, since these fit one particular tree and its clips. Asset messages only unbind. Class
 * registration at the end installs the message handlers and the script event that releases bound
 * values.
 */
#include "animation/controller/controller_animation_component.h"

#include <cstring>

#include "animation/controller/controller_blob_transfer.h"
#include "animation/controller/controller_component_renames.h"
#include "animation/controller/controller_override_asset.h"
#include "animation/controller/state_callback_dispatcher.h"
#include "animation/controller/state_machine_asset.h"
#include "animation/nodes/controller_node.h"
#include "animation/rig/human_names.h"
#include "animation/rig/humanoid_curve_names.h"
#include "animation/rig/rig_description_transfers.h"
#include "animation/rig/skeleton_asset.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/entities/component_messages.h"
#include "objects/interfaces/engine_event_lists.h"

TypeInfo ControllerAnimationComponent::typeInfo{};

MessageDescriptor kMessageRootMotionOverride{"RootMotionOverride", 0, kMessageIdNone, nullptr, 0};
MessageDescriptor kMessageLayerIK{"LayerIK", 0, kMessageIdNone, nullptr, 0};

void AppendControllerComponentMessages() {
  // The skeleton asset tells its users of a new description through the last one.
  AppendMessageDescriptorsOnce(
      {&kMessageRootMotionOverride, &RootMotionMessage, &kMessageLayerIK, &RigDescriptionChangedMessage});
}

ControllerAnimationComponent::ControllerAnimationComponent(MemoryTag memoryTag, int32_t creationMode)
    : GraphDrivenComponent(memoryTag, creationMode), history(memoryTag) {
  clipPlayback.tag = kMemoryTagFrame;
  controllerNodes.tag = kMemoryTagAnimationNodes;
  clips.tag = kMemoryTagGraphLists;
  evalConstants.bakedWeightSlot = -1;
  propertyRenderers.tag = kMemoryTagGraphLists;
  watchedRenderers.tag = kMemoryTagGraphLists;
  // Changes of the controller, its clips and the skeleton arrive as messages to the component.
  controllerLinks.owner = this;
  skeletonLink.owner = this;
}

ControllerAnimationComponent::~ControllerAnimationComponent() {
  ReleasePreviewSet();
  Unbind();
  ReleaseOwnNode();
  clipPlayback.FreeStorage();
  controllerNodes.FreeStorage();
  clips.FreeStorage();
  propertyRenderers.FreeStorage();
  // Unwatching comes before the list's storage is freed, because the list names the renderers that
  // still have the callback installed.
  UnwatchRenderers();
  watchedRenderers.FreeStorage();
}

// Looks at the entity alone; whether the component itself is enabled is the question of
// IsActiveAndEnabled.
bool ControllerAnimationComponent::OwnerActive() const {
  Entity* owner = GetOwner();
  return owner != nullptr && owner->IsEffectivelyActive();
}

// Leaves the controller and skeleton references as they are, along with the rig and value binding
// options.
void ControllerAnimationComponent::ResetSettings() {
  cullingMode = kCullingOff;
  applyMotionToEntity = 0;
  updateMode = kUpdatePerFrame;
  bindToTransforms = 1;
}

void ControllerAnimationComponent::CompleteSetup(int32_t mode) {
  GraphDrivenComponent::CompleteSetup(mode);  // calls BecameActive or BecameInactive
  // During a value write the present binding stays, since unbinding here would take away the
  // values being written.
  if ((busyFlags & kBusyWritingValues) != 0) return;
  Unbind();
  source = GraphNodeHandle{};
  Bind();
  if (OwnerActive()) CollectRenderers();
}

void ControllerAnimationComponent::Deactivate(int32_t mode) {
  GraphDrivenComponent::Deactivate(mode);
  ReleaseRendererPropertyBlocks();
  UnwatchRenderers();
  Unbind();
}

// Without an own node there is nothing to connect. The connection comes first because it sets the
// source that GetSourceNode then resolves for binding.
void ControllerAnimationComponent::BecameActive() {
  if (!IsActiveAndEnabled() || ownNode == nullptr) return;
  ConnectOwnNode();
  if (AnimationNode* node = GetSourceNode()) AnimationNode::BindTree(node, &evalConstants);
}

// The notice alone is not enough: the graph stays while the component still counts as active and
// enabled.
void ControllerAnimationComponent::BecameInactive() {
  if (!IsActiveAndEnabled()) DestroyGraph();
}

// The destructor repeats the first three steps; by then ReleaseOwnNode finds a null node and
// returns at once.
void ControllerAnimationComponent::CleanupBeforeDestroy() {
  ReleasePreviewSet();
  Unbind();
  ReleaseOwnNode();
  OnDestroyGraph();
  GraphDrivenComponent::CleanupBeforeDestroy();
}

void ControllerAnimationComponent::ConnectOwnNode() {
  if (ownNode == nullptr) return;
  GraphNodeHandle handle = ownNode->GetHandle();
  // The source is set only after a graph exists for a valid handle; on failure the earlier source
  // stays.
  if (!handle.IsValid() || !CreateGraph(handle, nullptr)) return;
  SetOutputSource(ownNode, 0);
}

void ControllerAnimationComponent::ReleaseOwnNode() {
  if (ownNode == nullptr) return;
  // The graph goes first when the own node feeds it, so that it does not outlive its source. A
  // graph fed by an external node is left running.
  if (GetSourceNode() == ownNode) DestroyGraph();
  AnimationNode::CleanupTree(ownNode);
  ownNode->ReleaseTree(nodeAllocator);
  ownNode = nullptr;
  source = GraphNodeHandle{};
}

// Null when the handle no longer resolves or when it names a node that is not an animation node,
// so callers test the result each time.
AnimationNode* ControllerAnimationComponent::GetSourceNode() const {
  GraphNode* node = source.Resolve();
  return node != nullptr ? node->AsAnimationNode() : nullptr;
}

// The two stages must be chosen together, update before write: 0 and 1 around the physics step, 3
// and 4 per frame.
void ControllerAnimationComponent::GetPostStageCallbacks(DynamicArray<GraphPostStageRequest>& requests) {
  const bool fixed = updateMode == kUpdatePerFixedStep;
  requests.PushBack({&UpdateStageCallback, fixed ? kControllerFixedUpdateStage : kControllerUpdateStage});
  requests.PushBack({&WriteStageCallback, fixed ? kControllerFixedWriteStage : kControllerWriteStage});
}

// Fixed-step updates count as scaled here; only the mode that ignores the time scale gets the
// unscaled kind.
int32_t ControllerAnimationComponent::GetUpdateMode() const {
  return updateMode == kUpdateIgnoringTimeScale ? kGraphUpdateUnscaled : kGraphUpdateScaledToo;
}

int32_t ControllerAnimationComponent::GetGraphStage() const {
  return updateMode == kUpdatePerFixedStep ? kControllerGraphStageFixed : kControllerGraphStageManual;
}

void ControllerAnimationComponent::ConfigureGraph() {
  if (graph != nullptr) graph->SetStage(GetGraphStage());
}

void ControllerAnimationComponent::OnTopologyChanged(GraphFrameData*, GraphNode* root, int32_t port) {
  if (ownNode != nullptr && !ownNode->IsLive()) return;
  if (!OwnerActive()) return;
  SetOutputSource(root, port);
  AnimationNode* node = GetSourceNode();
  if (node == nullptr) return;
  if (rig.bound != 0 && node->HasChangedInputs() && controllerValues != nullptr) {
    // The tree below the source changed: its clips and controllers are bound again.
    RestoreDefaultValues();
    // The defaults were written back through the very values released here, so the two calls
    // cannot change places. Nodes are gathered and bound anew only after both.
    ReleaseControllerValues();
    ReleaseControllerNodes();
    BindController();
    CreateControllerNode();
    // Rebuilding may have replaced the source, so the pointer fetched earlier must not be used any
    // more.
    node = GetSourceNode();
    if (node == nullptr) return;
  }
  if (IsBound()) {
    FillEvaluationConstants();
    AnimationNode::BindTree(node, &evalConstants);
  }
  // Kept up to date even when the component is not bound.
  evalConstants.absoluteCycles = node->SuppliesMotion();
}

void ControllerAnimationComponent::SetOutputSource(GraphNode* node, int32_t port) {
  // A pass-through node stands for the first real node below it.
  while (node != nullptr && node->GetConstructionTag() != 0) {
    // The given port counts for the first pass-through node only; further down port 0 is followed.
    // Entering at port 1 of a pass-through node leads to its second input, and a port outside the
    // inputs ends the search with no source.
    if (port < 0 || static_cast<size_t>(port) >= node->GetInputCount()) {
      node = nullptr;
      break;
    }
    node = node->GetInput(static_cast<size_t>(port)).source;
    if (!IsGraphNodePointer(node)) node = nullptr;
    port = 0;
  }
  // The same node again keeps the binding. A null node goes on, so that losing the source also
  // unbinds.
  if (node != nullptr && node == source.Resolve()) return;
  Unbind();
  if (source.Resolve() != nullptr && source.Resolve() == ownNode && node != ownNode) {
    // Another node, or none, takes the place of the own node. The controller reference is cleared
    // directly, as SetController would start a rebind in the middle of the switch.
    controllerAsset = 0;
    AnimationNode::CleanupTree(ownNode);
    ownNode->ReleaseTree(nodeAllocator);
    ownNode = nullptr;
  }
  source = node != nullptr ? node->GetHandle() : GraphNodeHandle{};
  AnimationNode* animation = node != nullptr ? node->AsAnimationNode() : nullptr;
  evalConstants.absoluteCycles = animation != nullptr ? animation->SuppliesMotion() : 0;
  NotifyOutputActive();
}

Object* ResolveComponentReference(GlobalObjectId reference) {
  return reference != 0 ? ResolveObjectReference(&reference) : nullptr;
}

// A reference to an object of some other class counts as no controller.
ControllerAssetBase* ControllerAnimationComponent::ResolveController() const {
  Object* object = ResolveComponentReference(controllerAsset);
  return object != nullptr && IsA(object, &ControllerAssetBase::typeInfo) ? static_cast<ControllerAssetBase*>(object)
                                                                          : nullptr;
}


void ControllerAnimationComponent::SetController(ControllerAssetBase* asset) {
  const GlobalObjectId id = asset != nullptr ? asset->GetObjectId() : 0;
  if (id == controllerAsset) return;
  // No controller, or one that is not an override, takes the full rebind at once; only an override
  // can share its machines with the current controller.
  if (asset == nullptr || !IsA(asset, &ControllerOverrideAsset::typeInfo)) {
    controllerAsset = id;
    Rebind(true);
    return;
  }
  // Checked before anything is changed, so an override without a definition leaves the current
  // controller playing.
  if (asset->GetDefinition(true) == nullptr) {
    ReportFormatted(kReportError, __FILE__, kControllerDefinitionErrorLine, GetObjectId(),
                    "The controller '%s' cannot be used: it has no definition", asset->GetName());
    return;
  }
  ControllerAssetBase* underlying = ResolveBaseController(asset);
  // Must be resolved before controllerAsset takes the new id below; afterwards both sides would
  // name the new asset and the comparison would hold for unrelated controllers. Two overrides of
  // one controller share a base and take the short path.
  ControllerAssetBase* current = ResolveBaseController(ResolveController());
  controllerAsset = id;
  if (underlying != nullptr && underlying == current && rig.description != nullptr && ownNode != nullptr) {
    // The same machines play on: the node keeps its state and time, only the clips change.
    controllerLinks.DisconnectAll();
    // With the old links gone, a message from a replaced clip can no longer unbind the component.
    // The node gets the new asset first, then the values made for the old clips are released and
    // bound again.
    ownNode->SetControllerAndBuild(asset);
    ReleaseControllerValues();
    BindController();
    CopyLayerSettingsToMixer();
    if (AnimationNode* node = GetSourceNode()) AnimationNode::BindTree(node, &evalConstants);
    return;
  }
  Rebind(true);
}

void ControllerAnimationComponent::SetSkeleton(Object* asset) {
  const GlobalObjectId id = asset != nullptr ? asset->GetObjectId() : 0;
  if (id == skeletonAsset) return;
  skeletonAsset = id;
  Rebind(true);
}

void ControllerAnimationComponent::SetUpdateMode(int32_t mode) {
  if (mode == updateMode) return;
  updateMode = mode;
  // The stages come from the graph's registration: a new graph takes the new ones.
  if (graph != nullptr && IsActiveAndEnabled()) {
    DestroyGraph();
    ConnectOwnNode();
    // ConnectOwnNode did nothing in this case, so the external source is given its new graph here.
    if (ownNode == nullptr) {
      if (GraphNode* node = source.Resolve()) CreateGraph(node->GetHandle(), nullptr);
    }
  }
}

// Works on every component of the class found in the object table and releases only the controller
// values; the rig records are not released here.
void ControllerAnimationComponent::ReleaseAllBoundValues() {
  DynamicArray<Object*> objects;
  objects.tag = kMemoryTagThreadTemp;
  CollectObjectsOfClass(&typeInfo, objects, 0);
  for (Object* object : objects) {
    auto* component = static_cast<ControllerAnimationComponent*>(object);
    component->ReleaseControllerValues();
  }
  objects.FreeStorage();
}

namespace {

void ReleaseAllBoundValuesEvent() { ControllerAnimationComponent::ReleaseAllBoundValues(); }

// Only drops the binding, since its records were made from the asset that changed. A receiver of
// another class is ignored.
void HandleAssetChanged(Object* receiver, int32_t, const MessagePayload&) {
  if (auto* component = dynamic_cast<ControllerAnimationComponent*>(receiver)) component->Unbind();
}

// The flag word of the change goes to the graph-driven base.
void HandleTransformChanged(Object* receiver, int32_t, const MessagePayload& payload) {
  if (auto* component = dynamic_cast<ControllerAnimationComponent*>(receiver)) {
    component->OnTransformChanged(static_cast<uint32_t>(payload.value));
  }
}

// The payload's integer carries the address of the added component.
void HandleComponentAdded(Object* receiver, int32_t, const MessagePayload& payload) {
  if (auto* component = dynamic_cast<ControllerAnimationComponent*>(receiver)) {
    component->OnComponentAdded(reinterpret_cast<Component*>(payload.value));
  }
}

void InitializeControllerComponentClass() {
  MessageRegistry& registry = GetMessageRegistry();
  registry.RegisterHandler(&ControllerAnimationComponent::typeInfo, ComponentAddedMessage, &HandleComponentAdded,
                           nullptr);
  registry.RegisterHandler(&ControllerAnimationComponent::typeInfo, TransformChangedMessage, &HandleTransformChanged,
                           nullptr);
  // These four share one handler because each of them makes the present binding out of date.
  for (const MessageDescriptor* message :
       {&kMessageControllerChanged, &kMessageMotionChanged, &kMessageMotionReleased, &RigDescriptionChangedMessage}) {
    registry.RegisterHandler(&ControllerAnimationComponent::typeInfo, *message, &HandleAssetChanged, nullptr);
  }
  // Stored data under older field names of the component, its rig description and its controller.
  RegisterComponentFieldRenames();
  RegisterRigDescriptionRenames();
  RegisterControllerFieldRename();
  // The humanoid curve names are looked up by the component's clips from the first frame on.
  InitHumanoidCurveTables();
  // Scripts read the humanoid model's bone and channel names from the component's start on.
  BuildHumanNameLists();
  // The script methods the state listeners may have (slots 22 to 28).
  RegisterStateCallbackSlots();
  AddCallbackOnce(GetEngineEventList(kEventListScriptManager), &ReleaseAllBoundValuesEvent);
}

void CleanupControllerComponentClass() {
  FreeHumanNameLists();
  // Removal needs the same function that was given to AddCallbackOnce, which is why the event has
  // a named wrapper.
  GetEngineEventList(kEventListScriptManager).Remove(&ReleaseAllBoundValuesEvent);
}

}  // namespace

void RegisterControllerAnimationComponentClass() {
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr || registry->IsFinalized()) return;
  // The descriptors are appended before the base class is looked up, so the messages exist even
  // when the component class is not registered.
  AppendControllerMessages();
  AppendControllerComponentMessages();
  // The base class is supplied by the program before the core classes register; without it there
  // is no controller component.
  if (FindTypeById(kClassIdControllerAnimationComponent) != nullptr || FindTypeById(kClassIdGraphDrivenComponent) == nullptr) {
    return;
  }
  TypeRegistration registration = MakeTypeRegistration<ControllerAnimationComponent>(
      kClassIdControllerAnimationComponent, kControllerComponentTypeName, &GraphDrivenComponent::typeInfo,
      &ControllerAnimationComponent::typeInfo);
  registration.initializeClass = &InitializeControllerComponentClass;
  registration.cleanupClass = &CleanupControllerComponentClass;
  RegisterType(registration);
}
