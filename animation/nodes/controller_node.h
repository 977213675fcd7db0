// ControllerNode: runs a controller asset inside an animation graph. It owns the controller's
// run-time records (the layer requests, the memory of every state machine with the layer weights and
// parameter values, the workspace), builds under itself a fixed sub-graph per layer (a layer mixer
// over one motion-track mixer per layer, whose inputs are the source state node, the destination
// state node and a pose snapshot; every state node holds as many paused clip nodes as the machine's
// largest blend tree and a snapshot), steps every state machine once per update and sets the layer
// weights of that sub-graph. It answers the state-callback dispatcher for its listeners.
#pragma once

#include <cstdint>

#include "animation/controller/controller_asset_base.h"
#include "animation/controller/controller_memory.h"
#include "animation/controller/controller_requests.h"
#include "animation/controller/state_callback_dispatcher.h"
#include "animation/controller/state_machine_evaluation.h"
#include "animation/controller/state_machine_runtime_records.h"
#include "animation/nodes/animation_node.h"

class ControllerNode;

// The listener provider of a controller node: live while the node has a memory.
class ControllerListenerProvider final : public StateListenerProvider {
 public:
  explicit ControllerListenerProvider(const ControllerNode* node) : node_(node) {}
  bool IsLive() const override;
  bool HasListeners() const override;
  StateListenerList GetListeners() const override;
  const ReferenceIndexTable* GetIndex() const override;

 private:
  const ControllerNode* node_;
};

class ControllerNode : public AnimationNode {
 public:
  ControllerNode();
  ~ControllerNode() override;

  // Nothing when unchanged; else stores it and rebinds.
  void SetController(ControllerAssetBase* controller);
  // Stores it and builds the sub-graph, without new run-time records.
  void SetControllerAndBuild(ControllerAssetBase* controller);
  // New run-time records for the controller's current definition, then the sub-graph.
  void Rebind();
  void BuildGraph();
  void Update(GraphFrameData* frame, GraphNode* node, bool force);
  void Step(float deltaTime);
  // The scheduler's per-frame call: an update while playing.
  void PrepareFrame(GraphFrameData* frame, GraphNode* parent) override;
  // Stored only: the clip nodes stay paused.
  void SetPlayState(int32_t state) override;
  void MarkStarted();
  uint32_t GetLayerCount() const;
  bool IsLive() const { return memory_ != nullptr; }

  uint8_t SuppliesMotion() const override;
  void Refresh() override;
  void Cleanup() override;
  void DestroyWith(BlobAllocator& parentAllocator) override;
  // The sub-graph goes back to this node's allocator, then the node to its parent's.
  void ReleaseTree(BlobAllocator& parentAllocator) override;
  void GatherControllers(AnimationNodeList* list) override;
  void AddAssetUser(MessageLink* user) override;
  void GatherClips(AnimationClipList* list) override;
  uint8_t SetUpListeners(void* owner) override;
  // Destroys the listener clones SetUpListeners made and empties the list.
  // entry point for callers outside the engine that drop a node's listener clones: nothing in game calls it.
  void DestroyListeners();
  void PreEvaluate(const GraphEvalConstants* constants, AnimationValueSet* values) override;
  void Evaluate(const GraphEvalConstants* constants, const GraphEvalInput* input, GraphEvalOutput* output) override;

  // Turns the memory into one flattened block of allocator; the memory stays as it was when that
  // fails (reported).
  void CompactMemory(BlobAllocator& allocator);
  // Copies another memory's state into this node (into the current block when it fits) and
  // suspends the automatic update. False (reported, the memory kept) when memory runs out.
  bool LoadMemoryImage(const ControllerMemory* source, BlobAllocator& allocator);

  ControllerAssetBase* GetController() const { return controller_; }
  const ControllerDefinition* GetDefinition() const { return definition_; }
  ControllerRequests* GetRequests() const { return requests_; }
  ControllerMemory* GetMemory() const { return memory_; }
  // The memory's parameter values, kept beside the memory pointer so that parameter writes from
  // scripts reach them without going through the memory; null without a memory.
  AnimatedValueArray* GetParameterValues() const { return parameterValues_; }
  ControllerWorkspace* GetWorkspace() const { return workspace_; }
  uint32_t GetMemoryBlockBytes() const { return memoryBlockBytes_; }
  const MotionTrackMixerList* GetLayerNodes(uint32_t machine) const {
    return machine < static_cast<uint32_t>(layerNodeCount_) ? layerNodes_ + machine : nullptr;
  }
  AnimationNode* GetLayerMixer() const { return GetInputCount() != 0 ? InputNodeAt(0) : nullptr; }
  const DynamicArray<GlobalObjectId>& GetListenerIds() const { return listeners_; }
  const StateCallbackDispatcher& GetDispatcher() const { return dispatcher_; }
  StateCallbackDispatcher& GetDispatcher() { return dispatcher_; }

  // Play-phase word of the memory: 0 not started, 1 started in this update, 2 running.
  static constexpr uint32_t kPlayPhaseStarted = 1;
  static constexpr uint32_t kPlayPhaseRunning = 2;

 private:
  friend class ControllerListenerProvider;

  AnimationNode* InputNodeAt(uint32_t index) const;
  void FreeRunTimeRecords();
  void FreeLayerNodes();
  void ReleaseSubgraph();
  void GatherSubgraphNodes();
  void FreeSubgraphNodeList();
  // Asks for the memory a step reads at once (the workspace block, the memory's machine records,
  // every node of the sub-graph with its port record): walking them would otherwise meet one cache
  // miss after another.
  void PrefetchStepRecords() const;
  void ResolveClips();
  void ReleaseMemory(BlobAllocator& allocator);
  // Called wherever memory_ changes.
  void NoteMemoryChanged();

  ControllerListenerProvider provider_{this};
  ControllerAssetBase* controller_ = nullptr;
  const ControllerDefinition* definition_ = nullptr;
  ControllerRequests* requests_ = nullptr;
  ControllerMemory* memory_ = nullptr;
  AnimatedValueArray* parameterValues_ = nullptr;
  ControllerWorkspace* workspace_ = nullptr;
  uint32_t memoryBlockBytes_ = 0;
  DynamicArray<GlobalObjectId> listeners_;
  StateCallbackDispatcher dispatcher_{&provider_};
  MotionTrackMixerList* layerNodes_ = nullptr;
  int32_t layerNodeCount_ = 0;
  // Every node under this one, gathered when the sub-graph is built; transitions only change places
  // within it.
  AnimationNode** subgraphNodes_ = nullptr;
  uint32_t subgraphNodeCount_ = 0;
  uint32_t subgraphInnerCount_ = 0;  // the nodes with inputs, listed first
  // The controller's clips resolved at rebind, entry i for clip i.
  DynamicArray<MotionAssetBase*> clipObjects_;
  ControllerClipList clipList_{nullptr, 0};
  // The workspace's consumed-trigger flags: one per bool or trigger binding.
  uint32_t triggerFlagCount_ = 0;
};
