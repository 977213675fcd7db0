/*
 * Tests a handle in a fixed order, from version through record address to staleness, so that each
 * step can rely on the ones before it. Two functions raise at the first failure; the other two
 * answer false or null.
 */
#include "animation/graphs/graph_node_handle_checks.h"

#include "animation/graphs/graph_stage_scheduler.h"
#include "scripting/exceptions/managed_exceptions.h"

namespace {

// A handle comes from the script by value: its record address is read only once the scheduler made it.
[[noreturn]] void RaiseNotAHandleRecord() {
  RaiseNullObjectExceptionFormatted("%s", "The graph node handle's record is no handle record");
}

}  // namespace

bool CheckGraphNodeHandle(const GraphNodeHandle& handle) {
  if (handle.version == 0) RaiseExceptionClassD("%s", "The graph node was never created");
  if (handle.record == nullptr) RaiseNullObjectExceptionFormatted("%s", "The graph node handle has no node");
  // Must precede IsValid, which reads the version out of the record: an address the scheduler did
  // not make must not be read.
  if (!GraphStageScheduler::IsHandleRecord(handle.record)) RaiseNotAHandleRecord();
  if (!handle.IsValid()) RaiseExceptionClassD("%s", "The graph node was destroyed");
  return true;
}

bool CheckGraphNodeHandleAllowNull(const GraphNodeHandle& handle, bool allowNull) {
  if (handle.version == 0) RaiseExceptionClassB("%s", "The graph node handle was never given a node");
  if (handle.record == nullptr) {
    // A nonzero version with no record passes here, so a caller that allows null must still expect
    // no node.
    if (allowNull) return true;
    RaiseNullObjectExceptionFormatted("%s", "A graph node is required here");
  }
  if (!GraphStageScheduler::IsHandleRecord(handle.record)) RaiseNotAHandleRecord();
  if (!handle.IsValid()) RaiseExceptionClassD("%s", "The graph node was destroyed");
  return true;
}

bool IsLiveGraphNodeHandle(const GraphNodeHandle& handle) {
  return GraphStageScheduler::IsHandleRecord(handle.record) && handle.IsValid();
}

GraphNode* ResolveScriptGraphNodeHandle(const GraphNodeHandle& handle) {
  return GraphStageScheduler::IsHandleRecord(handle.record) ? handle.Resolve() : nullptr;
}
