/*
 * Runs a controller asset's state machines as one node of the animation graph. Rebind turns the
 * asset's definition into requests, memory and a workspace, and BuildGraph then lays out a tree of
 * mixers, paused clip nodes and pose snapshots below input 0. While the node plays, PrepareFrame
 * leads through Update to Step, which evaluates the machines over that memory and writes the layer
 * weights that the evaluation of the tree blends by. Records and tree belong to one definition, so
 * Update and Refresh compare it with the asset's current one and rebind when they differ. The
 * memory is either separate records or one flat block, told apart by memoryBlockBytes_.
 */
#include "animation/nodes/controller_node.h"

#include <cstring>

#include "animation/bindings/clip_binding_set.h"
#include "animation/clips/clip_asset.h"
#include "animation/clips/motion_asset_base.h"
#include "animation/controller/controller_memory_flattening.h"
#include "animation/graphs/graph_stage_scheduler.h"
#include "animation/nodes/controller_subgraph_nodes.h"
#include "foundation/reporting/report.h"
#include "foundation/text/string_utilities.h"
#include "objects/cloning/object_cloning.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/components/script_component.h"
#include "scripting/managed_class_helpers.h"

namespace {

constexpr MemoryTag kListenerListLabel = 68;
constexpr int32_t kMissingDefinitionLine = 371;
constexpr ReportFlags kMissingDefinitionFlags = 512;

// The registered object of a reference, else the object loaded from its file; null for 0.
Object* ResolveReferenceFast(GlobalObjectId id) {
  if (id == 0) return nullptr;
  Object* object = ResolveObjectReference(&id);
  return object != nullptr ? object : LoadObjectFromFile(id);
}

// Null means either a count of 0 or refused memory, so a caller that must tell them apart checks
// its count too, as BuildGraph does for the machines. The zero fill matters for arrays of
// pointers: an entry that is not yet filled reads as null.
template <class T>
T* NewZeroedArray(uint32_t count, BlobAllocator& allocator) {
  if (count == 0) return nullptr;
  void* block = allocator.Allocate(sizeof(T) * count, alignof(T) > 4 ? alignof(T) : 4);
  if (block != nullptr) std::memset(block, 0, sizeof(T) * count);
  return static_cast<T*>(block);
}

StateMachineMemory* MachineMemory(const ControllerMemory* memory, uint32_t machine) {
  return machine < memory->stateMachineCount ? RecordArrayElement<StateMachineMemory>(memory->stateMachines, machine)
                                             : nullptr;
}

// Lets a factory's result be wrapped directly: null passes through and the caller tests it once
// afterwards.
AnimationNode* Subgraph(AnimationNode* node) {
  if (node != nullptr) node->SetNodeKind(kAnimationNodeKindControllerOwned);
  return node;
}

// Listeners that are component scripts live with their entity: they are shared, never cloned (a
// standalone script is cloned per controller instance).
bool IsSharedListenerClass(ManagedClass* scriptClass) {
  // SetUpListeners and DestroyListeners must reach the same answer here, since nothing else
  // records which listed ids are clones. A changed test would leave clones behind or destroy a
  // script that belongs to an entity.
  ManagedClass* component = GetCommonManagedTypes().componentScriptBaseClass;
  return scriptClass != nullptr && component != nullptr &&
         (scriptClass == component || IsClassSubclassOf(scriptClass, component));
}

}  // namespace

bool ControllerListenerProvider::IsLive() const { return node_->memory_ != nullptr; }
bool ControllerListenerProvider::HasListeners() const { return node_->listeners_.size != 0; }
// The list is a view into the node's own array, good only until DestroyListeners or the destructor
// frees it.
StateListenerList ControllerListenerProvider::GetListeners() const {
  return {node_->listeners_.data, static_cast<uint32_t>(node_->listeners_.size)};
}
const ReferenceIndexTable* ControllerListenerProvider::GetIndex() const {
  return node_->controller_ != nullptr ? &node_->controller_->GetReferenceIndexTable() : nullptr;
}

ControllerNode::ControllerNode() {
  listeners_.tag = kListenerListLabel;
  clipObjects_.tag = kMemoryTagAnimationNodes;
  SetNodeKind(kAnimationNodeKindController);
}

// Only the array of listener ids is freed here; destroying the cloned scripts themselves is the
// work of DestroyListeners.
ControllerNode::~ControllerNode() {
  ReleaseSubgraph();
  FreeRunTimeRecords();
  listeners_.FreeStorage();
  clipObjects_.FreeStorage();
}

// Gives null for an index past the inputs and for a port without a node. The cast is unchecked:
// whatever is connected as an input here has to be an AnimationNode.
AnimationNode* ControllerNode::InputNodeAt(uint32_t index) const {
  GraphNode* source = index < GetInputCount() ? GetInput(index).source : nullptr;
  return IsGraphNodePointer(source) ? static_cast<AnimationNode*>(source) : nullptr;
}

void ControllerNode::SetController(ControllerAssetBase* controller) {
  // Setting the same controller again changes nothing, so playback goes on. A definition that
  // changed inside the asset is caught by the comparison in Update and Refresh instead.
  if (controller == controller_) return;
  controller_ = controller;
  Rebind();
}

// Unlike SetController this keeps the present definition, requests, memory and workspace and only
// makes the nodes anew, even for the same controller.
void ControllerNode::SetControllerAndBuild(ControllerAssetBase* controller) {
  controller_ = controller;
  BuildGraph();
}

void ControllerNode::FreeSubgraphNodeList() {
  BlobAllocator::FreeIfPresent(subgraphNodes_, allocator);
  subgraphNodes_ = nullptr;
  subgraphNodeCount_ = 0;
  subgraphInnerCount_ = 0;
}

namespace {

// Visits node and every node below it, parents first.
template <typename Visit>
void VisitSubgraph(AnimationNode* node, Visit&& visit) {
  visit(node);
  for (size_t i = 0; i < node->GetInputCount(); ++i) {
    GraphNode* source = node->GetInput(i).source;
    if (IsGraphNodePointer(source)) VisitSubgraph(static_cast<AnimationNode*>(source), visit);
  }
}

// The lines a step reads and writes of a leaf (the largest class, the clip node, fills four), of a
// node that passes weights on, and of the port record of the latter with its first inputs (a step
// never reads a leaf's port record).
constexpr uint32_t kPrefetchLeafLines = 4;
constexpr uint32_t kPrefetchInnerLines = 2;
constexpr uint32_t kPrefetchPortLines = 3;
constexpr uint32_t kCacheLine = 64;

void PrefetchLines(const void* start, uint32_t lines) {
  const char* bytes = static_cast<const char*>(start);
  if (bytes == nullptr) return;
  for (uint32_t l = 0; l < lines; ++l) __builtin_prefetch(bytes + l * kCacheLine, 1);
}

}  // namespace

// Collects the tree's nodes into one array, inner nodes in front and leaves behind, with
// subgraphInnerCount_ as the border. One layer whose largest blend tree has 2 clips gives 4 inner
// nodes (layer mixer, layer's mixer, source, destination) and 7 leaves (a snapshot, 4 clip nodes,
// 2 fallbacks): 11 entries with the border at 4. The array only borrows the nodes, so it has to be
// dropped before they are released.
void ControllerNode::GatherSubgraphNodes() {
  FreeSubgraphNodeList();
  AnimationNode* layerMixer = GetLayerMixer();
  if (layerMixer == nullptr) return;
  uint32_t count = 0;
  // A counting pass sizes the array exactly; the two filling passes split the same nodes by
  // whether they have inputs, so together they write just as many entries.
  VisitSubgraph(layerMixer, [&count](AnimationNode*) { ++count; });
  // Without the list a step only goes without the prefetch.
  subgraphNodes_ = NewZeroedArray<AnimationNode*>(count, allocator);
  if (subgraphNodes_ == nullptr) return;
  // The inner nodes first; transitions only move state nodes between inputs, so no leaf ever
  // gets inputs.
  VisitSubgraph(layerMixer, [this](AnimationNode* node) {
    if (node->GetInputCount() != 0) subgraphNodes_[subgraphNodeCount_++] = node;
  });
  subgraphInnerCount_ = subgraphNodeCount_;
  VisitSubgraph(layerMixer, [this](AnimationNode* node) {
    if (node->GetInputCount() == 0) subgraphNodes_[subgraphNodeCount_++] = node;
  });
}

void ControllerNode::PrefetchStepRecords() const {
  // Rounds up to whole cache lines: a block of 130 bytes gives (130 + 63) / 64 = 3 lines. Memory
  // must be live here, which Step checks before it calls.
  if (workspace_ != nullptr) PrefetchLines(workspace_, (workspace_->blockBytes + kCacheLine - 1) / kCacheLine);
  for (uint32_t m = 0; m < memory_->stateMachineCount; ++m) {
    PrefetchLines(RecordArrayElement<StateMachineMemory>(memory_->stateMachines, m), 2);
  }
  for (uint32_t i = 0; i < subgraphInnerCount_; ++i) PrefetchLines(subgraphNodes_[i], kPrefetchInnerLines);
  for (uint32_t i = subgraphInnerCount_; i < subgraphNodeCount_; ++i) {
    PrefetchLines(subgraphNodes_[i], kPrefetchLeafLines);
  }
  // The port records are found through the nodes, whose first lines are on their way by now.
  for (uint32_t i = 0; i < subgraphInnerCount_; ++i) {
    if (const GraphPorts* ports = subgraphNodes_[i]->GetPorts()) PrefetchLines(ports, kPrefetchPortLines);
  }
}

// Frees the per-machine tables of mixer pointers, not the mixers, which stay connected until
// ReleaseSubgraph takes the tree down. The prefetch list goes as well, because it points at the
// same nodes.
void ControllerNode::FreeLayerNodes() {
  FreeSubgraphNodeList();
  for (int32_t m = 0; m < layerNodeCount_; ++m) allocator.Free(layerNodes_[m].mixers);
  allocator.Free(layerNodes_);
  layerNodes_ = nullptr;
  layerNodeCount_ = 0;
}

void ControllerNode::ReleaseMemory(BlobAllocator& blockAllocator) {
  if (memory_ == nullptr) return;
  // A flat block holds all its records inside one allocation and goes in one call; memory made by
  // CreateControllerMemory has a size of 0 here and is freed record by record. Mixing the two up
  // would free addresses that were never allocated on their own.
  if (memoryBlockBytes_ != 0) {
    blockAllocator.Free(memory_);
  } else {
    FreeControllerMemory(memory_, blockAllocator);
  }
  memory_ = nullptr;
  memoryBlockBytes_ = 0;
  NoteMemoryChanged();
}

// Keeps the cached pointer to the parameter values in step with memory_. It lies inside the
// memory, so every replacement or release of memory_ has to be followed by this call or the
// pointer dangles.
void ControllerNode::NoteMemoryChanged() {
  parameterValues_ = memory_ != nullptr ? memory_->parameterValues.Get<AnimatedValueArray>() : nullptr;
}

// Leaves the node not live: without memory Update returns at once. The connected nodes survive
// this and are removed by the BuildGraph or ReleaseSubgraph that follows.
void ControllerNode::FreeRunTimeRecords() {
  ControllerRequests::Destroy(requests_, allocator);
  ReleaseMemory(allocator);
  FreeControllerWorkspace(workspace_, allocator);
  definition_ = nullptr;
  requests_ = nullptr;
  workspace_ = nullptr;
  FreeLayerNodes();
}

// Makes the list of clips that Step hands to the machines. It stays empty without a definition or
// when the memory for it is refused.
void ControllerNode::ResolveClips() {
  clipObjects_.Clear();
  clipList_ = {nullptr, 0};
  if (controller_ == nullptr || definition_ == nullptr) return;
  const DynamicArray<GlobalObjectId>& clips = controller_->GetClips();
  if (!clipObjects_.ReserveElements(clips.size)) {
    ENGINE_REPORT(kReportMemoryError, "Could not list the %zu clips of a controller", clips.size);
    return;
  }
  for (size_t i = 0; i < clips.size; ++i) {
    Object* object = ResolveReferenceFast(clips[i]);
    // A reference that does not resolve, or resolves to something other than a motion, still takes
    // its place as null, so that entry i remains clip i of the controller.
    clipObjects_.PushBack(object != nullptr && IsA(object, &MotionAssetBase::typeInfo)
                              ? static_cast<MotionAssetBase*>(object)
                              : nullptr);
  }
  // Set last because it points into the storage of clipObjects_; anything that grows or clears
  // that array has to renew this view.
  clipList_ = {clipObjects_.data, static_cast<uint32_t>(clipObjects_.size)};
}

// Starts over from the current controller: the old records go, new ones are made, then clips and
// nodes follow. Playback state in the old memory is lost. With no controller it only tears down,
// which Cleanup makes use of.
void ControllerNode::Rebind() {
  FreeRunTimeRecords();
  if (controller_ != nullptr) {
    definition_ = controller_->GetDefinition(true);
    if (definition_ != nullptr) {
      requests_ = ControllerRequests::Create(definition_, allocator);
      memory_ = CreateControllerMemory(definition_, allocator);
      workspace_ = CreateControllerWorkspace(definition_, allocator);
      // All three records exist or none does. FreeRunTimeRecords also clears definition_, so a
      // non-null definition_ after this point implies requests, memory and workspace, which Step
      // relies on; it is also why the bindings below test definition_ again.
      if (requests_ == nullptr || memory_ == nullptr || workspace_ == nullptr) FreeRunTimeRecords();
      NoteMemoryChanged();
      triggerFlagCount_ = 0;
      if (const ValueBindingSet* bindings = definition_ != nullptr ? definition_->valueBindings.Get<ValueBindingSet>()
                                                                   : nullptr) {
        for (uint32_t b = 0; b < bindings->count; ++b) {
          const uint32_t kind = bindings->Bindings()[b].kind;
          // Bools and triggers share one array of values, so both count towards the flags. Step
          // never touches more flags than this number.
          if (kind == kValueKindBool || kind == kValueKindTrigger) ++triggerFlagCount_;
        }
      }
    } else {
      const CoreString text = FormatString("The controller %s has no state machines to play", controller_->GetName());
      ReportMessage(text.CStr(), 0, __FILE__, kMissingDefinitionLine, kMissingDefinitionFlags, 0, 0, 0);
    }
  }
  ResolveClips();
  // Called even when no definition was found, because BuildGraph releases the old tree before it
  // checks whether there is anything to build.
  BuildGraph();
}

void ControllerNode::ReleaseSubgraph() {
  FreeSubgraphNodeList();
  // The child is read before the disconnect, which empties the port, and it is released only once
  // nothing refers to it. Going from the last input down keeps the lower indices right even if a
  // disconnect shortens the list.
  for (size_t i = GetInputCount(); i-- > 0;) {
    AnimationNode* child = InputNodeAt(static_cast<uint32_t>(i));
    DisconnectNodeInput(this, static_cast<uint32_t>(i));
    if (child != nullptr) {
      CleanupTree(child);
      child->ReleaseTree(allocator);
    }
  }
}

// The children come from this node's allocator and go back to it, while the node itself goes back
// to its parent's; hence the subgraph has to be gone first.
void ControllerNode::ReleaseTree(BlobAllocator& parentAllocator) {
  ReleaseSubgraph();
  DestroyWith(parentAllocator);
}

// Builds, for each usable layer, a mixer whose input 0 is the source side, 1 the destination side
// and 2 a pose snapshot. Either side is a mixer over clip nodes with a fallback snapshot as its
// last input. An early return for lack of memory leaves a partial tree without a prefetch list.
void ControllerNode::BuildGraph() {
  FreeLayerNodes();
  ReleaseSubgraph();
  // The machines' destination sides are new nodes: the first evaluation clears them as it would.
  for (uint32_t m = 0; workspace_ != nullptr && m < workspace_->stateMachineCount; ++m) {
    if (workspace_->workspaces[m] != nullptr) workspace_->workspaces[m]->destinationMessagesClear = 0;
  }
  ControllerSubgraphNodes* nodes = GetControllerSubgraphNodes();
  if (controller_ == nullptr || definition_ == nullptr || nodes == nullptr) return;

  AnimationNode* layerMixer = Subgraph(nodes->NewLayerMixer(allocator));
  if (layerMixer == nullptr) return;
  // An existing port 0 is used again; otherwise -1 appends one. Either way the layer mixer ends up
  // at input 0.
  ConnectNodes(layerMixer, this, 0, GetInputCount() != 0 ? 0 : -1);

  const uint32_t machineCount = definition_->stateMachineCount;
  layerNodes_ = NewZeroedArray<MotionTrackMixerList>(machineCount, allocator);
  if (layerNodes_ == nullptr && machineCount != 0) {
    ENGINE_REPORT(kReportMemoryError, "Could not build a controller's layer nodes");
    return;
  }
  layerNodeCount_ = static_cast<int32_t>(machineCount);
  for (uint32_t m = 0; m < machineCount; ++m) {
    const StateMachineDefinition* machine = RecordArrayElement<StateMachineDefinition>(definition_->stateMachines, m);
    const uint32_t tracks = machine != nullptr ? machine->motionTrackCount : 0;
    layerNodes_[m].mixers = NewZeroedArray<AnimationNode*>(tracks, allocator);
    // A refused array counts as 0 tracks, so the range test below skips the layers of this machine
    // instead of writing through null.
    layerNodes_[m].count = layerNodes_[m].mixers != nullptr ? tracks : 0;
  }

  for (uint32_t i = 0; i < definition_->layerCount; ++i) {
    const LayerDefinition* layer = RecordArrayElement<LayerDefinition>(definition_->layers, i);
    if (layer == nullptr) continue;
    const uint32_t m = layer->stateMachineIndex;
    const uint32_t k = layer->motionTrackIndex;
    // Guards the store into mixers at the end of the loop: machine and track index come from the
    // asset's data and are not taken on faith.
    if (m >= machineCount || k >= layerNodes_[m].count) continue;
    if (memory_ != nullptr) {
      // The snapshot node made below is new and has nothing captured, so a source frozen against
      // the old one cannot carry over.
      if (StateMachineMemory* machineMemory = MachineMemory(memory_, m)) machineMemory->sourceFrozen = 0;
    }
    AnimationNode* mixer = Subgraph(nodes->NewMixer(allocator));
    AnimationNode* source = Subgraph(nodes->NewMixer(allocator));
    AnimationNode* destination = Subgraph(nodes->NewMixer(allocator));
    AnimationNode* snapshot = Subgraph(nodes->NewPoseSnapshot(allocator));
    if (mixer == nullptr || source == nullptr || destination == nullptr || snapshot == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Could not build the nodes of controller layer %u", i);
      return;
    }
    ConnectNodes(mixer, layerMixer, 0, -1);
    ConnectNodes(source, mixer, 0, -1);
    ConnectNodes(destination, mixer, 0, -1);
    ConnectNodes(snapshot, mixer, 0, -1);
    // The source side starts with the full weight; destination and snapshot stay silent until a
    // transition needs them.
    mixer->SetInputWeight(0, 1.0f);
    mixer->SetInputWeight(1, 0.0f);
    mixer->SetInputWeight(2, 0.0f);
    const StateMachineDefinition* machine = RecordArrayElement<StateMachineDefinition>(definition_->stateMachines, m);
    // Both sides get as many clip nodes as the machine's largest blend tree needs, so playing any
    // state needs no new nodes. The workspace already knows the size; without one it is worked out
    // from the definition.
    const uint32_t clipCount = workspace_ != nullptr && workspace_->workspaces[m] != nullptr
                                   ? workspace_->workspaces[m]->largestTreeSize
                                   : LargestBlendTreeSize(machine);
    for (uint32_t j = 0; j < clipCount; ++j) {
      AnimationNode* first = Subgraph(nodes->NewClipNode(allocator));
      AnimationNode* second = Subgraph(nodes->NewClipNode(allocator));
      if (first == nullptr || second == nullptr) {
        ENGINE_REPORT(kReportMemoryError, "Could not build the clip nodes of controller layer %u", i);
        return;
      }
      // Paused, so the graph's scheduler does not advance them: the state machine writes their
      // times itself, and a second advance would move them twice.
      first->SetPlayState(0);
      second->SetPlayState(0);
      ConnectNodes(first, source, 0, -1);
      source->SetInputWeight(j, 0.0f);
      ConnectNodes(second, destination, 0, -1);
      destination->SetInputWeight(j, 0.0f);
    }
    AnimationNode* sourceFallback = Subgraph(nodes->NewPoseSnapshot(allocator));
    AnimationNode* destinationFallback = Subgraph(nodes->NewPoseSnapshot(allocator));
    if (sourceFallback == nullptr || destinationFallback == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Could not build the fallback nodes of controller layer %u", i);
      return;
    }
    ConnectNodes(sourceFallback, source, 0, -1);
    // The fallback follows the clips: with 3 clips they hold inputs 0 to 2 and the fallback input
    // 3.
    source->SetInputWeight(clipCount, 0.0f);
    ConnectNodes(destinationFallback, destination, 0, -1);
    destination->SetInputWeight(clipCount, 0.0f);
    mixer->SetInputChanged(0);
    // Entered only when the layer is complete, so a layer whose nodes could not all be made keeps
    // a null entry.
    layerNodes_[m].mixers[k] = mixer;
  }
  GatherSubgraphNodes();
}

// Moves the controller by one frame and passes its needs for binding and pre-evaluation up to the
// graph's top. With force set it steps even when componentByte is on, as it is after
// LoadMemoryImage; otherwise such memory is left alone.
void ControllerNode::Update(GraphFrameData* frame, GraphNode* node, bool force) {
  if (!IsLive() || InputNodeAt(0) == nullptr) return;
  if (controller_ != nullptr && controller_->GetDefinition(false) != definition_) {
    // Must come before the step: memory, workspace and nodes are laid out for the old definition.
    // The rebind may fail, hence the second test for live memory.
    Rebind();
    if (!IsLive()) return;
  }
  if (!force && memory_->componentByte != 0) return;
  const float deltaTime = static_cast<float>(frame->time.seconds - frame->previousTime.seconds);
  // The phase leaves 0 only at the first frame in which time really moves; a step of 0 seconds
  // still evaluates but does not count as the start. MarkStarted later turns started into running.
  if (memory_->componentWord == 0 && deltaTime != 0.0f) memory_->componentWord = kPlayPhaseStarted;
  Step(deltaTime);

  // The graph's top: output 0 followed while each node feeds one node of the same pass-through kind.
  GraphNode* top = node;
  while (top != nullptr) {
    if (top->GetOutputCount() > 1) {
      top = nullptr;
      break;
    }
    GraphNode* next = top->GetOutputCount() != 0 ? top->GetOutput(0).source : nullptr;
    if (!IsGraphNodePointer(next)) {
      // A chain that ends here has a top only if its last node carries tag 0. A fork, or a change
      // of tag on the way, gives none, and then the flags below stay with this node alone.
      if (top->GetConstructionTag() != 0) top = nullptr;
      break;
    }
    if (next->GetConstructionTag() != top->GetConstructionTag()) {
      top = nullptr;
      break;
    }
    top = next;
  }
  if (auto* root = dynamic_cast<AnimationNode*>(top)) {
    if (needsBind != 0) root->needsBind = 1;
    if (needsPreEvaluate != 0) root->needsPreEvaluate = 1;
  }
}

// Evaluates every machine once, then clears the used triggers and sets the layer weights. Both
// need-flags are reset on entry, so they describe this step alone.
void ControllerNode::Step(float deltaTime) {
  needsPreEvaluate = 0;
  needsBind = 0;
  if (!IsLive() || definition_ == nullptr || layerNodes_ == nullptr) return;
  PrefetchStepRecords();
  AnimatedValueArray* parameters = memory_->parameterValues.Get<AnimatedValueArray>();
  uint8_t* consumed = workspace_->consumedTriggers;
  // The flags exist for the bool bindings; the values may hold fewer bools in damaged data.
  uint32_t boolCount = parameters != nullptr ? parameters->bools.count : 0;
  // The smaller count bounds both arrays: 5 bools in the values but 3 flags gives 3. The same
  // bound serves the clearing below.
  if (boolCount > triggerFlagCount_) boolCount = triggerFlagCount_;
  if (consumed != nullptr) std::memset(consumed, 0, boolCount);
  const float* layerWeights = memory_->layerWeights.Get<float>();
  const ValueBindingSet* bindings = definition_->valueBindings.Get<ValueBindingSet>();
  const ClipBindingSet* clipBindings = controller_->GetClipBindings();
  (void)clipBindings;
  const ClipOverrideTable* overrides = controller_->GetClipOverrides();

  for (uint32_t s = 0; s < definition_->stateMachineCount; ++s) {
    const StateMachineDefinition* machine = RecordArrayElement<StateMachineDefinition>(definition_->stateMachines, s);
    StateMachineMemory* machineMemory = MachineMemory(memory_, s);
    StateMachineWorkspace* machineWorkspace = workspace_->workspaces[s];
    StateMachineOutput* output = workspace_->outputs[s];
    if (machine == nullptr || machineMemory == nullptr || machineWorkspace == nullptr || output == nullptr) continue;
    StateMachineEvalInput input{};
    input.deltaTime = deltaTime;
    input.clipOverrides = overrides != nullptr && overrides->pairs.size != 0 ? overrides : nullptr;
    input.clips = &clipList_;
    input.speed = requests_->speed;
    input.parameters = parameters;
    input.motionTrackWeights = workspace_->motionTrackWeights;
    // The request is taken from the first layer that plays track 0 of this machine, and layerIndex
    // follows it. A machine without such a layer runs without a request.
    input.request = nullptr;
    input.playPhase = memory_->componentWord;
    input.dispatcher = &dispatcher_;
    input.layerIndex = 0;
    input.nodeBlock = &allocator;
    for (uint32_t i = 0; i < definition_->layerCount; ++i) {
      const LayerDefinition* layer = RecordArrayElement<LayerDefinition>(definition_->layers, i);
      if (layer == nullptr || layer->stateMachineIndex != s) continue;
      const uint32_t k = layer->motionTrackIndex;
      if (k == 0 && input.request == nullptr) {
        input.request = requests_->layers + i;
        input.layerIndex = i;
      }
      if (workspace_->motionTrackWeights == nullptr || k >= machine->motionTrackCount) continue;
      // Track 0 times at full weight; other tracks count only if their layer asks for it. With
      // layer 2 on track 1, timingFollowsWeight set and a layer weight of 0.4, the weights are 1.0
      // and 0.4. The array is shared by all machines and refilled for each just before its
      // evaluation.
      workspace_->motionTrackWeights[k] =
          k == 0 ? 1.0f : (layer->timingFollowsWeight != 0 && layerWeights != nullptr ? layerWeights[i] : 0.0f);
    }
    machineWorkspace->parameters = bindings;
    machineWorkspace->consumedTriggers = consumed;
    output->mixers = layerNodes_ + s;
    EvaluateControllerLayers(machine, &input, output, machineMemory, machineWorkspace);
    // The evaluation is given the listener dispatcher, and the memory may be gone when it returns.
    // This test has to stand before machineMemory is read again.
    if (!IsLive()) return;
    if (machineMemory->sourceFrozen != 0 || output->fallbackUsed != 0) needsPreEvaluate = 1;
    if (output->clipsRebound != 0) needsBind = 1;
    // The request to rebind clips lasts for one evaluation; left set, it would be seen again in
    // the next step.
    machineMemory->rebindClips = 0;
    // A stopped evaluation ends the whole step: later machines are not run, used triggers stay set
    // and the layer weights keep their last values.
    if (IsEvaluationStopped(&input)) return;
  }

  // Triggers are cleared only after the last machine, so the parameter itself remains set for
  // every machine in this step, whichever of them used it first.
  if (consumed != nullptr && parameters != nullptr) {
    uint8_t* bools = parameters->Bools();
    for (uint32_t b = 0; b < boolCount; ++b) {
      if (consumed[b] == 1) bools[b] = 0;
    }
  }

  AnimationNode* layerMixer = GetLayerMixer();
  ControllerSubgraphNodes* nodes = GetControllerSubgraphNodes();
  if (layerMixer == nullptr) return;
  for (uint32_t i = 0; i < definition_->layerCount; ++i) {
    const LayerDefinition* layer = RecordArrayElement<LayerDefinition>(definition_->layers, i);
    if (layer == nullptr) continue;
    double weight = 1.0;
    // Layer 0 is the base and has weight 1 whatever is stored for it. The others multiply the
    // stored weight by the fade of their motion track: 0.5 times a fade of 0.5 gives 0.25. A
    // missing weight or fade counts as 0 and silences the layer.
    if (i != 0) {
      const StateMachineMemory* machineMemory = MachineMemory(memory_, layer->stateMachineIndex);
      const float* fades = machineMemory != nullptr ? machineMemory->motionTrackFades.Get<float>() : nullptr;
      const float fade = fades != nullptr && layer->motionTrackIndex < machineMemory->motionTrackCount
                             ? fades[layer->motionTrackIndex]
                             : 0.0f;
      weight = static_cast<double>(layerWeights != nullptr ? layerWeights[i] : 0.0f) * static_cast<double>(fade);
    }
    layerMixer->SetInputWeight(i, static_cast<float>(weight));
    if (nodes != nullptr) nodes->SetLayerAdditive(layerMixer, i, layer->blendMode == 1 ? 1 : 0);
  }
}

void ControllerNode::PrepareFrame(GraphFrameData* frame, GraphNode* parent) {
  // Without a parent the search for the graph's top starts at this node itself.
  if (GetPlayState() == 1) Update(frame, parent != nullptr ? parent : this, false);
}

void ControllerNode::SetPlayState(int32_t state) { GraphNode::SetPlayStateWord(state); }

void ControllerNode::MarkStarted() {
  if (IsLive() && memory_->componentWord == kPlayPhaseStarted) memory_->componentWord = kPlayPhaseRunning;
}

uint32_t ControllerNode::GetLayerCount() const { return IsLive() ? definition_->layerCount : 0; }

uint8_t ControllerNode::SuppliesMotion() const {
  return controller_ != nullptr && controller_->GetStoredFlag() != 0 ? 1 : 0;
}

void ControllerNode::Refresh() {
  if (controller_ != nullptr && controller_->GetDefinition(false) != definition_) Rebind();
  AnimationNode::Refresh();
}

void ControllerNode::Cleanup() {
  // Dropping the controller first makes Rebind a pure teardown of records, clips and nodes. A node
  // that was never bound keeps its controller.
  if (bound != 0 && controller_ != nullptr) {
    controller_ = nullptr;
    Rebind();
  }
  AnimationNode::Cleanup();
}

void ControllerNode::DestroyWith(BlobAllocator& parentAllocator) {
  FreeLayerNodes();
  AnimationNode::DestroyWith(parentAllocator);
}

void ControllerNode::GatherControllers(AnimationNodeList* list) {
  list->PushBack(this);
  AnimationNode::GatherControllers(list);
}

void ControllerNode::AddAssetUser(MessageLink* user) {
  if (controller_ != nullptr && user != nullptr) controller_->GetUsers().Attach(*user);
  AnimationNode::AddAssetUser(user);
}

// The list gets one entry per clip reference, null where no ClipAsset is found, so its users have
// to expect null. This test is narrower than the one in ResolveClips, which admits other motions
// too.
void ControllerNode::GatherClips(AnimationClipList* list) {
  if (!IsLive()) return;
  const DynamicArray<GlobalObjectId>& clips = controller_->GetClips();
  for (size_t i = 0; i < clips.size; ++i) {
    Object* object = ResolveReferenceFast(clips[i]);
    list->PushBack(object != nullptr && IsA(object, &ClipAsset::typeInfo) ? static_cast<ClipAsset*>(object) : nullptr);
  }
}

// Fills the listener list once; a further call finds it filled and returns 1 without cloning
// again. The list keeps the order and count of the controller's references.
uint8_t ControllerNode::SetUpListeners(void* owner) {
  if (!IsLive() || listeners_.size != 0) return 1;
  const DynamicArray<GlobalObjectId>& references = controller_->GetStateListenerReferences();
  if (!listeners_.ReserveElements(references.size)) {
    ENGINE_REPORT(kReportMemoryError, "Could not list the %zu state listeners of a controller", references.size);
    return AnimationNode::SetUpListeners(owner);
  }
  dispatcher_.owner = static_cast<Object*>(owner);
  dispatcher_.node = this;
  for (size_t i = 0; i < references.size; ++i) {
    const GlobalObjectId reference = references[i];
    Object* object = ResolveObjectReference(&reference);
    ScriptComponent* script =
        object != nullptr && IsA(object, &ScriptComponent::typeInfo) ? static_cast<ScriptComponent*>(object) : nullptr;
    // Shared scripts, and references that are not a usable script, are listed under their own id
    // and never cloned.
    if (script == nullptr || script->GetScriptClass() == nullptr || IsSharedListenerClass(script->GetScriptClass())) {
      listeners_.PushBack(reference);
      continue;
    }
    Object* clone = InstantiateObject(object);
    if (clone != nullptr && IsA(clone, &ScriptComponent::typeInfo)) {
      // The clone's id takes the place of the original, so its state belongs to this node alone.
      // DestroyListeners has to end the clone, since the asset does not know it.
      listeners_.PushBack(clone->GetObjectId());
      clone->SetPerObjectBits(kPerObjectBitsEngineOwned);
    } else {
      // A failed clone is listed as 0 to keep later listeners at their positions.
      listeners_.PushBack(0);
    }
  }
  return listeners_.size != 0 ? 1 : AnimationNode::SetUpListeners(owner);
}

// Ids are resolved anew, since a listener may already have been destroyed. Only scripts of a class
// that is not shared are destroyed. The size of 0 at the end is what allows SetUpListeners to run
// again.
void ControllerNode::DestroyListeners() {
  for (size_t i = 0; i < listeners_.size; ++i) {
    const GlobalObjectId id = listeners_[i];
    Object* object = ResolveObjectReference(&id);
    if (object == nullptr || !IsA(object, &ScriptComponent::typeInfo)) continue;
    ManagedClass* scriptClass = static_cast<ScriptComponent*>(object)->GetScriptClass();
    if (scriptClass != nullptr && !IsSharedListenerClass(scriptClass)) DestroyObject(object, false);
  }
  // An emptied array: a later set-up grows it anew.
  listeners_.FreeStorage();
  listeners_.size = 0;
  listeners_.capacity = 0;
}

void ControllerNode::PreEvaluate(const GraphEvalConstants* constants, AnimationValueSet* values) {
  (void)values;
  AnimationNode* layerMixer = GetLayerMixer();
  ControllerSubgraphNodes* nodes = GetControllerSubgraphNodes();
  if (!IsLive() || GetInputCount() == 0 || layerMixer == nullptr || nodes == nullptr) return;
  SetInputChanged(0);
  layerMixer->SetInputChanged(0);
  for (uint32_t i = 0; i < layerMixer->GetInputCount(); ++i) {
    GraphNode* source = layerMixer->GetInput(i).source;
    if (!IsGraphNodePointer(source)) continue;
    // Each layer writes to its own value set in the layer mixer, so the set passed to this method
    // is not used.
    static_cast<AnimationNode*>(source)->PreEvaluate(constants, nodes->GetLayerInputSet(layerMixer, i));
    const LayerDefinition* layer =
        i < definition_->layerCount ? RecordArrayElement<LayerDefinition>(definition_->layers, i) : nullptr;
    if (layer != nullptr) nodes->SetLayerHumanoidMask(layerMixer, i, &layer->humanoidMask);
  }
  needsPreEvaluate = 0;
}

void ControllerNode::Evaluate(const GraphEvalConstants* constants, const GraphEvalInput* input,
                              GraphEvalOutput* output) {
  // The tree has to be evaluated first: what follows reads the output values that this call fills.
  AnimationNode::Evaluate(constants, input, output);
  if (!IsLive()) return;
  const StateMachineMemory* first = MachineMemory(memory_, 0);
  if (first != nullptr && first->completionPending != 0 && input->settings != nullptr) {
    const_cast<HumanMotionSettings*>(input->settings)->targetPart = -1;
  }
  const ClipBindingSet* clipBindings = controller_->GetClipBindings();
  const ClipBindingTable* table = clipBindings != nullptr ? clipBindings->core : nullptr;
  if (table == nullptr || table->indices == nullptr || output->values == nullptr) return;
  PullBoundValues(constants->bindings, output->values->values, definition_->valueBindings.Get<ValueBindingSet>(),
                  memory_->parameterValues.Get<AnimatedValueArray>(), table->indices);
}

// Trades the separate records for one block. The old memory is freed only once the flat copy
// exists, so a refusal leaves the controller playing as before.
void ControllerNode::CompactMemory(BlobAllocator& blockAllocator) {
  if (memory_ == nullptr || memoryBlockBytes_ != 0) return;
  uint32_t size = 0;
  // The block is stepped in place: its machines must not share records.
  ControllerMemory* flat = FlattenControllerMemory(memory_, blockAllocator, &size, false);
  if (flat == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "A controller's memory stays as it was: it could not be compacted");
    return;
  }
  FreeControllerMemory(memory_, blockAllocator);
  memory_ = flat;
  memoryBlockBytes_ = size;
  // The parameter values now lie in the new block; the cached pointer still refers to the freed
  // records until this call.
  NoteMemoryChanged();
}

// Replaces the node's state with a copy of source. The copy is taken in full before memory_ is
// touched, and each failure returns false with the old memory intact.
bool ControllerNode::LoadMemoryImage(const ControllerMemory* source, BlobAllocator& blockAllocator) {
  if (source == nullptr) return false;
  DynamicArray<uint8_t> bytes;
  if (!FlattenControllerMemoryBytes(source, &bytes, false)) {
    bytes.FreeStorage();
    ENGINE_REPORT(kReportMemoryError, "A controller's memory stays as it was: the image could not be written");
    return false;
  }
  const uint32_t size = static_cast<uint32_t>(bytes.size);
  // Only a flat block can be overwritten in place, and only if the image fits: 400 bytes go into a
  // block of 512, while 600 need a new one. Separate records are always replaced.
  if (memory_ != nullptr && memoryBlockBytes_ != 0 && size <= memoryBlockBytes_) {
    std::memcpy(memory_, bytes.data, size);
  } else {
    void* block = blockAllocator.Allocate(size, 16);
    if (block == nullptr) {
      bytes.FreeStorage();
      ENGINE_REPORT(kReportMemoryError, "A controller's memory stays as it was: no block of %u bytes for its image",
                    size);
      return false;
    }
    std::memcpy(block, bytes.data, size);
    // Released only after the new block is secured. ReleaseMemory also sets memoryBlockBytes_ to
    // 0, so the size is stored after it.
    ReleaseMemory(blockAllocator);
    memory_ = static_cast<ControllerMemory*>(block);
  }
  bytes.FreeStorage();
  memoryBlockBytes_ = size;
  // From here on an Update without force leaves the loaded state as it is.
  memory_->componentByte = 1;
  NoteMemoryChanged();
  return true;
}
