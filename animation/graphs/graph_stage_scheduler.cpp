/*
 * Drives evaluation graphs through the stages of a frame and owns the lifetime of graphs, nodes
 * and handle records. Frame hooks advance graph times and call RunStage, which first works off the
 * queued registrations and destructions, then walks each graph output of that stage, on job
 * threads or the main thread, and finally runs the post-stage callbacks and the delayed script
 * calls. While a stage runs, its lists must not change, so requests made then go onto lock-free
 * stacks. Handle records stay allocated until tear-down, which lets a stale handle still be
 * compared with its record's version.
 */
#include "animation/graphs/graph_stage_scheduler.h"

#include <atomic>
#include <bit>
#include <mutex>
#include <new>

#include "animation/graphs/graph_script_calls.h"
#include "app/frame/frame_hooks.h"
#include "app/frame_clock.h"
#include "foundation/containers/int_hash_map.h"
#include "foundation/jobs/job_scheduling.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/interfaces/engine_event_lists.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/script_runtime_api.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

constexpr int32_t kPreallocatedHandleRecords = 128;

// A queue entry: the stack link, then the one pointer it carries.
struct QueueEntry {
  // The link must stay first: the stack is handed the entry's own address and threads its chain
  // through it.
  void* link;
  void* item;
};

// A handle record as allocated: its link in the list of every record ever made (freed at tear-down),
// then the record itself.
struct alignas(16) HandleRecordAllocation {
  // Separate from the record's own link because a record can be in the free list and in this list
  // at the same time.
  void* allLink;
  GraphNodeHandleRecord record;
};

LockFreeStack gPendingGraphDestructions;
LockFreeStack gPendingRegistrations;
LockFreeStack gPendingUnregistrations;
LockFreeStack gPendingNodeDestructions;
LockFreeStack gFreeHandleRecords;
LockFreeStack gAllHandleRecords;

GraphStageScheduler* gScheduler = nullptr;
alignas(16) unsigned char gSchedulerStorage[sizeof(GraphStageScheduler)];

// On false nothing was queued and the item is untouched, so the caller has to decide what becomes
// of it.
bool PushQueueEntry(LockFreeStack& stack, void* item) {
  auto* entry = static_cast<QueueEntry*>(ENGINE_ALLOCATE(sizeof(QueueEntry), kMemoryTagGraphNodes));
  if (entry == nullptr) return false;
  entry->item = item;
  stack.Push(entry);
  return true;
}

// The queue's items in the order they were pushed; frees the entries.
template <typename Item, typename Function>
void DrainQueue(LockFreeStack& stack, Function function) {
  // Takes the whole chain at once. Whatever the function pushes while this drain runs lands on the
  // emptied stack and waits for another drain.
  void* chain = stack.PopAll();
  // The stack gives the newest first: reverse the chain so that work runs in request order.
  void* reversed = nullptr;
  // Items pushed as A, B, C come off as C, B, A; moving each one to the front of the second chain
  // restores A, B, C.
  while (chain != nullptr) {
    void* next = LockFreeStack::GetNext(chain);
    LockFreeStack::SetNext(chain, reversed);
    reversed = chain;
    chain = next;
  }
  while (reversed != nullptr) {
    auto* entry = static_cast<QueueEntry*>(reversed);
    reversed = LockFreeStack::GetNext(reversed);
    Item* item = static_cast<Item*>(entry->item);
    // The entry is freed and the next link already read before the function runs, so the function
    // may free the item or queue more work.
    ENGINE_FREE(entry, kMemoryTagGraphNodes);
    function(item);
  }
}

// The addresses of every record made, so that an address a script hands in is read only when it is
// one. Records are 16-byte aligned: the low bits carry nothing, and a 64-bit address is folded to 32
// bits before the integer hash. Records may be made on any thread, hence the lock.
struct HandleRecordAddressHash {
  uint32_t operator()(uintptr_t address) const {
    // Bits 4 to 35 of the address come from the first shift and bits 36 to 63 from the second, so
    // two addresses that differ only in their high half still feed different values to the hash.
    return JenkinsHash32(static_cast<uint32_t>(address >> 4) ^ static_cast<uint32_t>(uint64_t{address} >> 36));
  }
};
using HandleRecordAddressSet = IntHashMap<uintptr_t, uint8_t, HandleRecordAddressHash>;
std::mutex gKnownHandleRecordsLock;
HandleRecordAddressSet* gKnownHandleRecords = nullptr;  // guarded by the lock; made with the first record
// Bumped (under the lock) when the set is dropped. A record stays one until then, so an address a
// thread has once found in the set may be answered again from that thread's own short list, without
// the lock, for as long as the word has not moved: the check of every script call on a handle stays
// a few compares.
std::atomic<uint32_t> gKnownHandleRecordsEpoch{1};
// The epoch starts at 0 while the global one starts at 1, so a thread's first look-up finds a
// mismatch and sets up its list. The next counter makes the list a ring: the ninth address found
// overwrites the first.
struct FoundHandleRecords {
  static constexpr uint32_t kCount = 8;
  uint32_t epoch = 0;
  uint32_t next = 0;
  const void* addresses[kCount] = {};
};
thread_local FoundHandleRecords tFoundHandleRecords;

// False when the set cannot be made or the address was not newly inserted; NewHandleRecord then
// gives up the allocation.
bool RememberHandleRecord(const GraphNodeHandleRecord* record) {
  std::lock_guard<std::mutex> guard(gKnownHandleRecordsLock);
  if (gKnownHandleRecords == nullptr) {
    void* memory = ENGINE_ALLOCATE(sizeof(HandleRecordAddressSet), kMemoryTagGraphNodes);
    if (memory == nullptr) return false;
    gKnownHandleRecords = new (memory) HandleRecordAddressSet(0, kMemoryTagGraphNodes);
    gKnownHandleRecords->SetEmptyKey({0, 0});
  }
  return gKnownHandleRecords->Insert(reinterpret_cast<uintptr_t>(record), 1).second;
}

void ForgetAllHandleRecords() {
  std::lock_guard<std::mutex> guard(gKnownHandleRecordsLock);
  if (gKnownHandleRecords == nullptr) return;
  // The epoch moves along with the set's removal, so that the short lists other threads filled
  // from it stop counting at their next look-up instead of vouching for freed records.
  gKnownHandleRecordsEpoch.fetch_add(1, std::memory_order_release);
  gKnownHandleRecords->~HandleRecordAddressSet();
  ENGINE_FREE(gKnownHandleRecords, kMemoryTagGraphNodes);
  gKnownHandleRecords = nullptr;
}

GraphNodeHandleRecord* NewHandleRecord(int32_t version) {
  auto* allocation =
      static_cast<HandleRecordAllocation*>(ENGINE_ALLOCATE(sizeof(HandleRecordAllocation), kMemoryTagGraphNodes));
  if (allocation == nullptr) return nullptr;
  // The address is entered before the record is handed out, since a record that IsHandleRecord
  // does not know would fail the handle checks.
  if (!RememberHandleRecord(&allocation->record)) {
    ENGINE_FREE(allocation, kMemoryTagGraphNodes);
    return nullptr;
  }
  new (&allocation->record) GraphNodeHandleRecord();
  allocation->record.link = nullptr;
  allocation->record.version.store(version);
  allocation->record.owner = nullptr;
  gAllHandleRecords.Push(allocation);
  return &allocation->record;
}

// The addresses are forgotten first, so that none is still accepted once its memory is gone. The
// free list is merely emptied: its records lie inside the allocations of the other list, which
// frees each of them once.
void FreeAllHandleRecords() {
  ForgetAllHandleRecords();
  gFreeHandleRecords.PopAll();
  void* chain = gAllHandleRecords.PopAll();
  while (chain != nullptr) {
    void* next = LockFreeStack::GetNext(chain);
    ENGINE_FREE(chain, kMemoryTagGraphNodes);
    chain = next;
  }
}

void FreeGraph(EvaluationGraph* graph) {
  graph->~EvaluationGraph();
  ENGINE_FREE(graph, kMemoryTagGraphNodes);
}

// Removes the first match and does not keep the order: taking B out of A, B, C, D leaves A, D, C.
template <typename T>
bool RemoveSwapLast(DynamicArray<T>& array, const T& value) {
  for (size_t i = 0; i < array.size; ++i) {
    if (array[i] == value) {
      array[i] = array[array.size - 1];
      --array.size;
      return true;
    }
  }
  return false;
}

void RemoveEntriesOfGraph(DynamicArray<GraphOutputEntry>& entries, const EvaluationGraph* graph) {
  size_t i = 0;
  while (i < entries.size) {
    if (entries[i].graph == graph) {
      entries[i] = entries[entries.size - 1];  // the moved entry is examined in its place
      --entries.size;
    } else {
      ++i;
    }
  }
}

// The context is the frame data that ComputeTopologyHash passes to the walk; the parent is null
// for the root.
void PrepareVisitedNode(void* context, GraphNode* node, GraphNode* parent, int32_t, int32_t, int32_t) {
  node->PrepareFrame(static_cast<GraphFrameData*>(context), parent);
}

// The frame hooks.
void AdvanceFrameGraphsHook() { GraphStageScheduler::Get().AdvanceFrameGraphs(); }
void AdvanceFixedGraphsHook() {
  if (IsWorldRunningThisFrame()) GraphStageScheduler::Get().AdvanceFixedGraphs();
}
// One instance for each stage, since a frame hook takes no arguments. A skipped stage also skips
// its draining, so queued work waits for the next stage that does run.
template <int32_t kStage, bool kWorldOnly>
void RunStageHook() {
  if (kWorldOnly && !IsWorldRunningThisFrame()) return;
  GraphStageScheduler::Get().RunStage(kStage);
}
// The last stage needs rendering to be enabled and a device that is ready, otherwise it is left
// out for this frame.
void RunRenderStageHook() {
  if (!IsRenderingEnabled()) return;
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr || !device->IsDeviceReady()) return;
  GraphStageScheduler::Get().RunStage(6);
}
// Indexed by stage and paired with kGraphStageSlots at the same index, both when the hooks are set
// and when they are taken back.
constexpr FrameHook kStageHooks[kGraphStageCount] = {
    &RunStageHook<0, true>, &RunStageHook<1, true>, &RunStageHook<2, false>, &RunStageHook<3, true>,
    &RunStageHook<4, true>, &RunStageHook<5, false>, &RunRenderStageHook};

// Tests the pointer rather than calling Get, so that the event does not create a scheduler just to
// reset it.
int32_t ResetScriptCallbacksCallback() {
  if (gScheduler != nullptr) gScheduler->ResetScriptCallbacks();
  return 0;
}

}  // namespace

// ---- Time and graphs -----------------------------------------------------------------------------

GraphTime GraphTime::Add(const GraphTime& delta) const {
  GraphTime sum;
  sum.seconds = seconds + delta.seconds;
  // Ticks survive only when both sides have a rate. AdvanceTime passes a delta without one, so 1.0
  // s at rate 60 advanced by 0.5 gives 1.5 s with tick count and rate both 0.
  if (tickRate == 0 || delta.tickRate == 0) {
    sum.tickCount = 0;
    sum.tickRate = 0;
  } else {
    sum.tickRate = tickRate;
    sum.tickCount = tickCount + delta.tickCount;
  }
  return sum;
}

EvaluationGraph* EvaluationGraph::Create() {
  void* memory = ENGINE_ALLOCATE(sizeof(EvaluationGraph), kMemoryTagGraphNodes);
  if (memory == nullptr) return nullptr;
  return new (memory) EvaluationGraph();
}

EvaluationGraph::EvaluationGraph() {
  outputs.tag = kMemoryTagGraphLists;
  rootNodes.tag = kMemoryTagGraphLists;
  topologyHashes.tag = kMemoryTagGraphLists;
  outputPorts.tag = kMemoryTagGraphLists;
}

EvaluationGraph::~EvaluationGraph() {
  outputs.FreeStorage();
  rootNodes.FreeStorage();
  topologyHashes.FreeStorage();
  outputPorts.FreeStorage();
}

// Appends one output to four parallel arrays, where the same index means the same output;
// RegisterGraph reads them side by side.
void EvaluationGraph::SetOutput(GraphNode* root, GraphOutputObject* output, int32_t port, ManagedObject* userObject) {
  if (root == nullptr || output == nullptr) {
    ENGINE_ERROR("A graph output needs a root node and an output object");
    return;
  }
  // Reserved first, so that a failure leaves the graph as it was.
  const size_t count = outputs.size + 1;
  if (!outputs.ReserveElements(count) || !outputPorts.ReserveElements(count) || !rootNodes.ReserveElements(count) ||
      !topologyHashes.ReserveElements(count)) {
    ENGINE_ERROR("No memory for another graph output");
    return;
  }
  GraphNode::Connect(root, kGraphOutputMarker, -1, -1);
  outputs.PushBack(output);
  // A negative port selects the root's last output port: with three ports it becomes 2. The count
  // is read after Connect, so it is the one the connection left.
  outputPorts.PushBack(port < 0 ? static_cast<int32_t>(root->GetOutputCount()) - 1 : port);
  rootNodes.PushBack(root);
  frameData.frameCount = 0;
  // A graph holds one user object. The previous handle is released even when the new object is
  // null, so the latest call decides.
  if (userObjectHandle != 0) ReleaseScriptObjectHandle(static_cast<uint32_t>(userObjectHandle));
  const uint32_t handle = userObject != nullptr ? CreateScriptObjectHandle(userObject) : kNoScriptObjectHandle;
  userObjectHandle = handle != kNoScriptObjectHandle ? static_cast<int32_t>(handle) : 0;
  uint8_t threadSafe = 1;
  // This also prepares the nodes, not just hashes them. The hash becomes the entry's starting
  // value on registration, so the output hears of a topology change only once the graph differs
  // from its state here.
  const uint64_t hash = ComputeTopologyHash(this, root, &threadSafe);
  frameData.threadSafe = threadSafe;
  topologyHashes.PushBack(hash);
}

void EvaluationGraph::Register() {
  if (registered != 0) return;
  // The object is looked up before the graph enters the lists, so that the first walk already
  // finds it in the frame data.
  frameData.userObject =
      userObjectHandle != 0 ? GetScriptObjectFromHandle(static_cast<uint32_t>(userObjectHandle)) : nullptr;
  // A manual graph enters no list but still counts as registered, which fixes its stage from here
  // on.
  if (updateMode != kGraphUpdateManual) GraphStageScheduler::Get().RegisterGraphDeferred(this);
  registered = 1;
}

// Gives up the user object at once but leaves the memory in place, because a running stage may
// still be walking the graph. The destroyed mark is what lets DrainGraphDestructions free it.
void EvaluationGraph::Destroy() {
  destroyed = 1;
  if (userObjectHandle != 0) {
    ReleaseScriptObjectHandle(static_cast<uint32_t>(userObjectHandle));
    userObjectHandle = 0;
  }
  frameData.userObject = nullptr;
  // Even a graph that was never registered is freed through the queue, at the next stage start.
  GraphStageScheduler::Get().DeferGraphDestruction(this);
  registered = 0;
}

void EvaluationGraph::SetStage(int32_t value) {
  // RegisterGraph and UnregisterGraphNow both pick their lists by the stage, so changing it in
  // between would leave entries behind in the old list.
  if (registered != 0) return;
  if (value < 0 || value >= kGraphStageCount) {
    ENGINE_ERROR("Graph stage %d does not exist", static_cast<int>(value));
    return;
  }
  stage = value;
}

void EvaluationGraph::SetUpdateMode(int32_t mode) {
  if (mode == kGraphUpdateManual) {
    if (GraphStageScheduler* scheduler = GraphStageScheduler::GetIfExists()) scheduler->UnregisterGraph(this);
  }
  // Switching between scaled and unscaled time needs no more than this store, as AdvanceGraphJob
  // reads the mode anew on each advance.
  updateMode = mode;
}

void EvaluationGraph::AdvanceTime(float delta) {
  // Flags raised by WalkEntry thus last through the stages that follow, until the graph is
  // advanced again.
  frameData.changedFlags.store(0, std::memory_order_relaxed);
  const FrameClock* clock = GetFrameClock();
  frameData.timeScale = clock != nullptr ? clock->timeScale : 1.0f;
  frameData.frameCount += 1;
  frameData.previousTime = frameData.time;
  frameData.time = frameData.time.Add(GraphTime{delta, 0, 0});
}

void EvaluationGraph::SetTime(double seconds) {
  frameData.time.seconds = seconds;
  // Ticks follow the seconds at the present rate, with the fraction cut off: 1.99 s at rate 30
  // gives 59. With rate 0 the count is 0.
  frameData.time.tickCount = static_cast<int64_t>(static_cast<double>(frameData.time.tickRate) * seconds);
}

// ---- The walk ------------------------------------------------------------------------------------

void GraphTraversal::Visit(void* context, GraphNode* node, GraphNode* parent, int32_t a, int32_t b, int32_t c,
                           float weight) {
  if (node == nullptr) return;
  // No parent means the root of a new walk, so the results start afresh here; the recursion passes
  // the current node as parent and keeps adding to them.
  if (parent == nullptr) {
    hash = 0;
    threadSafe = 1;
  }
  // One node that is not thread safe settles it for the whole walk.
  if (threadSafe != 0 && !node->IsThreadSafe()) threadSafe = 0;
  // A weight at or below the threshold skips the preparation alone; the node's inputs are still
  // hashed and may still be visited.
  if (weight > kPrepareWeightThreshold && callback != nullptr) callback(context, node, parent, a, b, c);
  const size_t count = node->GetInputCount();
  for (size_t i = 0; i < count; ++i) {
    const GraphInput& input = node->GetInput(i);
    // The hash covers which source sits at which input. Input 0 is rotated by 1 and input 1 by 2,
    // so swapping two sources changes the result, while an empty input has product 0 and adds
    // nothing.
    const uint64_t product = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(input.source)) * kTopologyHashMultiplier;
    const unsigned k = static_cast<unsigned>(i + 1);
    // The rotation is a left shift by k and a right shift by 64 - k where a shift of 64 or more
    // gives 0: the 64th input adds its product unrotated and later inputs add nothing.
    if (k < 64) {
      hash ^= std::rotl(product, static_cast<int>(k));
    } else if (k == 64) {
      hash ^= product;
    }
    if (!IsGraphNodePointer(input.source)) continue;
    const bool playing = input.source->GetPlayState() == 1 && visitPlaying != 0;
    // Compares the float's bits as a signed integer: 0.5 is positive, while 0.0, -0.0 and every
    // value with the sign bit set are not. A playing source is followed even at weight 0.
    const bool positive = std::bit_cast<int32_t>(input.weight) > 0;
    if (playing || positive) {
      // Weights multiply along the path: an input of 0.5 below another of 0.5 is visited with
      // 0.25. Visited nodes are not remembered, so a node reached through two parents is visited
      // twice, and the graph must have no cycles.
      Visit(context, input.source, node, a, b, c, static_cast<float>(weight * input.weight));
    }
  }
}

// Hashing and preparing are one walk: calling this for the hash also runs PrepareFrame on the
// nodes with enough weight. Both results come from the same traversal and describe the nodes it
// reached.
uint64_t ComputeTopologyHash(EvaluationGraph* graph, GraphNode* root, uint8_t* threadSafe) {
  GraphTraversal traversal;
  traversal.callback = &PrepareVisitedNode;
  traversal.visitPlaying = 1;
  traversal.Visit(&graph->frameData, root, nullptr, 0, 0, 0, kDefaultInputWeight);
  if (threadSafe != nullptr) *threadSafe = traversal.threadSafe;
  return traversal.hash;
}

// ---- The scheduler -------------------------------------------------------------------------------

GraphStageScheduler& GraphStageScheduler::Get() {
  if (gScheduler == nullptr) {
    // Its holder is static storage, so that making it cannot fail; the set-up's allocations can, and
    // then nodes are refused their ports.
    gScheduler = new (gSchedulerStorage) GraphStageScheduler();
    if (!gScheduler->Setup()) ENGINE_ERROR("The graph stage scheduler's pools could not be made: graph nodes get no ports");
  }
  return *gScheduler;
}

// For callers that must not create the scheduler; null before the first Get and after
// DestroyInstance.
GraphStageScheduler* GraphStageScheduler::GetIfExists() { return gScheduler; }

GraphStageScheduler::GraphStageScheduler() {
  for (int32_t stage = 0; stage < kGraphStageCount; ++stage) {
    jobLists[stage].tag = kMemoryTagGraphLists;
    mainLists[stage].tag = kMemoryTagGraphLists;
    postCallbacks[stage].tag = kMemoryTagGraphLists;
  }
  frameGraphs.tag = kMemoryTagGraphLists;
  fixedGraphs.tag = kMemoryTagGraphLists;
}

bool GraphStageScheduler::Setup() {
  // The hooks and the event callback are set before anything that can fail, so the stages still
  // run when a pool could not be made.
  SetFrameHook(kSlotAdvanceFrameGraphs, &AdvanceFrameGraphsHook);
  SetFrameHook(kSlotAdvanceFixedGraphs, &AdvanceFixedGraphsHook);
  for (int32_t stage = 0; stage < kGraphStageCount; ++stage) SetFrameHook(kGraphStageSlots[stage], kStageHooks[stage]);
  GetEngineEventList(kEventListSubscriptionOnlyB).Add(&ResetScriptCallbacksCallback);
  if (GraphPortPool::CreateGlobal() == nullptr) return false;
  for (int32_t i = 0; i < kPreallocatedHandleRecords; ++i) {
    GraphNodeHandleRecord* record = NewHandleRecord(kGraphHandleVersionPreallocated);
    if (record == nullptr) return false;
    // The free list is given the record's address, not that of its allocation, and uses the
    // record's own link.
    gFreeHandleRecords.Push(record);
  }
  return true;
}

GraphStageScheduler::~GraphStageScheduler() {
  for (int32_t stage = 0; stage < kGraphStageCount; ++stage) {
    jobLists[stage].FreeStorage();
    mainLists[stage].FreeStorage();
    // Each callback entry owns an array of outputs, which must be freed before the array that
    // holds the entries.
    FreeDynamicArraysOfRecords(postCallbacks[stage].begin(), postCallbacks[stage].end(), &GraphPostStageEntry::outputs);
    postCallbacks[stage].FreeStorage();
  }
  frameGraphs.FreeStorage();
  fixedGraphs.FreeStorage();
  scriptClassEntries.FreeStorage();
}

void GraphStageScheduler::DestroyInstance() {
  if (gScheduler == nullptr) return;
  GraphStageScheduler* scheduler = gScheduler;
  // Order matters. Script calls are dropped while their handles still have records, and the queues
  // are drained while the lists, the port pool and the records exist, because destroying nodes may
  // need them. The pool and the records go after that.
  DiscardDeferredGraphScriptCalls();
  scheduler->DrainRegistrations();
  scheduler->DrainUnregistrations();
  scheduler->DrainGraphDestructions();
  DrainNodeDestructions();
  // A slot is cleared only if it still holds this scheduler's hook, so that a hook set there since
  // is left alone.
  if (GetFrameHook(kSlotAdvanceFrameGraphs) == &AdvanceFrameGraphsHook) SetFrameHook(kSlotAdvanceFrameGraphs, nullptr);
  if (GetFrameHook(kSlotAdvanceFixedGraphs) == &AdvanceFixedGraphsHook) SetFrameHook(kSlotAdvanceFixedGraphs, nullptr);
  for (int32_t stage = 0; stage < kGraphStageCount; ++stage) {
    if (GetFrameHook(kGraphStageSlots[stage]) == kStageHooks[stage]) SetFrameHook(kGraphStageSlots[stage], nullptr);
  }
  GetEngineEventList(kEventListSubscriptionOnlyB).Remove(&ResetScriptCallbacksCallback);
  GraphPortPool::DestroyGlobal();
  FreeAllHandleRecords();
  gScheduler = nullptr;
  // Only the destructor runs, as the storage is static; a later Get builds a new scheduler in the
  // same place.
  scheduler->~GraphStageScheduler();
}

GraphNodeHandleRecord* GraphStageScheduler::AcquireHandleRecord() {
  // A reused record comes back with the version it already has. A new one is allocated only when
  // the free list is empty, and the result is null when that fails.
  if (auto* record = static_cast<GraphNodeHandleRecord*>(gFreeHandleRecords.Pop())) return record;
  GraphNodeHandleRecord* record = NewHandleRecord(kGraphHandleVersionAllocated);
  if (record == nullptr) ENGINE_ERROR("No memory for a graph node handle");
  return record;
}

bool GraphStageScheduler::IsHandleRecord(const void* address) {
  if (address == nullptr) return false;
  FoundHandleRecords& found = tFoundHandleRecords;
  // Read before the lock is taken: if the set is dropped in between, the address is noted under
  // the old epoch and thrown away at the next call.
  const uint32_t epoch = gKnownHandleRecordsEpoch.load(std::memory_order_acquire);
  if (found.epoch == epoch) {
    for (const void* known : found.addresses) {
      if (known == address) return true;
    }
  } else {
    found = FoundHandleRecords{};
    found.epoch = epoch;
  }
  {
    std::lock_guard<std::mutex> guard(gKnownHandleRecordsLock);
    if (gKnownHandleRecords == nullptr ||
        gKnownHandleRecords->Find(reinterpret_cast<uintptr_t>(address)) == gKnownHandleRecords->end()) {
      return false;
    }
  }
  // Only hits are remembered. A miss may become a record later, so it has to be looked up again
  // each time.
  found.addresses[found.next++ % FoundHandleRecords::kCount] = address;
  return true;
}

void GraphStageScheduler::DestroyNode(GraphNode* node) {
  if (node == nullptr || (node->flags & kGraphNodeDestroying) != 0) return;
  // Set before the inputs are followed, so that a node reached a second time returns at once and
  // is queued a single time.
  node->flags |= kGraphNodeDestroying;
  // Every handle of the node ends now, also for nodes destroyed as an input subtree.
  node->EndHandles();
  for (size_t i = 0; i < node->GetInputCount(); ++i) {
    GraphNode* source = node->ports->inputs[i].source;
    if (!IsGraphNodePointer(source)) continue;
    // The link is cut before the source is destroyed, so this node keeps no pointer to it. The
    // source was read first because the input no longer names it afterwards.
    GraphNode::DisconnectInput(node, static_cast<uint32_t>(i));
    DestroyNode(source);
  }
  // Reached after the recursion, so inputs are queued ahead of the node that used them: a node A
  // with inputs B and C queues B, C, A. The memory is released by DrainNodeDestructions.
  if (!PushQueueEntry(gPendingNodeDestructions, node)) {
    // Without a queue entry the node stays allocated (never freed under a running stage).
    ENGINE_ERROR("No memory to queue a graph node's destruction; the node is kept");
  }
}

bool GraphStageScheduler::DestroyNodeThroughHandle(const GraphNodeHandle& handle) {
  GraphNode* node = handle.Resolve();
  if (node == nullptr) {
    ENGINE_ERROR("The graph node handle is not valid");
    return false;
  }
  // This lock binds scripts alone: DestroyNode itself does not look at it, so other callers can
  // still destroy the node.
  if (!node->IsUnlocked(kGraphNodeLockDestroy)) {
    ENGINE_ERROR("This graph node cannot be destroyed by a script");
    return false;
  }
  DestroyNode(node);
  return true;
}

void GraphStageScheduler::DrainRegistrations() {
  DrainQueue<EvaluationGraph>(gPendingRegistrations, [this](EvaluationGraph* graph) { RegisterGraph(graph); });
}

void GraphStageScheduler::DrainUnregistrations() {
  DrainQueue<EvaluationGraph>(gPendingUnregistrations, [this](EvaluationGraph* graph) { UnregisterGraphNow(graph); });
}

void GraphStageScheduler::DrainGraphDestructions() {
  DrainQueue<EvaluationGraph>(gPendingGraphDestructions, [this](EvaluationGraph* graph) {
    // Entries in the stage lists and post-stage callbacks point at the graph, so they must be gone
    // before it is freed. For a graph in neither list this does nothing.
    UnregisterGraphNow(graph);
    if (graph->destroyed != 0) FreeGraph(graph);
  });
}

void GraphStageScheduler::DrainNodeDestructions() {
  // A node's OnDestroy may destroy further nodes: drain until the queue stays empty.
  while (!gPendingNodeDestructions.IsEmpty()) {
    DrainQueue<GraphNode>(gPendingNodeDestructions, [](GraphNode* node) {
      node->OnDestroy();
      node->~GraphNode();
      ENGINE_FREE(node, kMemoryTagGraphNodes);
    });
  }
}

// Runs for each output in each stage, since computing the hash is also what prepares the nodes.
// The output itself is told only when the hash differs from the last one.
void GraphStageScheduler::WalkEntry(GraphOutputEntry& entry) {
  const uint64_t hash = ComputeTopologyHash(entry.graph, entry.root);
  if (hash == entry.lastHash) return;
  // Atomic because a graph with several outputs has several entries, which different job threads
  // may be walking at once.
  entry.graph->frameData.changedFlags.fetch_or(kGraphTopologyChanged, std::memory_order_relaxed);
  entry.output->OnTopologyChanged(&entry.graph->frameData, entry.root, entry.port);
  entry.lastHash = hash;
}

void GraphStageScheduler::WalkJobEntry(void* context, uint32_t index) {
  auto* list = static_cast<DynamicArray<GraphOutputEntry>*>(context);
  // The context carries the entry list, so the scheduler is taken from the global pointer.
  gScheduler->WalkEntry((*list)[index]);
}

void GraphStageScheduler::RunStage(int32_t stage) {
  // A stage started from within another is refused, as both would use the same lists and the same
  // running flag.
  if (stage < 0 || stage >= kGraphStageCount || running != 0) return;
  // Registrations come before unregistrations, so a graph that was registered and then
  // unregistered during one stage ends up unregistered.
  DrainRegistrations();
  DrainUnregistrations();
  DrainGraphDestructions();
  DrainNodeDestructions();
  // From here on registering, unregistering and script calls are queued, because the lists below
  // are being iterated, partly by other threads.
  running = 1;
  JobHandle jobs{};
  DynamicArray<GraphOutputEntry>& jobList = jobLists[stage];
  if (jobList.size != 0) {
    ScheduleParallelJob(&jobs, &WalkJobEntry, &jobList, static_cast<int32_t>(jobList.size), nullptr, 0);
  }
  for (GraphOutputEntry& entry : mainLists[stage]) WalkEntry(entry);
  // The post-stage callbacks work on the outputs, so the job threads must have finished with them
  // first.
  WaitForJob(&jobs);
  for (GraphPostStageEntry& callback : postCallbacks[stage]) callback.function(&callback.outputs);
  // Cleared before the delayed script calls run: with the flag still set, a call made during them
  // would be queued again instead of made.
  running = 0;
  // What scripts asked for during the stage.
  RunDeferredGraphScriptCalls();
}

void GraphStageScheduler::AdvanceGraphJob(void* context, uint32_t index) {
  GraphStageScheduler* scheduler = static_cast<GraphStageScheduler*>(context);
  EvaluationGraph* graph = (*scheduler->advancing)[index];
  const int32_t mode = graph->updateMode;
  // The mode indexes the table of deltas; one outside the table advances the graph by 0, which
  // still counts a frame.
  const float delta = mode >= 0 && mode <= kGraphUpdateUnscaled ? scheduler->advanceDeltas[mode] : 0.0f;
  graph->AdvanceTime(delta);
}

void GraphStageScheduler::AdvanceGraphs(DynamicArray<EvaluationGraph*>& graphs, float scaled, float unscaled) {
  advanceDeltas[kGraphUpdateScaled] = scaled;
  advanceDeltas[kGraphUpdateScaledToo] = scaled;
  advanceDeltas[kGraphUpdateUnscaled] = unscaled;
  // The jobs read the list and the deltas through the scheduler, so both must be set before
  // scheduling and stay unchanged until the wait is over.
  advancing = &graphs;
  JobHandle jobs{};
  ScheduleParallelJob(&jobs, &AdvanceGraphJob, this, static_cast<int32_t>(graphs.size), nullptr, 0);
  WaitForJob(&jobs);
  advancing = nullptr;
}

void GraphStageScheduler::AdvanceFrameGraphs() {
  // Comes before the early return, so the port pool is refilled each frame even when no graph is
  // registered.
  if (GraphPortPool* pool = GraphPortPool::Get()) pool->Replenish();
  if (frameGraphs.size == 0) return;
  const FrameClock* clock = GetFrameClock();
  const float scaled = clock != nullptr ? clock->frame.delta : 0.0f;
  const float unscaled = clock != nullptr ? static_cast<float>(clock->unscaledDelta) : 0.0f;
  AdvanceGraphs(frameGraphs, scaled, unscaled);
}

// Every update mode advances by the fixed step here (manual graphs are never registered).
void GraphStageScheduler::AdvanceFixedGraphs() {
  if (fixedGraphs.size == 0) return;
  const FrameClock* clock = GetFrameClock();
  const float fixed = clock != nullptr ? clock->fixed.delta : 0.0f;
  AdvanceGraphs(fixedGraphs, fixed, fixed);
}

void GraphStageScheduler::RegisterGraph(EvaluationGraph* graph) {
  // Stage 0 graphs advance with the fixed step and all others with the frame, so a graph is in
  // exactly one of the two time lists.
  const int32_t stage = graph->stage;
  (stage != 0 ? frameGraphs : fixedGraphs).PushBack(graph);
  // The thread-safe flag chooses between job threads and the main thread for all outputs of the
  // graph together. It is read here once, so a later change does not move the entries.
  DynamicArray<GraphOutputEntry>& list = graph->frameData.threadSafe != 0 ? jobLists[stage] : mainLists[stage];
  for (size_t i = 0; i < graph->outputs.size; ++i) {
    list.PushBack({graph, graph->outputs[i], graph->outputPorts[i], graph->rootNodes[i], graph->topologyHashes[i]});
  }
  DynamicArray<GraphPostStageRequest> requests;
  requests.tag = kMemoryTagThreadTemp;
  for (size_t i = 0; i < graph->outputs.size; ++i) {
    requests.Clear();
    graph->outputs[i]->GetPostStageCallbacks(requests);
    for (const GraphPostStageRequest& request : requests) {
      if (request.stage < 0 || request.stage >= kGraphStageCount || request.function == nullptr) continue;
      DynamicArray<GraphPostStageEntry>& callbacks = postCallbacks[request.stage];
      GraphPostStageEntry* found = nullptr;
      for (GraphPostStageEntry& entry : callbacks) {
        // Outputs that ask for the same function in the same stage share one entry. Two such
        // outputs give a single call after the stage, with both in its list.
        if (entry.function == request.function) found = &entry;
      }
      if (found == nullptr) {
        GraphPostStageEntry entry{request.function, {}};
        entry.outputs.tag = kMemoryTagGraphLists;
        // PushBack gives the address of the copy in the array; outputs must be added to that one
        // and not to the local entry.
        found = callbacks.PushBack(entry);
        if (found == nullptr) continue;
      }
      found->outputs.PushBack({graph, graph->outputs[i], graph->outputPorts[i], graph->rootNodes[i], 0});
    }
  }
  requests.FreeStorage();
}

void GraphStageScheduler::RegisterGraphDeferred(EvaluationGraph* graph) {
  // Outside a stage the graph is registered at once; during one it waits for the drain at the
  // start of the next.
  if (running != 0 && PushQueueEntry(gPendingRegistrations, graph)) return;
  if (running != 0) {
    ENGINE_ERROR("No memory to queue a graph's registration; it is not registered");
    return;
  }
  RegisterGraph(graph);
}

void GraphStageScheduler::UnregisterGraph(EvaluationGraph* graph) {
  if (running == 0) {
    UnregisterGraphNow(graph);
    return;
  }
  if (!PushQueueEntry(gPendingUnregistrations, graph)) {
    ENGINE_ERROR("No memory to queue a graph's unregistration; it stays registered");
  }
}

void GraphStageScheduler::UnregisterGraphNow(EvaluationGraph* graph) {
  const bool inFrame = RemoveSwapLast(frameGraphs, graph);
  const bool inFixed = RemoveSwapLast(fixedGraphs, graph);
  // In neither time list means nothing was registered, which makes repeated calls harmless.
  // DrainGraphDestructions relies on this for graphs unregistered earlier or never registered.
  if (!inFrame && !inFixed) return;
  RemoveEntriesOfGraph(mainLists[graph->stage], graph);
  RemoveEntriesOfGraph(jobLists[graph->stage], graph);
  for (DynamicArray<GraphPostStageEntry>& callbacks : postCallbacks) {
    // Only the outputs are removed. The callback entry stays, so its function is still called
    // after the stage, possibly with an empty list.
    for (GraphPostStageEntry& entry : callbacks) RemoveEntriesOfGraph(entry.outputs, graph);
  }
}

void GraphStageScheduler::DeferGraphDestruction(EvaluationGraph* graph) {
  if (!PushQueueEntry(gPendingGraphDestructions, graph)) {
    ENGINE_ERROR("No memory to queue a graph's destruction; the graph is kept");
  }
}

void GraphStageScheduler::RemoveOutputObject(GraphOutputObject* object) {
  DynamicArray<EvaluationGraph*> found;
  found.tag = kMemoryTagThreadTemp;
  for (DynamicArray<EvaluationGraph*>* list : {&frameGraphs, &fixedGraphs}) {
    for (EvaluationGraph* graph : *list) {
      // Only graphs whose sole output is this object are taken out; a graph with further outputs
      // stays registered.
      if (graph->outputs.size == 1 && graph->outputs[0] == object) found.PushBack(graph);
    }
  }
  // The graphs are collected first because outside a stage UnregisterGraph changes the very lists
  // searched above.
  for (EvaluationGraph* graph : found) UnregisterGraph(graph);
  found.FreeStorage();
}

void GraphStageScheduler::ResetScriptCallbacks() {
  // Nodes waiting for destruction get their OnDestroy while the class entries still exist. The
  // indices and entries are then cleared together, as the indices point into the entries.
  DrainGraphDestructions();
  DrainNodeDestructions();
  scriptClassIndices.clear();
  scriptClassEntries.Clear();
}

// The position of a name is its slot in the entry's methods, so the order must match the code that
// reads them by slot.
const char* const kScriptNodeCallbackNames[kScriptNodeCallbackCount] = {
    "PrepareFrame", "ProcessFrame", "OnValuePropagated", "OnPlayStateChanged", "OnNodeDestroyed"};

// Maps a class to a number that starts at 1, or to -1 when it has no callbacks. The first class
// with a callback gets 1, which GetScriptClassEntry reads from element 0.
int16_t GraphStageScheduler::LookupScriptClass(ManagedClass* scriptClass) {
  if (scriptClass == nullptr) return -1;
  auto known = scriptClassIndices.find(scriptClass);
  if (known != scriptClassIndices.end()) return known->second;
  ManagedClass* top = scriptClass;
  while (ManagedClass* parent = gScriptRuntimeApi.RuntimeClassGetParent(top)) top = parent;
  ManagedClass* usable = FindFirstUsableClass(scriptClass, top);
  if (usable == nullptr) usable = scriptClass;
  // The usable class may differ from the one asked about and may already be known, in which case
  // its entry is shared. Results are stored under the usable class.
  known = scriptClassIndices.find(usable);
  if (known != scriptClassIndices.end()) return known->second;
  ScriptNodeCallbacks entry{};
  bool any = false;
  for (int32_t slot = 0; slot < kScriptNodeCallbackCount; ++slot) {
    entry.methods[slot] = FindManagedMethodUpToBase(kScriptNodeCallbackNames[slot], usable, top);
    any = any || !entry.methods[slot].IsEmpty();
  }
  // A class without any callback and one whose entry found no memory are both remembered as -1, so
  // the method search is not repeated until the next reset.
  if (!any || scriptClassEntries.PushBack(entry) == nullptr) {
    scriptClassIndices[usable] = -1;
    return -1;
  }
  // Taken after the push, so the size is already the 1-based number of the new entry.
  const auto index = static_cast<int16_t>(scriptClassEntries.size);
  scriptClassIndices[usable] = index;
  return index;
}

const ScriptNodeCallbacks* GraphStageScheduler::GetScriptClassEntry(int16_t index) const {
  // Turns away 0 and -1, and also numbers beyond the present entries, such as one kept from before
  // a reset.
  if (index <= 0 || static_cast<size_t>(index) > scriptClassEntries.size) return nullptr;
  return &scriptClassEntries.data[index - 1];
}
