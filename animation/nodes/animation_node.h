// AnimationNode: the base of every graph node that produces animated values, and the protocol they
// all follow. An evaluation pulls: the owner resets the output, calls Evaluate on the root, and
// completes the output; each node evaluates the inputs it needs and combines them. The base
// operations forward to every input (empty inputs skipped, pass-through nodes looked through).
// Every node allocates its evaluation memory from its embedded allocator; a node placed in a
// parent's allocator is destroyed into it with its subtree by ReleaseTree.
#pragma once

#include <cstdint>
#include <new>

#include "animation/graphs/graph_node.h"
#include "animation/nodes/graph_evaluation_records.h"
#include "foundation/containers/dynamic_array.h"
#include "objects/core/object_ids.h"
#include "serialization/archives/blob_allocator.h"

class MessageLink;
class AnimationNode;
class ClipAsset;

// Node kinds of the evaluation nodes.
constexpr int32_t kAnimationNodeKindClip = 1;
constexpr int32_t kAnimationNodeKindController = 3;
constexpr int32_t kAnimationNodeKindControllerOwned = 7;
// The memory label of the nodes' evaluation memory.
constexpr MemoryTag kMemoryTagAnimationNodes = 25;

// What the state-machine runtime tells a clip node of the state it plays, copied into the weight
// records of its clip.
struct ClipStateInfo {
  uint32_t stateIds[3];
  float normalizedTime;
  float duration;
  float speed;
  float speedMultiplier;
  uint32_t tag;
  uint32_t flag;  // 0 or 1
};
static_assert(sizeof(ClipStateInfo) == 36);

// A clip with weight in this evaluation: its times (normalised when gathered, then clip seconds),
// the state it plays in, its object, its weight and its signed speed.
struct WeightedClip {
  ClipAsset* clip;
  float currentTime;
  float previousTime;
  ClipStateInfo state;
  GlobalObjectId clipId;
  float weight;
  float speed;
};
using AnimationClipList = DynamicArray<ClipAsset*>;
using WeightedClipList = DynamicArray<WeightedClip>;
using AnimationNodeList = DynamicArray<AnimationNode*>;

class AnimationNode : public GraphNode {
 public:
  // Places a node of class T in memory of the allocator; null (reported) when it refuses. The node
  // belongs to the allocator's owner (a component or a controller), which wires, weighs and frees it:
  // scripts holding its handle may not change its inputs or weights nor destroy it.
  template <typename T, typename... Arguments>
  static T* NewIn(BlobAllocator& parentAllocator, Arguments&&... arguments) {
    void* memory = parentAllocator.Allocate(sizeof(T), alignof(T) > 16 ? alignof(T) : 16);
    if (memory == nullptr) return nullptr;
    T* node = new (memory) T(static_cast<Arguments&&>(arguments)...);
    node->SetLockFlags(kGraphNodeLockAll);
    return node;
  }

  AnimationNode() : GraphNode(ConstructBase{nullptr, 0}) {}
  ~AnimationNode() override = default;

  virtual void Bind(const GraphEvalConstants* constants);
  virtual void Evaluate(const GraphEvalConstants* constants, const GraphEvalInput* input, GraphEvalOutput* output);
  virtual void GatherClips(AnimationClipList* list);
  virtual void PreEvaluate(const GraphEvalConstants* constants, AnimationValueSet* values);
  virtual void GatherClipWeights(float weight, WeightedClipList* list);
  virtual void GatherControllers(AnimationNodeList* list);
  virtual void NotifyInputs();
  virtual void Refresh();
  virtual void AddAssetUser(MessageLink* user);
  virtual bool HasChangedInputs() const;
  virtual uint8_t SuppliesMotion() const;
  virtual uint8_t SetUpListeners(void* owner);
  virtual ClipAsset* GetClip() const { return nullptr; }
  AnimationNode* AsAnimationNode() override { return this; }
  virtual void SetMessageMask(uint32_t) {}
  virtual void ReleaseTree(BlobAllocator& parentAllocator);
  // Runs the destructor and frees the node into the allocator; the node's handles end.
  virtual void DestroyWith(BlobAllocator& parentAllocator);
  // Clears bound and tells the script object; subclasses free their evaluation memory first.
  virtual void Cleanup();

  // The node class's managed class (null until the engine assembly is loaded).
  static ManagedClass* GetManagedClass();
  // The type descriptor: the script object's class, else the node class's managed class.
  ManagedClass* GetType() const override;
  // A script wrapper may be of the node class's own managed class or of AnimationNode's; other
  // classes as GraphNode decides.
  bool AcceptsScriptClass(ManagedClass* scriptClass) const override;

  // Input i, looking through pass-through nodes (their input 0, repeatedly); null for an empty
  // input or one that is not an animation node.
  AnimationNode* GetInputNode(size_t index) const;

  // What a node class with a managed class of its own answers: the script object's class, else own;
  // and acceptance of own, of AnimationNode's class or as GraphNode decides.
  ManagedClass* ScriptTypeOr(ManagedClass* own) const;
  bool AcceptsOwnClass(ManagedClass* own, ManagedClass* scriptClass) const;

  static bool ConnectNodes(GraphNode* source, GraphNode* target, int32_t sourcePort, int32_t targetPort);
  static void DisconnectNodeInput(GraphNode* node, uint32_t index);
  // GraphNode::SetInput, then marks the node's inputs changed whatever the result.
  static bool AddInput(GraphNode* node, GraphNode* source, int32_t index);
  static void BindTree(AnimationNode* node, const GraphEvalConstants* constants);
  static void CleanupTree(AnimationNode* node);

  RegionBlobAllocator allocator{kMemoryTagAnimationNodes};
  uint8_t bound = 0;
  uint8_t needsPreEvaluate = 0;
  uint8_t needsBind = 0;

 private:
  template <typename Visit>
  void ForEachInput(Visit&& visit) const;
};

template <typename Visit>
void AnimationNode::ForEachInput(Visit&& visit) const {
  for (size_t i = 0; i < GetInputCount(); ++i) {
    if (AnimationNode* input = GetInputNode(i)) visit(input, i);
  }
}
