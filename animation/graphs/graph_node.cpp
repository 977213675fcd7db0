/*
 * Keeps the graph's nodes connected and walks them from a node down into its inputs. Each node
 * holds its inputs and outputs in a port record borrowed from a global pool, taken at
 * construction, swapped for a larger one as inputs are added and returned on destruction. Speed,
 * play state and frame processing reach the node's script object first, through callbacks found by
 * a class index, and then the inputs. Slots can be null or hold the output marker, so walks test a
 * source before following it. The pool has to exist before the first node is made.
 */
#include "animation/graphs/graph_node.h"

#include <cstring>

#include "animation/graphs/graph_stage_scheduler.h"
#include "foundation/reporting/report.h"
#include "objects/interfaces/managed_method_call.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/script_runtime_api.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

GraphPortPool* gPortPool = nullptr;

// Each class doubles the one before: classes 0 to 4 hold 4, 8, 16, 32 and 64 entries per array.
size_t CapacityOfClass(int32_t sizeClass) { return size_t{4} << sizeClass; }

// -1 passes because it asks SetInput to append; -2 and below have no meaning.
bool IsInputIndexRefused(int32_t index) { return index < -1; }

}  // namespace

// ---- The port pool -------------------------------------------------------------------------------

GraphPortPool* GraphPortPool::Get() { return gPortPool; }

// A repeated call returns the existing pool, so set-up may run twice without losing records. Null
// means memory ran out.
GraphPortPool* GraphPortPool::CreateGlobal() {
  if (gPortPool != nullptr) return gPortPool;
  void* memory = ENGINE_ALLOCATE(sizeof(GraphPortPool), kMemoryTagGraphNodes);
  if (memory == nullptr) return nullptr;
  gPortPool = new (memory) GraphPortPool();
  return gPortPool;
}

// The records go first, because the free stacks that lead to them are members of the pool. The
// pointer is cleared last so that Get() returns null from then on.
void GraphPortPool::DestroyGlobal() {
  if (gPortPool == nullptr) return;
  gPortPool->FreeAll();
  gPortPool->~GraphPortPool();
  ENGINE_FREE(gPortPool, kMemoryTagGraphNodes);
  gPortPool = nullptr;
}

GraphPorts* GraphPortPool::Create(int32_t sizeClass) {
  // The record and the first storage of both arrays are one block: a step that walks a node's inputs
  // then reads memory next to the record instead of two further allocations.
  const size_t capacity = CapacityOfClass(sizeClass);
  // Rounds the record's size up to GraphInput's alignment, so that the first slot behind the
  // record is properly aligned.
  const size_t head = (sizeof(GraphPorts) + alignof(GraphInput) - 1) / alignof(GraphInput) * alignof(GraphInput);
  // Twice the capacity, as both arrays share the block. For class 0 that is 8 slots: the inputs
  // borrow slots 0 to 3, the outputs 4 to 7.
  void* memory = ENGINE_ALLOCATE(head + 2 * capacity * sizeof(GraphInput), kMemoryTagGraphNodes);
  if (memory == nullptr) return nullptr;
  auto* record = new (memory) GraphPorts();
  auto* storage = reinterpret_cast<GraphInput*>(static_cast<char*>(memory) + head);
  record->inputs.tag = kMemoryTagGraphLists;
  record->outputs.tag = kMemoryTagGraphLists;
  record->inputs.BorrowBuffer(storage, capacity);
  record->outputs.BorrowBuffer(storage + capacity, capacity);
  record->inputs.Clear();
  record->outputs.Clear();
  // Grow and Release pick the stack and counter by this value, so it has to stay the class the
  // record was created with.
  record->sizeClass = sizeClass;
  created_[sizeClass].fetch_add(1);
  return record;
}

// Pops a free record or creates one on the spot. The in-use count rises only on success, which
// keeps it matched with the decrement in Release.
GraphPorts* GraphPortPool::Acquire(int32_t sizeClass) {
  auto* record = static_cast<GraphPorts*>(freeRecords_[sizeClass].Pop());
  if (record == nullptr) {
    record = Create(sizeClass);
    // Set even when the creation succeeded: an empty stack is what tells Replenish to stock up.
    ranDry_.exchange(1);
    if (record == nullptr) {
      ENGINE_ERROR("No memory for a graph port record of %d entries", static_cast<int>(CapacityOfClass(sizeClass)));
      return nullptr;
    }
  }
  inUse_[sizeClass].fetch_add(1);
  // Release pushes records back with their old contents, so a reused one must be emptied here.
  record->inputs.Clear();
  record->outputs.Clear();
  return record;
}

// The caller must replace its pointer with the result, since the old record may already belong to
// another node by then.
GraphPorts* GraphPortPool::Grow(GraphPorts* record) {
  const int32_t sizeClass = record->sizeClass;
  const int32_t next = sizeClass + 1;
  // The last class has no successor, so its arrays grow in place, from 64 to 128 entries the first
  // time. The record keeps class 4 and later returns to that stack.
  if (next >= kGraphPortSizeClassCount) {
    record->inputs.ReserveElements(record->inputs.Capacity() * 2);
    record->outputs.ReserveElements(record->outputs.Capacity() * 2);
    return record;
  }
  GraphPorts* grown = Acquire(next);
  if (grown == nullptr) return record;  // the arrays still grow one by one
  // Copying comes before the push below: once the old record is on the free stack, another thread
  // can take it and clear it.
  for (const GraphInput& input : record->inputs) grown->inputs.PushBack(input);
  for (const GraphInput& output : record->outputs) grown->outputs.PushBack(output);
  inUse_[sizeClass].fetch_sub(1);
  freeRecords_[sizeClass].Push(record);
  return grown;
}

void GraphPortPool::Release(GraphPorts* record) {
  if (record == nullptr) return;
  inUse_[record->sizeClass].fetch_sub(1);
  freeRecords_[record->sizeClass].Push(record);
}

// Does nothing until an Acquire has found an empty stack. Classes that never made a record, or
// still have free ones, are skipped.
void GraphPortPool::Replenish() {
  if (ranDry_.load() == 0) return;
  for (int32_t sizeClass = 0; sizeClass < kGraphPortSizeClassCount; ++sizeClass) {
    const int32_t made = created_[sizeClass].load();
    if (made <= 0 || !freeRecords_[sizeClass].IsEmpty()) continue;
    // Taken from the count before the loop, as Create raises it. With the factor at 1, a class
    // that made 8 records gets 8 more and stands at 16.
    const int32_t count = static_cast<int32_t>(static_cast<float>(made) * growthFactor_);
    for (int32_t i = 0; i < count; ++i) {
      GraphPorts* record = Create(sizeClass);
      if (record == nullptr) break;  // the next Acquire makes its own
      freeRecords_[sizeClass].Push(record);
    }
  }
  ranDry_.store(0);
}

// Reaches only the records on the free stacks; those held by nodes have to be released before
// tear-down.
void GraphPortPool::FreeAll() {
  for (LockFreeStack& stack : freeRecords_) {
    while (auto* record = static_cast<GraphPorts*>(stack.Pop())) {
      // Freeing the block runs no destructor, so storage an array took outside the block has to be
      // given up first, while the record is still readable.
      record->inputs.FreeStorage();
      record->outputs.FreeStorage();
      ENGINE_FREE(record, kMemoryTagGraphNodes);
    }
  }
}

// ---- Nodes ---------------------------------------------------------------------------------------

void GraphNode::InitializeBase(ManagedClass* scriptClass, ManagedObject* object, int32_t tag) {
  flags &= ~(kGraphNodeDestroying | kGraphNodeOwnedInput);
  // 0 means not looked up yet, a positive index leads to the callbacks, and -1 means the class has
  // none.
  scriptClassIndex = 0;
  playState = 1;
  constructionTag = tag;
  scriptObjectHandle = 0;
  timeValue = 0.0;
  speedValue = 1.0;
  handleRecord = nullptr;
  lockFlags = 0;
  nodeKind = 0;
  inputChanged = 0;
  GraphPortPool* pool = GraphPortPool::Get();
  ports = pool != nullptr ? pool->Acquire(0) : nullptr;
  if (ports == nullptr) {
    ENGINE_ERROR("A graph node was made without ports: the graph scheduler is not set up or memory ran out");
  } else {
    // Output 0 exists from the start: ConnectOutput refuses an index without a slot, and
    // DisconnectInput clears this one.
    ports->outputs.PushBack({0.0f, nullptr});
  }
  // A given object wins; the class is used only to make one when none was passed.
  if (object == nullptr && scriptClass != nullptr) object = NewManagedObject(scriptClass);
  if (object != nullptr) {
    scriptObject = object;
    const uint32_t handle = CreateScriptObjectHandle(object);
    // The runtime's "no handle" value is stored as 0, so the release code needs to test for 0
    // alone.
    scriptObjectHandle = handle != kNoScriptObjectHandle ? static_cast<int32_t>(handle) : 0;
    // Without a scheduler yet the index stays "not looked up" (0) until the first process call.
    if (GraphStageScheduler* scheduler = GraphStageScheduler::GetIfExists()) {
      scriptClassIndex = scheduler->LookupScriptClass(gScriptRuntimeApi.RuntimeObjectGetClass(object));
    }
  }
}

// A handle taken at version 12 stops matching once the record reads 13. The owner is cleared
// before the version rises, so a reader that sees the new version also sees the null owner.
void GraphNode::EndHandles() {
  if (handleRecord == nullptr) return;
  handleRecord->owner = nullptr;
  handleRecord->version.fetch_add(1, std::memory_order_acq_rel);
}

void GraphNode::DestroyBase() {
  if (ports != nullptr) {
    if (GraphPortPool* pool = GraphPortPool::Get()) pool->Release(ports);
    ports = nullptr;
  }
  // OnDestroy may have released the handle already; it leaves 0 behind, which prevents a second
  // release here.
  if (scriptObjectHandle != 0) {
    ReleaseScriptObjectHandle(static_cast<uint32_t>(scriptObjectHandle));
    scriptObjectHandle = 0;
  }
}

bool GraphNode::IsThreadSafe() const { return scriptObject == nullptr; }

namespace {

// Without a frame the record stays all zeros, so a callback still gets a readable record.
ScriptFrameRecord FrameRecordOf(const GraphFrameData* frame) {
  ScriptFrameRecord record{};
  if (frame != nullptr) {
    record.frameCount = frame->frameCount;
    record.timeSeconds = frame->time.seconds;
    record.previousTimeSeconds = frame->previousTime.seconds;
    record.timeScale = frame->timeScale;
  }
  return record;
}

}  // namespace

// Returns an empty reference for a class index of 0 or -1, for a node without a script object and
// when the scheduler is gone. Callers have to test for empty before building a call.
ManagedMethodRef GraphNode::ScriptCallback(int32_t slot) const {
  if (scriptClassIndex <= 0 || scriptObject == nullptr) return ManagedMethodRef{};
  GraphStageScheduler* scheduler = GraphStageScheduler::GetIfExists();
  const ScriptNodeCallbacks* entry = scheduler != nullptr ? scheduler->GetScriptClassEntry(scriptClassIndex) : nullptr;
  return entry != nullptr ? entry->methods[slot] : ManagedMethodRef{};
}

// Exceptions are reported by the call; the node operation goes on.
void GraphNode::InvokeScriptCallback(const ManagedMethodCall& call) const {
  ManagedObject* exception = nullptr;
  call.Invoke(&exception, 0);
}

// Calls only this node's script and does not go on to the inputs, unlike ProcessFrame.
void GraphNode::PrepareFrame(GraphFrameData* frame, GraphNode*) {
  const ManagedMethodRef method = ScriptCallback(kScriptNodePrepare);
  if (method.IsEmpty()) return;
  // Lives on the stack and is passed by address, so the pointer is good only during the call.
  ScriptFrameRecord record = FrameRecordOf(frame);
  ManagedMethodCall call;
  call.ConstructForObject(scriptObject, method.method, method.IsInstance());
  call.AddPointerKind6(&record);
  InvokeScriptCallback(call);
}

void GraphNode::PropagateDouble(double value) {
  speedValue = value;
  // Index 0 or -1 skips this block and the value goes straight to the inputs. Only a class with
  // some callbacks can stop it, by lacking this one.
  if (scriptClassIndex > 0) {
    const ManagedMethodRef method = ScriptCallback(kScriptNodePropagate);
    // A script node that does not take the value keeps it from its inputs too.
    if (method.IsEmpty()) return;
    ManagedMethodCall call;
    call.ConstructForObject(scriptObject, method.method, method.IsInstance());
    // The script receives the value narrowed to float, while the inputs below get the full double.
    call.AddValueKind2(static_cast<float>(value));
    InvokeScriptCallback(call);
  }
  for (size_t i = 0; i < GetInputCount(); ++i) {
    if (IsGraphNodePointer(ports->inputs[i].source)) ports->inputs[i].source->PropagateDouble(value);
  }
}

// Follows the same rule as PropagateDouble: the state is stored in any case, but a script class
// with callbacks that lacks this one ends the walk here.
void GraphNode::SetPlayState(int32_t state) {
  playState = state;
  if (scriptClassIndex > 0) {
    const ManagedMethodRef method = ScriptCallback(kScriptNodePlayState);
    if (method.IsEmpty()) return;
    ManagedMethodCall call;
    call.ConstructForObject(scriptObject, method.method, method.IsInstance());
    call.AddInt(state);
    InvokeScriptCallback(call);
  }
  for (size_t i = 0; i < GetInputCount(); ++i) {
    if (IsGraphNodePointer(ports->inputs[i].source)) ports->inputs[i].source->SetPlayState(state);
  }
}

// The callback runs while the handle still holds the script object; only then is the handle
// released.
void GraphNode::OnDestroy() {
  const ManagedMethodRef method = ScriptCallback(kScriptNodeDestroy);
  if (!method.IsEmpty()) {
    ManagedMethodCall call;
    call.ConstructForObject(scriptObject, method.method, method.IsInstance());
    InvokeScriptCallback(call);
  }
  if (scriptObjectHandle != 0) {
    ReleaseScriptObjectHandle(static_cast<uint32_t>(scriptObjectHandle));
    scriptObjectHandle = 0;
  }
}

// Does no work of its own: the three values pass down unchanged until nodes without inputs end the
// walk.
void GraphNode::BroadcastToInputs(int32_t a, int32_t b, int32_t c) {
  for (size_t i = 0; i < GetInputCount(); ++i) {
    if (IsGraphNodePointer(ports->inputs[i].source)) ports->inputs[i].source->BroadcastToInputs(a, b, c);
  }
}

void GraphNode::ProcessFrame(int32_t, GraphFrameData* frame, void* output, int32_t d) {
  // Catches up on the lookup for nodes made before the scheduler existed. Once the index is no
  // longer 0, later frames skip it.
  if (scriptClassIndex == 0 && scriptObject != nullptr) {
    if (GraphStageScheduler* scheduler = GraphStageScheduler::GetIfExists()) {
      scriptClassIndex = scheduler->LookupScriptClass(gScriptRuntimeApi.RuntimeObjectGetClass(scriptObject));
    }
  }
  const ManagedMethodRef method = ScriptCallback(kScriptNodeProcess);
  // A missing callback does not end the walk here, unlike in PropagateDouble and SetPlayState.
  if (!method.IsEmpty()) {
    ScriptFrameRecord record = FrameRecordOf(frame);
    ManagedMethodCall call;
    call.ConstructForObject(scriptObject, method.method, method.IsInstance());
    call.AddPointerKind6(&record);
    call.AddPointerKind5(frame != nullptr ? frame->userObject : nullptr);
    InvokeScriptCallback(call);
  }
  for (size_t i = 0; i < GetInputCount(); ++i) {
    if (IsGraphNodePointer(ports->inputs[i].source)) {
      // Each input is told its own index in this node as the port; frame, output and the last
      // value pass through unchanged.
      ports->inputs[i].source->ProcessFrame(static_cast<int32_t>(i), frame, output, d);
    }
  }
}

ManagedClass* GraphNode::GetType() const {
  return scriptObject != nullptr ? gScriptRuntimeApi.RuntimeObjectGetClass(scriptObject) : nullptr;
}

// Needs the exact class: an object of a derived class does not match.
bool GraphNode::AcceptsScriptClass(ManagedClass* scriptClass) const { return HasType(scriptClass); }

bool GraphNode::SetInput(GraphNode* node, GraphNode* source, int32_t index) {
  if (node == nullptr || node->ports == nullptr || IsInputIndexRefused(index)) return false;
  // A reference to the node's own pointer, so the record returned by Grow replaces the old one in
  // the node at once.
  GraphPorts*& ports = node->ports;
  if (index >= 0 && static_cast<size_t>(index) >= ports->inputs.size) return false;
  if (index == -1) {
    // A class's capacity holds that many inputs; the next one moves the record up a class.
    if (ports->inputs.size + 1 > ports->inputs.Capacity()) ports = GraphPortPool::Get()->Grow(ports);
    // If Grow could not get a record, the array is still full here and has to enlarge itself. With
    // class 0, the fifth input is the first to reach Grow.
    return ports->inputs.PushBack({kDefaultInputWeight, source}) != nullptr;
  }
  GraphInput& input = ports->inputs[static_cast<size_t>(index)];
  // An input tied to a graph output is not overwritten through this path.
  if (input.source == kGraphOutputMarker) return false;
  input.source = source;
  return true;
}

bool GraphNode::ConnectInput(GraphNode* source, int32_t index) { return SetInput(this, source, index); }

// Here -1 means output 0, not "append" as it does for inputs: connecting never adds an output.
bool GraphNode::ConnectOutput(GraphNode* target, int32_t index) {
  if (index == -1) index = 0;
  if (ports == nullptr || index < 0 || static_cast<size_t>(index) >= ports->outputs.size) {
    ENGINE_ERROR("Graph node output %d does not exist", static_cast<int>(index));
    return false;
  }
  GraphInput& output = ports->outputs[static_cast<size_t>(index)];
  // A free or marked output takes any target. One that already feeds a node accepts only null, so
  // moving it elsewhere takes a disconnect first.
  if (output.source == nullptr || output.source == kGraphOutputMarker || target == nullptr) {
    // Clearing an output (the undo of a failed connection) is always allowed.
    output.source = target;
    return true;
  }
  ENGINE_ERROR("Graph node output %d is connected already: an output feeds one node", static_cast<int>(index));
  return false;
}

// The output is claimed first, because it refuses when it already feeds a node and nothing has
// changed by then. If the input then fails, for example on an index past the end, the output is
// cleared again. A null source with a valid input index empties that input.
bool GraphNode::Connect(GraphNode* source, GraphNode* destination, int32_t outputPort, int32_t inputPort) {
  if (destination == nullptr || destination == kGraphOutputMarker) return true;
  if (source != nullptr && !source->ConnectOutput(destination, outputPort)) return false;
  if (destination->ConnectInput(source, inputPort)) return true;
  if (source != nullptr) source->ConnectOutput(nullptr, outputPort);
  return false;
}

void GraphNode::DisconnectInput(GraphNode* node, uint32_t index) {
  if (node == nullptr) return;
  if (index >= node->GetInputCount()) {
    ENGINE_ERROR("Graph node input %u does not exist", index);
    return;
  }
  GraphNode* child = node->ports->inputs[index].source;
  // An empty or marked input has no node behind it, so only the slot is cleared.
  if (IsGraphNodePointer(child)) {
    if (child->GetOutputCount() != 0) child->ports->outputs[0].source = nullptr;
    // An input flagged as owned is destroyed along with its connection; other nodes live on
    // unconnected.
    if ((child->flags & kGraphNodeOwnedInput) != 0) GraphStageScheduler::DestroyNode(child);
  }
  // The slot is emptied, not removed, so the indices and weights of the other inputs stay as they
  // are.
  node->ports->inputs[index].source = nullptr;
}

// Gives the first match; searching for null finds the first empty input.
int32_t GraphNode::FindInput(const GraphNode* source) const {
  for (size_t i = 0; i < GetInputCount(); ++i) {
    if (ports->inputs[i].source == source) return static_cast<int32_t>(i);
  }
  return -1;
}

GraphNodeHandle GraphNode::GetHandle() {
  // Taken on first request, so nodes nobody refers to use no record. Later calls share it and,
  // until EndHandles, its version.
  if (handleRecord == nullptr) {
    handleRecord = GraphStageScheduler::AcquireHandleRecord();
    if (handleRecord == nullptr) return {};
  }
  handleRecord->owner = this;
  return {handleRecord, handleRecord->version.load()};
}

ManagedObject* GraphNode::CreateScriptWrapper(ManagedClass* scriptClass) {
  if (!AcceptsScriptClass(scriptClass)) return nullptr;
  ManagedObject* object = NewManagedObject(scriptClass);
  if (object == nullptr) return nullptr;
  return AttachHandleToScriptObject(object, GetHandle());
}

ManagedClass* GraphNode::GetScriptClass() const {
  if (scriptObject != nullptr) return gScriptRuntimeApi.RuntimeObjectGetClass(scriptObject);
  const CommonManagedTypes* common = FindCommonManagedTypes();
  return common != nullptr ? common->graphNodeClass : nullptr;
}

ManagedObject* GraphNode::GetTypeObject() const {
  ManagedClass* type = GetType();
  return type != nullptr ? GetTypeObjectOfClass(type) : nullptr;
}

namespace {

constexpr uint32_t kFieldAttributeStatic = 0x10;

// The offsets of the first two instance fields; false when the class has fewer.
bool FirstTwoFieldOffsets(ManagedClass* klass, uint32_t offsets[2]) {
  // Counts instance fields only. For a static field followed by two instance fields, the loop
  // takes three steps and returns the last two offsets.
  int found = 0;
  void* iterator = nullptr;
  while (found < 2) {
    ManagedField* field = gScriptRuntimeApi.RuntimeClassNextField(klass, &iterator);
    if (field == nullptr) return false;
    // A static field is not stored in the object, so its offset must not be used to write into
    // one.
    if ((gScriptRuntimeApi.RuntimeFieldGetFlags(field) & kFieldAttributeStatic) != 0) continue;
    offsets[found++] = gScriptRuntimeApi.RuntimeFieldGetOffset(field);
  }
  return true;
}

}  // namespace

ManagedObject* AttachHandleToScriptObject(ManagedObject* scriptObject, const GraphNodeHandle& handle) {
  if (scriptObject == nullptr) return nullptr;
  ManagedClass* klass = gScriptRuntimeApi.RuntimeObjectGetClass(scriptObject);
  if (IsValueTypeClass(klass)) {
    uint32_t offsets[2];
    if (FirstTwoFieldOffsets(klass, offsets)) {
      char* base = reinterpret_cast<char*>(scriptObject);
      // Raw copies by position: the managed type has to declare the record pointer first and the
      // version second, with matching sizes.
      std::memcpy(base + offsets[0], &handle.record, sizeof handle.record);
      std::memcpy(base + offsets[1], &handle.version, sizeof handle.version);
    } else {
      ENGINE_ERROR("The node handle type %s has not the record and version fields",
                   gScriptRuntimeApi.RuntimeClassGetName(klass));
    }
  } else {
    // A class without the setter is no error: it gets no handle, and its constructor still runs.
    const ManagedMethodRef setter = FindManagedMethodInHierarchy(klass, kGraphNodeHandleSetterName, kMethodSearchInstanceOnly);
    if (!setter.IsEmpty()) {
      ManagedMethodCall call;
      call.ConstructForObject(scriptObject, setter.method, setter.IsInstance());
      // The setter takes the version before the record, the reverse of the field order above.
      call.AddInt(handle.version);
      call.AddInlinePointer(handle.record);
      ManagedObject* exception = nullptr;
      call.Invoke(&exception, 0);
    }
  }
  // Runs last so that the constructor can already use the handle; it also runs when the handle
  // could not be stored.
  RunDefaultConstructorLogged(scriptObject);
  return scriptObject;
}
