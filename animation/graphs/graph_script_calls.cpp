/*
 * Turns each script request into a small value record and either carries it out or keeps it for
 * later. The entry points fill the record, MakeOrQueue asks the scheduler whether a stage is
 * running, and Make resolves the handles, checks the owner's locks and changes the graph. The
 * queue is replayed through the same Make, so a delayed call meets the same checks as an immediate
 * one.
 */
#include "animation/graphs/graph_script_calls.h"

#include "animation/graphs/graph_stage_scheduler.h"
#include "foundation/containers/dynamic_array.h"
#include "foundation/reporting/report.h"

namespace {

enum class ScriptCallKind : int32_t { kConnect, kDisconnect, kWeight, kPlayState, kDestroy };

// The numbers depend on the kind: a is the output port of a connection, the input index of a
// disconnection or weight, or the play state; b is used for a connection's input port alone.
struct ScriptGraphCall {
  ScriptCallKind kind;
  GraphNodeHandle first;
  GraphNodeHandle second;
  int32_t a;
  int32_t b;
  float weight;
};

DynamicArray<ScriptGraphCall>& Queue() {
  static DynamicArray<ScriptGraphCall> queue = [] {
    DynamicArray<ScriptGraphCall> made;
    made.tag = kMemoryTagGraphLists;
    return made;
  }();
  return queue;
}

GraphNode* ResolveOrReport(const GraphNodeHandle& handle) {
  GraphNode* node = handle.Resolve();
  if (node == nullptr) ENGINE_ERROR("The graph node handle is not valid");
  return node;
}

// The node of the first handle when input a exists; null (reported) otherwise.
GraphNode* ResolveWithInput(const ScriptGraphCall& call) {
  GraphNode* node = ResolveOrReport(call.first);
  if (node != nullptr && (call.a < 0 || static_cast<size_t>(call.a) >= node->GetInputCount())) {
    ENGINE_ERROR("Graph node input %d does not exist", static_cast<int>(call.a));
    return nullptr;
  }
  return node;
}

// False (reported) when the node's owner keeps what the call would change.
bool IsUnlockedOrReport(const GraphNode* node, uint32_t lock, const char* what) {
  if (node->IsUnlocked(lock)) return true;
  ENGINE_ERROR("The graph node's %s cannot be changed by a script: its owner keeps them", what);
  return false;
}

bool Make(const ScriptGraphCall& call) {
  switch (call.kind) {
    case ScriptCallKind::kConnect: {
      GraphNode* destination = ResolveOrReport(call.second);
      if (destination == nullptr || !IsUnlockedOrReport(destination, kGraphNodeLockInputs, "inputs")) return false;
      GraphNode* source = nullptr;
      // A source without a record goes on to Connect as null, while one that has a record but no
      // longer resolves stops the call.
      if (call.first.record != nullptr && (source = ResolveOrReport(call.first)) == nullptr) return false;
      return GraphNode::Connect(source, destination, call.a, call.b);
    }
    case ScriptCallKind::kDisconnect: {
      GraphNode* node = ResolveWithInput(call);
      if (node == nullptr || !IsUnlockedOrReport(node, kGraphNodeLockInputs, "inputs")) return false;
      GraphNode::DisconnectInput(node, static_cast<uint32_t>(call.a));
      return true;
    }
    case ScriptCallKind::kWeight: {
      GraphNode* node = ResolveWithInput(call);
      if (node == nullptr || !IsUnlockedOrReport(node, kGraphNodeLockInputWeights, "input weights")) return false;
      node->SetInputWeight(static_cast<uint32_t>(call.a), call.weight);
      return true;
    }
    case ScriptCallKind::kPlayState: {
      GraphNode* node = ResolveOrReport(call.first);
      if (node == nullptr) return false;
      node->SetPlayState(call.a);
      return true;
    }
    // No checks are needed here: the scheduler's function resolves the handle and tests the
    // destroy lock itself.
    case ScriptCallKind::kDestroy:
      return GraphStageScheduler::DestroyNodeThroughHandle(call.first);
  }
  return false;
}

bool MakeOrQueue(const ScriptGraphCall& call) {
  GraphStageScheduler* scheduler = GraphStageScheduler::GetIfExists();
  // GetIfExists is used so that a script call does not create the scheduler; without one no stage
  // can be running.
  if (scheduler == nullptr || !scheduler->IsRunning()) return Make(call);
  if (Queue().PushBack(call) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "A graph change asked for during a stage cannot be kept; it is not made");
    return false;
  }
  return true;
}

}  // namespace

bool ScriptConnectNodes(const GraphNodeHandle& source, const GraphNodeHandle& destination, int32_t outputPort,
                        int32_t inputPort) {
  return MakeOrQueue({ScriptCallKind::kConnect, source, destination, outputPort, inputPort, 0.0f});
}
bool ScriptDisconnectInput(const GraphNodeHandle& node, int32_t index) {
  return MakeOrQueue({ScriptCallKind::kDisconnect, node, {}, index, 0, 0.0f});
}
bool ScriptSetInputWeight(const GraphNodeHandle& node, int32_t index, float weight) {
  return MakeOrQueue({ScriptCallKind::kWeight, node, {}, index, 0, weight});
}
bool ScriptSetPlayState(const GraphNodeHandle& node, int32_t state) {
  return MakeOrQueue({ScriptCallKind::kPlayState, node, {}, state, 0, 0.0f});
}
bool ScriptDestroyNode(const GraphNodeHandle& node) { return MakeOrQueue({ScriptCallKind::kDestroy, node, {}, 0, 0, 0.0f}); }

void RunDeferredGraphScriptCalls() {
  DynamicArray<ScriptGraphCall>& queue = Queue();
  // No stage runs now, so the calls made here are made at once and queue nothing.
  for (size_t i = 0; i < queue.size; ++i) {
    // Handles are resolved one call at a time, so earlier calls affect later ones: after a queued
    // destroy of a node, a queued weight change on it finds a stale handle, reports it and changes
    // nothing.
    const ScriptGraphCall call = queue[i];
    Make(call);
  }
  queue.size = 0;
}

// The scheduler's tear-down calls this before it frees the handle records, so no queued handle is
// left pointing at a freed record.
void DiscardDeferredGraphScriptCalls() {
  Queue().size = 0;
  Queue().FreeStorage();
}

size_t GetDeferredGraphScriptCallCount() { return Queue().size; }
