// The driver of evaluation graphs. Every EvaluationGraph belongs to an output object and has one or
// more outputs, each a root GraphNode feeding that object. The scheduler advances the time of every
// registered graph once per frame (or per fixed step) and at seven points of the frame (stages 0 to
// 6) walks the nodes of every output registered for that stage: each reachable node prepares the
// frame, a hash of the active part of the graph is formed, and the output object hears when that hash
// changed. Outputs whose nodes all allow it are walked on job threads, the others on the main thread
// at the same time. Structural changes never happen under a running stage: registrations and
// unregistrations made while a stage runs, and every graph and node destruction, go through lock-free
// queues that the next stage start drains. Main thread, except where said.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>

#include "animation/graphs/graph_node.h"
#include "foundation/containers/dynamic_array.h"
#include "foundation/threads/lock_free_stack.h"
#include "objects/interfaces/script_runtime_interface.h"

constexpr int32_t kGraphStageCount = 7;
constexpr uint64_t kTopologyHashMultiplier = 0x106689D45497FDB5ull;
// A node is prepared when its effective weight is above this.
constexpr float kPrepareWeightThreshold = 0.0f;
// Update modes.
constexpr int32_t kGraphUpdateScaled = 0;
constexpr int32_t kGraphUpdateScaledToo = 1;
constexpr int32_t kGraphUpdateUnscaled = 2;
constexpr int32_t kGraphUpdateManual = 3;
constexpr int32_t kGraphDefaultStage = 2;
// changedFlags bit 0: an output's active topology changed since the last time step.
constexpr int32_t kGraphTopologyChanged = 1;

// The frame slots the scheduler fills.
constexpr int32_t kSlotAdvanceFrameGraphs = 30;
constexpr int32_t kSlotAdvanceFixedGraphs = 33;
constexpr int32_t kGraphStageSlots[kGraphStageCount] = {36, 41, 51, 54, 56, 64, 78};

struct GraphTime {
  double seconds = 0.0;
  int64_t tickCount = 0;
  int32_t tickRate = 0;

  // A zero tick rate keeps the time continuous: the seconds add up and the ticks stay 0.
  GraphTime Add(const GraphTime& delta) const;
};

struct GraphFrameData {
  int32_t frameCount = 0;
  GraphTime time;
  GraphTime previousTime;
  float timeScale = 1.0f;
  uint8_t threadSafe = 1;
  std::atomic<int32_t> changedFlags{0};  // several walks of one stage may set bit 0 at once
  ManagedObject* userObject = nullptr;
};

// The callbacks a node's script class may implement, by slot: prepare (the frame record), process
// (the frame record and the graph's user object), a propagated value (a float), a new play state
// (an integer) and the node's destruction.
constexpr int32_t kScriptNodeCallbackCount = 5;
enum ScriptNodeCallback : int32_t {
  kScriptNodePrepare = 0,
  kScriptNodeProcess,
  kScriptNodePropagate,
  kScriptNodePlayState,
  kScriptNodeDestroy
};
extern const char* const kScriptNodeCallbackNames[kScriptNodeCallbackCount];
struct ScriptNodeCallbacks {
  ManagedMethodRef methods[kScriptNodeCallbackCount];
};
// What the prepare and process callbacks receive, built on the stack from a graph's frame data.
struct ScriptFrameRecord {
  int32_t frameCount;
  int32_t unused0;
  double timeSeconds;
  double previousTimeSeconds;
  float timeScale;
  int32_t unused1;
};
static_assert(sizeof(ScriptFrameRecord) == 32, "the script side reads the frame record as 32 bytes");

class EvaluationGraph;
class GraphOutputObject;

struct GraphOutputEntry {
  EvaluationGraph* graph;
  GraphOutputObject* output;
  int32_t port;
  GraphNode* root;
  uint64_t lastHash;
};

// A post-stage callback: called once per stage run with every output that asked for it.
using GraphPostStageFunction = void (*)(DynamicArray<GraphOutputEntry>* outputs);
struct GraphPostStageRequest {
  GraphPostStageFunction function;
  int32_t stage;
};

// What the scheduler asks of the objects graphs feed.
class GraphOutputObject {
 public:
  virtual ~GraphOutputObject() = default;
  virtual void GetPostStageCallbacks(DynamicArray<GraphPostStageRequest>& requests) { (void)requests; }
  // On the thread that walked the output (a job thread for thread-safe graphs).
  virtual void OnTopologyChanged(GraphFrameData* frame, GraphNode* root, int32_t port) = 0;
};

struct GraphPostStageEntry {
  GraphPostStageFunction function;
  DynamicArray<GraphOutputEntry> outputs;
};

class alignas(16) EvaluationGraph {
 public:
  // A new graph under the nodes' memory tag; null (reported) when memory runs out. Freed by the
  // scheduler once Destroy was called (or DestroyNow while it was never registered).
  static EvaluationGraph* Create();
  EvaluationGraph();
  EvaluationGraph(const EvaluationGraph&) = delete;
  EvaluationGraph& operator=(const EvaluationGraph&) = delete;
  ~EvaluationGraph();

  void SetOutput(GraphNode* root, GraphOutputObject* output, int32_t port, ManagedObject* userObject);
  void Register();
  void Destroy();
  void SetStage(int32_t stage);
  void SetUpdateMode(int32_t mode);
  void AdvanceTime(float delta);
  void SetTime(double seconds);
  double GetTime() const { return frameData.time.seconds; }

  int32_t GetStage() const { return stage; }
  int32_t GetUpdateMode() const { return updateMode; }
  bool IsRegistered() const { return registered != 0; }
  bool IsDestroyed() const { return destroyed != 0; }
  size_t GetOutputCount() const { return outputs.size; }

  int32_t updateMode = kGraphUpdateScaled;
  DynamicArray<GraphOutputObject*> outputs;
  DynamicArray<GraphNode*> rootNodes;
  DynamicArray<uint64_t> topologyHashes;
  DynamicArray<int32_t> outputPorts;
  GraphFrameData frameData;
  int32_t stage = kGraphDefaultStage;
  uint8_t registered = 0;
  uint8_t destroyed = 0;
  int32_t userObjectHandle = 0;
};

// The visitor of a walk: on the stack, allocating nothing.
struct GraphTraversal {
  using Callback = void (*)(void* context, GraphNode* node, GraphNode* parent, int32_t a, int32_t b, int32_t c);
  Callback callback = nullptr;
  uint8_t threadSafe = 1;
  uint64_t hash = 0;
  uint8_t visitPlaying = 1;

  void Visit(void* context, GraphNode* node, GraphNode* parent, int32_t a, int32_t b, int32_t c, float weight);
};
// Prepares every reachable node and answers the hash of the walked topology.
uint64_t ComputeTopologyHash(EvaluationGraph* graph, GraphNode* root, uint8_t* threadSafe = nullptr);

class GraphStageScheduler {
 public:
  // The scheduler, made and set up on first use (its frame hooks installed).
  static GraphStageScheduler& Get();
  // Null before the first Get and after DestroyInstance.
  static GraphStageScheduler* GetIfExists();
  static void DestroyInstance();

  void RunStage(int32_t stage);
  void AdvanceFrameGraphs();
  void AdvanceFixedGraphs();

  void RegisterGraph(EvaluationGraph* graph);
  void RegisterGraphDeferred(EvaluationGraph* graph);
  // Deferred to the next stage start while a stage runs.
  void UnregisterGraph(EvaluationGraph* graph);
  void DeferGraphDestruction(EvaluationGraph* graph);
  void RemoveOutputObject(GraphOutputObject* object);
  // Destroys the node and every input subtree reachable from it; the memory goes at the next stage
  // start. Every handle of a destroyed node turns invalid at once.
  static void DestroyNode(GraphNode* node);
  // A script's destruction through a handle: refused (false) for a stale handle and for nodes that
  // scripts may not destroy.
  static bool DestroyNodeThroughHandle(const GraphNodeHandle& handle);
  // The shared free stack of handle records; a new record when it is empty. Null when memory runs out.
  static GraphNodeHandleRecord* AcquireHandleRecord();
  // Whether the address is a handle record this scheduler made (and has not freed at its tear-down):
  // what an address from a script must be before it is read. Any thread.
  static bool IsHandleRecord(const void* address);
  // Drains the pending graph and node destructions and empties the script class cache.
  void ResetScriptCallbacks();
  // The callback index of a script class (shared by the classes whose first usable class is the
  // same): 1 and up, -1 when the class implements none of the callbacks. Main thread.
  int16_t LookupScriptClass(ManagedClass* scriptClass);
  // Entry index (1 and up) of the table; null outside it.
  const ScriptNodeCallbacks* GetScriptClassEntry(int16_t index) const;

  bool IsRunning() const { return running != 0; }
  const DynamicArray<GraphOutputEntry>& GetJobList(int32_t stage) const { return jobLists[stage]; }
  const DynamicArray<GraphOutputEntry>& GetMainList(int32_t stage) const { return mainLists[stage]; }
  const DynamicArray<GraphPostStageEntry>& GetPostCallbacks(int32_t stage) const { return postCallbacks[stage]; }
  const DynamicArray<EvaluationGraph*>& GetFrameGraphs() const { return frameGraphs; }
  const DynamicArray<EvaluationGraph*>& GetFixedGraphs() const { return fixedGraphs; }

 private:
  GraphStageScheduler();
  ~GraphStageScheduler();
  bool Setup();
  void DrainRegistrations();
  void DrainUnregistrations();
  void DrainGraphDestructions();
  static void DrainNodeDestructions();
  void UnregisterGraphNow(EvaluationGraph* graph);
  void WalkEntry(GraphOutputEntry& entry);
  static void WalkJobEntry(void* scheduler, uint32_t index);
  static void AdvanceGraphJob(void* context, uint32_t index);
  // One parallel job per graph, each advancing its graph by the delta of its update mode.
  void AdvanceGraphs(DynamicArray<EvaluationGraph*>& graphs, float scaled, float unscaled);

  DynamicArray<GraphOutputEntry> jobLists[kGraphStageCount];
  DynamicArray<GraphOutputEntry> mainLists[kGraphStageCount];
  DynamicArray<GraphPostStageEntry> postCallbacks[kGraphStageCount];
  DynamicArray<EvaluationGraph*> frameGraphs;
  DynamicArray<EvaluationGraph*> fixedGraphs;
  std::map<ManagedClass*, int16_t> scriptClassIndices;
  DynamicArray<ScriptNodeCallbacks> scriptClassEntries;
  uint8_t running = 0;
  // What a time-advance job reads.
  float advanceDeltas[4] = {};
  DynamicArray<EvaluationGraph*>* advancing = nullptr;
};
