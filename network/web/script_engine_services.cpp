/*
 * Turns calls from managed code into engine work: the wrapper or handle is resolved and checked
 * first, then the engine service does the work. A request for a component passes through the
 * Entity check to one of two add routes, by class name or by managed type, and both end in the new
 * component's script object or in null. Graph calls rebuild a handle from a record and its
 * version, check it and return the graph's answer. The code keeps no state between calls.
 */
#include "network/web/script_engine_services.h"

#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "animation/graphs/graph_node_handle_checks.h"
#include "animation/graphs/graph_script_calls.h"
#include "objects/interfaces/managed_string_ref.h"
#include "physics/terrain/terrain_collision.h"
#include "scripting/bindings/binding_registration.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/exceptions/managed_exceptions.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/script_runtime_api.h"
#include "scripting/wrappers/script_object_wrappers.h"

ManagedObject* AddComponentByNameForScript(Entity* entity, const char* className) {
  if (entity == nullptr || className == nullptr) return nullptr;
  // Read before the add: the new component's set-up can destroy the Entity, and the failure report
  // then needs only this number, not the pointer.
  const GlobalObjectId entityId = entity->GetObjectId();
  CoreString errorText;
  Component* component = AddComponentByName(entity, className, &errorText);
  if (component != nullptr) return GetOrCreateScriptObject(component);
  ReportFormatted(kReportLog, __FILE__, __LINE__, entityId, "%s", errorText.CStr());
  return nullptr;
}

Entity* CreateEntityFromScript(const char* name) {
  return CreateEntityWithComponents(CoreString(name != nullptr ? name : kScriptEntityDefaultName), nullptr);
}

void CreateEntityForScriptObject(ManagedObject* self, ManagedObject* name) {
  Entity* entity = nullptr;
  {
    // The text must outlive the creation call, which gets a pointer into it. The choice below
    // tests the managed reference and not the text, so only a null name leads to the default name.
    const CoreString text = ManagedStringRef{name}.ToStdStringValue();
    entity = CreateEntityFromScript(name != nullptr ? text.CStr() : nullptr);
  }
  if (entity != nullptr && self != nullptr) BindScriptObject(self, entity);
}

// Sorts the type into one of two cases. A class derived from the script base keeps the script
// component's class id and travels along as scriptClass; any other class is looked up by name
// among the engine types and leaves scriptClass null.
ManagedObject* AddComponentByManagedType(Entity* entity, ManagedObject* typeObject) {
  if (entity == nullptr) return nullptr;
  const GlobalObjectId entityId = entity->GetObjectId();
  ManagedClass* klass = typeObject != nullptr ? GetClassOfTypeObject(typeObject) : nullptr;
  if (klass == nullptr) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, entityId, "%s",
                    "A component cannot be added for a type that names no class");
    return nullptr;
  }
  ManagedClass* scriptBase = GetCommonManagedTypes().componentScriptBaseClass;
  const char* className = gScriptRuntimeApi.RuntimeClassGetName(klass);
  // Tested before the subclass check, so the base itself gets its own message whatever
  // IsClassSubclassOf answers for a class compared with itself.
  if (klass == scriptBase) {
    ReportFormatted(kReportError, __FILE__, __LINE__, entityId,
                    "'%s' is the base of component scripts; add a script class derived from it", className);
    return nullptr;
  }
  ClassId classId = kClassIdScriptComponent;
  ManagedClass* scriptClass = nullptr;
  // A script class: the script component registers the class with the script manager when it gets it.
  if (scriptBase != nullptr && IsClassSubclassOf(klass, scriptBase)) {
    scriptClass = klass;
  } else {
    const TypeInfo* type = FindTypeByName(className, kTypeNameExact);
    if (type == nullptr) {
      ReportFormatted(kReportWarning, __FILE__, __LINE__, entityId, "No engine class is named '%s'", className);
      return nullptr;
    }
    classId = type->classId;
  }
  CoreString errorText;
  Component* component = AddComponentWithRequirements(entity, classId, scriptClass, &errorText);
  if (component != nullptr) return GetOrCreateScriptObject(component);
  // Adding runs the new component's set-up, which may have destroyed the Entity: it is looked up again.
  if (!errorText.Empty()) {
    ReportFormatted(kReportLog, __FILE__, __LINE__, FindRegisteredObjectById(entityId) != nullptr ? entityId : 0,
                    "%s", errorText.CStr());
  }
  return nullptr;
}

namespace {

// The static_cast relies on the raise not returning: it is reached only with a live object that
// passed the Entity type check.
Entity* EntityOrRaise(ManagedObject* self) {
  Object* object = GetNativeObjectOfWrapper(self);
  if (object == nullptr || !IsA(object, &Entity::typeInfo)) RaiseNullObjectException();
  return static_cast<Entity*>(object);
}

TerrainCollision* TerrainColliderOrRaise(ManagedObject* collider) {
  Object* object = GetNativeObjectOfWrapper(collider);
  if (object == nullptr || !IsTypeDerivedFrom(object->GetTypeInfo(), &TerrainCollision::typeInfo)) {
    RaiseNullObjectException();
  }
  return static_cast<TerrainCollision*>(object);
}

}  // namespace

ManagedObject* TerrainColliderGetTerrainData(ManagedObject* collider) {
  // The collider refers to its terrain data by object id, so the script object is looked up from
  // that id on each call.
  return GetScriptObjectForObjectId(TerrainColliderOrRaise(collider)->GetTerrainSource());
}

void TerrainColliderSetTerrainData(ManagedObject* collider, ManagedObject* terrainData) {
  // The collider is resolved before the new value is looked at, so a bad collider raises with
  // nothing changed. A terrainData wrapper without a native object stores 0, just as null does.
  TerrainCollision* component = TerrainColliderOrRaise(collider);
  Object* data = GetNativeObjectOfWrapper(terrainData);
  component->SetTerrainSource(data != nullptr ? data->GetObjectId() : 0);
}

ManagedObject* EntityAddComponentByName(ManagedObject* self, ManagedObject* className) {
  Entity* entity = EntityOrRaise(self);
  if (className == nullptr) RaiseArgumentNullException("className");
  // Built after both checks, so no native string is waiting for its destructor when one of them
  // raises. It stays alive until the add has returned.
  const CoreString name = ManagedStringRef{className}.ToStdStringValue();
  return AddComponentByNameForScript(entity, name.CStr());
}

ManagedObject* EntityAddComponentOfType(ManagedObject* self, ManagedObject* componentType) {
  Entity* entity = EntityOrRaise(self);
  if (componentType == nullptr) RaiseArgumentNullException("componentType");
  return AddComponentByManagedType(entity, componentType);
}

bool GraphHandleConnect(GraphNodeHandleRecord* source, int32_t sourceVersion, GraphNodeHandleRecord* destination,
                        int32_t destinationVersion, int32_t outputPort, int32_t inputPort) {
  const GraphNodeHandle from{source, sourceVersion};
  const GraphNodeHandle to{destination, destinationVersion};
  // Only the source goes through the check that accepts null; the destination must name a node.
  // Both checks come before the graph is asked for anything.
  CheckGraphNodeHandleAllowNull(from, true);
  CheckGraphNodeHandle(to);
  return ScriptConnectNodes(from, to, outputPort, inputPort);
}

bool GraphHandleDisconnectInput(GraphNodeHandleRecord* record, int32_t version, int32_t input) {
  const GraphNodeHandle handle{record, version};
  CheckGraphNodeHandle(handle);
  return ScriptDisconnectInput(handle, input);
}

bool GraphHandleSetInputWeight(GraphNodeHandleRecord* record, int32_t version, int32_t input, float weight) {
  const GraphNodeHandle handle{record, version};
  CheckGraphNodeHandle(handle);
  // Only the handle is checked in this function; the input index and the weight go on as given.
  return ScriptSetInputWeight(handle, input, weight);
}

bool GraphHandleSetPlayState(GraphNodeHandleRecord* record, int32_t version, int32_t state) {
  const GraphNodeHandle handle{record, version};
  CheckGraphNodeHandle(handle);
  return ScriptSetPlayState(handle, state);
}

bool GraphHandleDestroy(GraphNodeHandleRecord* record, int32_t version) {
  const GraphNodeHandle handle{record, version};
  CheckGraphNodeHandle(handle);
  return ScriptDestroyNode(handle);
}
