// The checks a script binding makes of a graph node handle before it touches the node. They raise
// the managed exception themselves, so they must run before anything that allocates.
#pragma once

#include "animation/graphs/graph_node.h"

// True, or raises: the state exception for a handle never given a node (version 0) and for one
// whose node is gone, the null-object exception for a handle without a record.
bool CheckGraphNodeHandle(const GraphNodeHandle& handle);
// The same with version 0 raising the argument exception, and a handle without a record answering
// true when allowNull is set (else raising the null-object exception).
bool CheckGraphNodeHandleAllowNull(const GraphNodeHandle& handle, bool allowNull);
// Without raising: whether the handle's record is one the scheduler made (so that it may be read)
// and still has the handle's version.
bool IsLiveGraphNodeHandle(const GraphNodeHandle& handle);
// The node of such a handle, else null: what the rows that take a handle without raising resolve it by.
GraphNode* ResolveScriptGraphNodeHandle(const GraphNodeHandle& handle);
