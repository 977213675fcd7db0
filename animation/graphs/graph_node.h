// Evaluation-graph nodes: GraphNode, the base of every node, with its weighted inputs (the nodes that
// feed it) and outputs (the nodes it feeds) in a pooled port record, a play state and an optional
// script object; the pool of port records in five size classes; and GraphNodeHandle, a versioned weak
// handle that stays safe to test after its node is gone. Node structure changes on the main thread
// between stage runs; job threads only read it. Nodes are destroyed through the stage scheduler,
// which frees them at the next stage start.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/threads/lock_free_stack.h"
#include "objects/interfaces/script_runtime_interface.h"

class ManagedMethodCall;
#include "platform/script_runtime/script_runtime_entries.h"

constexpr MemoryTag kMemoryTagGraphNodes = 83;
constexpr MemoryTag kMemoryTagGraphLists = 68;

// The weight of a new input, the root weight of a walk and the pool's growth factor.
constexpr float kDefaultInputWeight = 1.0f;
// GetInputWeight of an index out of range: below every weight an input can hold.
constexpr float kOutOfRangeInputWeight = -1.0f;

class GraphNode;
class AnimationNode;
struct GraphFrameData;

// An input or output slot holding this value is connected to a graph output; it is never followed.
inline GraphNode* const kGraphOutputMarker = reinterpret_cast<GraphNode*>(uintptr_t{2});
inline bool IsGraphNodePointer(const GraphNode* node) { return node != nullptr && node != kGraphOutputMarker; }

// GraphNode flags.
constexpr uint32_t kGraphNodeDestroying = 1u << 0;
constexpr uint32_t kGraphNodeOwnedInput = 1u << 1;
// Lock flags: what scripts may not change of a node whose owner (a component or a controller) keeps
// its structure and memory itself.
constexpr uint32_t kGraphNodeLockInputs = 1u << 0;        // inputs are not connected or disconnected
constexpr uint32_t kGraphNodeLockInputWeights = 1u << 1;  // input weights are not set
constexpr uint32_t kGraphNodeLockDestroy = 1u << 2;       // the node is not destroyed through its handle
constexpr uint32_t kGraphNodeLockAll = kGraphNodeLockInputs | kGraphNodeLockInputWeights | kGraphNodeLockDestroy;

// The method a script node class may define to receive its node's handle: (int version, IntPtr
// record). Classes of the script-side handle kind (value types) get it written into their first two
// fields instead.
constexpr const char* kGraphNodeHandleSetterName = "SetNodeHandle";

// Construction tags.
constexpr int32_t kGraphNodeTagNative = 0;
constexpr int32_t kGraphNodeTagScript = 3;

// An input {weight, source}; outputs have the same shape with the weight unused (0).
struct GraphInput {
  float weight;
  GraphNode* source;
};

constexpr int32_t kGraphPortSizeClassCount = 5;

// The pooled port record: both arrays were created with capacity 4 << sizeClass.
struct alignas(16) GraphPorts {
  void* link;  // the pool stack's link while the record sits in a pool
  DynamicArray<GraphInput> inputs;
  DynamicArray<GraphInput> outputs;
  int32_t sizeClass;
};

// The one pool of port records (the scheduler's set-up creates it). Records may be taken and returned
// on any thread.
class GraphPortPool {
 public:
  // The global pool; null before the scheduler's set-up and after its tear-down.
  static GraphPortPool* Get();
  static GraphPortPool* CreateGlobal();
  static void DestroyGlobal();

  // A record of the class with both arrays empty; null (reported) when memory runs out.
  GraphPorts* Acquire(int32_t sizeClass);
  // A record of the next class holding the same inputs and outputs (the same record with both arrays
  // doubled beyond the last class); the old record when a new one cannot be had.
  GraphPorts* Grow(GraphPorts* record);
  void Release(GraphPorts* record);
  // Once per frame: after the pool ran dry, refills each used class whose stack is empty.
  void Replenish();
  void FreeAll();

  int32_t GetCreated(int32_t sizeClass) const { return created_[sizeClass].load(); }
  int32_t GetInUse(int32_t sizeClass) const { return inUse_[sizeClass].load(); }
  bool RanDry() const { return ranDry_.load() != 0; }

 private:
  GraphPorts* Create(int32_t sizeClass);

  float growthFactor_ = kDefaultInputWeight;
  std::atomic<int32_t> ranDry_{0};
  std::atomic<int32_t> created_[kGraphPortSizeClassCount] = {};
  std::atomic<int32_t> inUse_[kGraphPortSizeClassCount] = {};
  LockFreeStack freeRecords_[kGraphPortSizeClassCount];
};

// A node's handle record: its address lives for the whole program once a node took it, and its
// version only grows.
struct alignas(16) GraphNodeHandleRecord {
  void* link;  // the free stack's link
  std::atomic<int32_t> version;
  GraphNode* owner;
};
constexpr int32_t kGraphHandleVersionAllocated = 10;
constexpr int32_t kGraphHandleVersionPreallocated = 11;

struct GraphNodeHandle {
  GraphNodeHandleRecord* record = nullptr;
  int32_t version = 0;

  bool IsValid() const { return record != nullptr && record->version.load(std::memory_order_acquire) == version; }
  // The node while the handle is valid, else null.
  GraphNode* Resolve() const { return IsValid() ? record->owner : nullptr; }
};

// Gives the handle to the script object (its first two fields for the script-side handle kind, else
// its handle setter), then runs its parameterless constructor. Null for a null object.
ManagedObject* AttachHandleToScriptObject(ManagedObject* scriptObject, const GraphNodeHandle& handle);

class GraphNode {
 public:
  // Makes a node of class T under the nodes' memory tag; null (reported) when memory runs out. Nodes
  // are destroyed only through GraphStageScheduler::DestroyNode.
  template <typename T, typename... Arguments>
  static T* New(Arguments&&... arguments) {
    void* memory = ENGINE_ALLOCATE_ALIGNED(sizeof(T), alignof(T) > 16 ? alignof(T) : 16, kMemoryTagGraphNodes);
    if (memory == nullptr) return nullptr;
    return new (memory) T(static_cast<Arguments&&>(arguments)...);
  }

  // Native nodes: ConstructBase (usually without class, tag 0). Script nodes: for a script object,
  // or plain.
  struct ConstructBase {
    ManagedClass* scriptClass;
    int32_t constructionTag;
  };
  struct ConstructForScriptObject {
    ManagedObject* scriptObject;
    int32_t constructionTag;
  };
  struct ConstructPlain {
    int32_t constructionTag;
  };
  explicit GraphNode(ConstructBase how) { InitializeBase(how.scriptClass, nullptr, how.constructionTag); }
  explicit GraphNode(ConstructForScriptObject how) { InitializeBase(nullptr, how.scriptObject, how.constructionTag); }
  explicit GraphNode(ConstructPlain how) { InitializeBase(nullptr, nullptr, how.constructionTag); }
  GraphNode(const GraphNode&) = delete;
  GraphNode& operator=(const GraphNode&) = delete;
  virtual ~GraphNode() { DestroyBase(); }

  // Whether the node may be prepared on a job thread: nodes with a script object are not (job
  // threads are not attached to the managed runtime).
  virtual bool IsThreadSafe() const;
  virtual void PrepareFrame(GraphFrameData* frame, GraphNode* parent);
  // The node's speed: stored, told to the node's script (which may keep it from the inputs) and
  // handed to every input in turn.
  virtual void PropagateDouble(double value);
  double GetNodeSpeed() const { return speedValue; }
  // Stores the state, then (unless the node's script lacks the play-state callback) tells the inputs.
  virtual void SetPlayState(int32_t state);
  virtual int32_t GetPlayState() const { return playState; }
  // The node's own time in seconds: stored by a plain node; a node that keeps a time of its own
  // (a clip node) answers and takes that.
  virtual void SetNodeTime(double seconds) { timeValue = seconds; }
  virtual double GetNodeTime() const { return timeValue; }
  virtual void BroadcastToInputs(int32_t a, int32_t b, int32_t c);
  virtual void ProcessFrame(int32_t port, GraphFrameData* frame, void* output, int32_t d);
  // The script class that identifies the node's type: its script object's class, null without one.
  virtual ManagedClass* GetType() const;
  virtual bool AcceptsScriptClass(ManagedClass* scriptClass) const;
  virtual void OnDestroy();
  virtual bool ConnectInput(GraphNode* source, int32_t index);
  virtual bool ConnectOutput(GraphNode* target, int32_t index);
  // The node as an animation node, null for every other kind: what evaluations ask of each input
  // on every walk, cheaper than a cast through the class hierarchy.
  virtual AnimationNode* AsAnimationNode() { return nullptr; }

  GraphNodeHandle GetHandle();
  // A new script object of the class holding the node's handle, its constructor run after the
  // handle was given; null (no handle taken) when the node does not accept the class.
  ManagedObject* CreateScriptWrapper(ManagedClass* scriptClass);
  // The class of the script object, or the engine assembly's default node class without one.
  ManagedClass* GetScriptClass() const;
  // The managed type object of GetType()'s class; null without one.
  // entry point for tests' checks: a script node's managed type object; game has no reader.
  ManagedObject* GetTypeObject() const;
  static bool Connect(GraphNode* source, GraphNode* destination, int32_t outputPort, int32_t inputPort);
  static void DisconnectInput(GraphNode* node, uint32_t index);
  // Index -1 appends an input of weight 1; a valid index replaces the input's node unless the input
  // holds kGraphOutputMarker. False for an index beyond the inputs. Outputs are not touched.
  static bool SetInput(GraphNode* node, GraphNode* source, int32_t index);
  // Inline: a controller step reads and writes dozens of weights per node.
  void SetInputWeight(uint32_t index, float weight) {
    if (index >= GetInputCount() || weight < 0.0f) return;  // a NaN weight is stored
    ports->inputs[index].weight = weight;
  }
  float GetInputWeight(uint32_t index) const {
    return index < GetInputCount() ? ports->inputs[index].weight : kOutOfRangeInputWeight;
  }
  int32_t FindInput(const GraphNode* source) const;
  bool HasType(ManagedClass* scriptClass) const { return GetType() == scriptClass; }
  void SetDuration(double value) { duration = value; }
  double GetDuration() const { return duration; }

  size_t GetInputCount() const { return ports != nullptr ? ports->inputs.size : 0; }
  size_t GetOutputCount() const { return ports != nullptr ? ports->outputs.size : 0; }
  const GraphInput& GetInput(size_t index) const { return ports->inputs[index]; }
  const GraphInput& GetOutput(size_t index) const { return ports->outputs[index]; }
  const GraphPorts* GetPorts() const { return ports; }
  uint32_t GetFlags() const { return flags; }
  void SetOwnedInput(bool owned) { flags = owned ? (flags | kGraphNodeOwnedInput) : (flags & ~kGraphNodeOwnedInput); }
  uint32_t GetLockFlags() const { return lockFlags; }
  void SetLockFlags(uint32_t locks) { lockFlags = locks; }
  // Whether every lock of the mask is clear.
  bool IsUnlocked(uint32_t mask) const { return (lockFlags & mask) == 0; }
  GraphNodeHandleRecord* GetHandleRecord() const { return handleRecord; }
  ManagedObject* GetScriptObject() const { return scriptObject; }
  // The script class implements none of the node callbacks.
  bool HasNoScriptCallbacks() const { return scriptClassIndex == -1; }
  int32_t GetConstructionTag() const { return constructionTag; }
  // The node's kind within its graph (0 after construction); the evaluation nodes give their own.
  int32_t GetNodeKind() const { return nodeKind; }
  void SetNodeKind(int32_t kind) { nodeKind = kind; }
  // Set when an input was added since the node was last connected or prepared.
  uint8_t GetInputChanged() const { return inputChanged; }
  void SetInputChanged(uint8_t changed) { inputChanged = changed; }
  int16_t GetScriptClassIndex() const { return scriptClassIndex; }

 protected:
  void InitializeBase(ManagedClass* scriptClass, ManagedObject* object, int32_t tag);
  // Stores the play state without telling the inputs or the script.
  void SetPlayStateWord(int32_t state) { playState = state; }
  void DestroyBase();
  // Every handle of the node ends (its record no longer resolves to it).
  void EndHandles();

 private:
  friend class GraphStageScheduler;

  // The script class's callback of a slot; empty without script callbacks.
  ManagedMethodRef ScriptCallback(int32_t slot) const;
  void InvokeScriptCallback(const ManagedMethodCall& call) const;

  ManagedObject* scriptObject = nullptr;
  GraphPorts* ports = nullptr;
  int32_t playState = 1;
  int32_t constructionTag = 0;
  GraphNodeHandleRecord* handleRecord = nullptr;
  int16_t scriptClassIndex = 0;
  int32_t scriptObjectHandle = 0;
  double timeValue = 0.0;
  double speedValue = 1.0;
  double duration = 0.0;
  uint32_t lockFlags = 0;
  uint32_t flags = 0;
  int32_t nodeKind = 0;
  uint8_t inputChanged = 0;
};
