// Script objects of graph nodes, for scripts: a plain node made for a new object, an object bound to
// an existing node, and the object a node holds. The node is named by a handle's record and version.
#include "animation/graphs/graph_node.h"
#include "animation/graphs/graph_stage_scheduler.h"
#include "animation_bindings.gen.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// The record's node, or null: raised for a null record, an address that is no handle record (it is
// never read) or a record without a node; quietly null for a version the record no longer has.
GraphNode* NodeOfRecord(void* record, int32_t version) {
  if (record == nullptr) {
    SetPendingBindingException(kBindingRaiseNullObject, "%s", "The graph node handle has no record");
    return nullptr;
  }
  if (!GraphStageScheduler::IsHandleRecord(record)) {
    SetPendingBindingException(kBindingRaiseNullObject, "%s", "The graph node handle's record is no handle record");
    return nullptr;
  }
  auto* handleRecord = static_cast<GraphNodeHandleRecord*>(record);
  if (handleRecord->version.load(std::memory_order_acquire) != version) return nullptr;
  if (handleRecord->owner == nullptr) {
    SetPendingBindingException(kBindingRaiseNullObject, "%s", "The graph node handle names no node");
  }
  return handleRecord->owner;
}

}  // namespace

ManagedObject* Body_GraphNode_CreateWithScriptObject(ManagedObject* type) {
  ManagedClass* scriptClass = GetClassOfTypeObject(type);
  ManagedObject* object = scriptClass != nullptr ? NewManagedObject(scriptClass) : nullptr;
  if (object == nullptr) return nullptr;
  GraphNode* node = GraphNode::New<GraphNode>(GraphNode::ConstructForScriptObject{object, kGraphNodeTagScript});
  if (node == nullptr) return nullptr;
  const GraphNodeHandle handle = node->GetHandle();
  if (!handle.IsValid()) {
    GraphStageScheduler::DestroyNode(node);
    return nullptr;
  }
  return AttachHandleToScriptObject(object, handle);
}

ManagedObject* Body_GraphNode_BindScriptObject(ManagedObject* type, void* record, int32_t version) {
  GraphNode* node = NodeOfRecord(record, version);
  if (node == nullptr) return nullptr;
  ManagedClass* scriptClass = GetClassOfTypeObject(type);
  if (scriptClass == nullptr || !node->AcceptsScriptClass(scriptClass)) {
    SetPendingBindingException(kBindingRaiseInvalidState, "%s",
                               "The graph node does not take script objects of this class");
    return nullptr;
  }
  return node->CreateScriptWrapper(scriptClass);
}

ManagedObject* Body_GraphNode_GetScriptObject(void* record, int32_t version) {
  GraphNode* node = NodeOfRecord(record, version);
  return node != nullptr ? node->GetScriptObject() : nullptr;
}
