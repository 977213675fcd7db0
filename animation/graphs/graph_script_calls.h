// What scripts ask of graph nodes through their handles: connecting, disconnecting, input weights,
// play states and destruction. Scripts run inside stages (a node's callbacks are called from the
// walks and the post-stage passes, while job threads may walk other graphs), so a call made while a
// stage runs is queued and made when the stage has ended; otherwise it is made at once. The handles
// are resolved when the call is made: one that turned stale meanwhile makes it do nothing (reported).
// Main thread.
#pragma once

#include <cstdint>

#include "animation/graphs/graph_node.h"

// Each answers the operation's result when made at once, and true when it was queued.
bool ScriptConnectNodes(const GraphNodeHandle& source, const GraphNodeHandle& destination, int32_t outputPort,
                        int32_t inputPort);
bool ScriptDisconnectInput(const GraphNodeHandle& node, int32_t index);
bool ScriptSetInputWeight(const GraphNodeHandle& node, int32_t index, float weight);
bool ScriptSetPlayState(const GraphNodeHandle& node, int32_t state);
bool ScriptDestroyNode(const GraphNodeHandle& node);

// The scheduler's side: the queued calls in order once a stage has ended (calls they make run at
// once), and the queue emptied without making them.
void RunDeferredGraphScriptCalls();
void DiscardDeferredGraphScriptCalls();
// entry point for tests' checks: how many graph script calls wait; game has no reader.
size_t GetDeferredGraphScriptCallCount();
