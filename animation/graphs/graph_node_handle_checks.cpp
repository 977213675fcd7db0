#include "animation/graphs/graph_node_handle_checks.h"

#include "scripting/exceptions/managed_exceptions.h"

bool CheckGraphNodeHandle(const GraphNodeHandle& handle) {
  if (handle.version == 0) RaiseExceptionClassD("%s", "The graph node was never created");
  if (handle.record == nullptr) RaiseNullObjectExceptionFormatted("%s", "The graph node handle has no node");
  if (!handle.IsValid()) RaiseExceptionClassD("%s", "The graph node was destroyed");
  return true;
}

bool CheckGraphNodeHandleAllowNull(const GraphNodeHandle& handle, bool allowNull) {
  if (handle.version == 0) RaiseExceptionClassB("%s", "The graph node handle was never given a node");
  if (handle.record == nullptr) {
    if (allowNull) return true;
    RaiseNullObjectExceptionFormatted("%s", "A graph node is required here");
  }
  if (!handle.IsValid()) RaiseExceptionClassD("%s", "The graph node was destroyed");
  return true;
}
