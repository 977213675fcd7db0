/*
 * Builds Entities in a fixed order (allocate, register, reset, name, set up, optionally activate)
 * and only then gives them components. A component name is resolved to an engine class or a script
 * class, PlanComponentAddition turns the request into a list, and AttachNewComponent works through
 * that list entry by entry. Reasons for a refusal travel upward as text in a CoreString; the
 * name-list functions report that text and go on with the next name. After calls that can run
 * other code, the new component is looked up again by its id, because it may have been destroyed
 * meanwhile.
 */
#include "objects/entities/entity_creation.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/entities/component.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/component_requirements.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/component_script_interface.h"

namespace {

#define AppendError(errorText, ...) FormatComponentRuleMessage((errorText), true, __VA_ARGS__)

// Component's subtree occupies consecutive tree indices, so one unsigned comparison tests both
// ends. With a first index of 10 and a count of 5, index 12 gives 2 and passes, while index 9
// wraps to 4294967295 and fails. An unknown id gives false.
bool IsComponentClass(ClassId classId) {
  const TypeInfo* type = FindTypeById(classId);
  const TypeInfo* component = &Component::typeInfo;
  return type != nullptr && static_cast<uint32_t>(type->firstTreeIndex - component->firstTreeIndex) <
                                static_cast<uint32_t>(component->subtreeCount);
}

// Matches the two ids exactly; a class derived from either does not count here.
bool IsTransformClass(ClassId classId) {
  return classId == kClassIdTransformComponent || classId == kClassIdLayoutTransformComponent;
}

Entity* NewRegisteredEntity() {
  void* memory = AllocateTagged(sizeof(Entity), 16, kMemoryTagRunTimeObjects, 0, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_ERROR("No memory for a new Entity");
    return nullptr;
  }
  Entity* entity = new (memory) Entity(kMemoryTagRunTimeObjects, kCreateRegisterLocked);
  // An Entity that cannot be registered is torn down at once, so callers receive either a
  // registered one or null.
  if (RegisterNewObject(entity) == nullptr) {
    FinishObjectDestruction(entity);
    return nullptr;
  }
  return entity;
}

// Reads names up to the first null, so the caller's list must end with one. A null firstName means
// no components, and names is then not read at all. A name that fails is reported and the
// following ones are still tried.
void AddNames(Entity* entity, const char* firstName, va_list names) {
  if (firstName == nullptr) return;
  CoreString errorText;
  for (const char* name = firstName; name != nullptr; name = va_arg(names, const char*)) {
    // Messages are appended to the text, so without this a report would repeat the reasons of
    // earlier names.
    errorText.Assign("");
    if (AddComponentByName(entity, name, &errorText) == nullptr) {
      ENGINE_ERROR("%s", errorText.CStr());
    }
  }
}

}  // namespace

Entity* CreateEntityWithComponents(const CoreString& name, const char* firstComponentName, ...) {
  Entity* entity = NewRegisteredEntity();
  if (entity == nullptr) return nullptr;
  entity->ResetToDefaults();
  entity->SetName(name.CStr());
  entity->CompleteSetup(kSetupCreatedAtRunTime);
  // The Entity is active before the first component is added, so the components join an active
  // Entity.
  entity->Activate();
  va_list names;
  va_start(names, firstComponentName);
  AddNames(entity, firstComponentName, names);
  va_end(names);
  return entity;
}

Entity* CreateEntityWithFlags(const CoreString& name, bool activate, uint32_t perObjectBits,
                              const char* firstComponentName, ...) {
  Entity* entity = NewRegisteredEntity();
  if (entity == nullptr) return nullptr;
  // The bits are in place before the reset and set-up calls start.
  entity->SetPerObjectBits(perObjectBits);
  entity->ResetToDefaults();
  entity->SetName(name.CStr());
  entity->CompleteSetup(kSetupCreatedAtRunTime);
  // Without activate, the components below are added to an Entity that has not been activated.
  if (activate) entity->Activate();
  va_list names;
  va_start(names, firstComponentName);
  AddNames(entity, firstComponentName, names);
  va_end(names);
  return entity;
}

void AddComponentsByNames(Entity* entity, const char* firstName, ...) {
  va_list names;
  va_start(names, firstName);
  AddNames(entity, firstName, names);
  va_end(names);
}

// Unlike in the variadic forms, a null does not end the list: each of the count entries must be a
// real string, because AddComponentByName compares it at once.
void AddComponentsByNameList(Entity* entity, const char* const* names, size_t count) {
  CoreString errorText;
  for (size_t i = 0; i < count; ++i) {
    errorText.Assign("");
    if (AddComponentByName(entity, names[i], &errorText) == nullptr) ENGINE_ERROR("%s", errorText.CStr());
  }
}

Component* AddComponentByName(Entity* entity, const char* name, CoreString* errorText) {
  const size_t prefixLength = sizeof(kEngineNamespacePrefix) - 1;
  // "GameRuntime.Sample" is looked up as "Sample". The terminator counted by sizeof is left out,
  // which gives 12 characters to compare and skip.
  if (std::strncmp(name, kEngineNamespacePrefix, prefixLength) == 0) name += prefixLength;
  const ClassId classId = GetClassIdOfName(name);
  // An engine component class wins over a script of the same name. A name that belongs to some
  // other engine class is still tried as a script below.
  if (classId != -1 && IsComponentClass(classId)) return AddComponentWithRequirements(entity, classId, nullptr, errorText);
  ComponentScriptInterface& bridge = GetComponentScriptInterface();
  if (Object* asset = bridge.FindScriptAssetByClassName(name)) {
    // A script is attached as a ScriptComponent that carries the script's managed class.
    return AddComponentWithRequirements(entity, kClassIdScriptComponent, bridge.GetScriptAssetClass(asset), errorText);
  }
  if (classId == -1) {
    AppendError(errorText, "Cannot add a component named '%s': no class or script has that name", name);
  } else {
    AppendError(errorText, "Cannot add '%s' to an Entity: it is not a component class", name);
  }
  return nullptr;
}

// Nothing is attached when planning refuses or yields an empty plan. The requested class comes
// last in the plan, so the value left in result belongs to it and not to a required component. An
// entry that fails neither stops the loop nor removes components attached before it.
Component* AddComponentWithRequirements(Entity* entity, ClassId classId, ManagedClass* scriptClass,
                                        CoreString* errorText) {
  DynamicArray<PendingComponentEntry> plan;
  DynamicArray<PendingComponentEntry> pending;
  plan.tag = kMemoryTagDefault;
  pending.tag = kMemoryTagDefault;
  Component* result = nullptr;
  if (PlanComponentAddition(entity, classId, scriptClass, plan, pending, errorText) && plan.size != 0) {
    ComponentScriptInterface& bridge = GetComponentScriptInterface();
    CoreString entryText;
    for (const PendingComponentEntry& entry : plan) {
      Object* asset = entry.scriptClass != nullptr ? bridge.FindScriptAssetOfClass(entry.scriptClass) : nullptr;
      // Each entry writes to a local text, so AttachNewComponent has somewhere to put its reason
      // even when the caller passed a null errorText.
      entryText.Assign("");
      result = AttachNewComponent(&entryText, entry.classId, entity, entry.scriptClass, asset);
      if (!entryText.Empty() && errorText != nullptr) errorText->Append(entryText);
    }
  }
  plan.FreeStorage();
  pending.FreeStorage();
  return result;
}

Object* CreateComponentObject(ClassId classId, CoreString* errorText) {
  const TypeInfo* type = FindTypeById(classId);
  // An unknown class id takes the same error path as a creation that fails.
  Object* object = type != nullptr ? CreateObjectOfType(type, 0, kMemoryTagRunTimeObjects, kCreateRegisterLocked)
                                   : nullptr;
  if (object == nullptr) {
    AppendError(errorText, "Could not create a component of class '%s' (%d)", GetClassNameOfId(classId), classId);
    return nullptr;
  }
  object->ResetToDefaults();
  return object;
}

Component* AttachNewComponent(CoreString* errorText, ClassId classId, Entity* entity, ManagedClass* scriptClass,
                              Object* scriptAsset) {
  // Only a second plain transform is refused here. A layout transform may join an Entity that has
  // a plain one; EnsureSingleTransform then merges the two.
  if (classId == kClassIdTransformComponent && entity->FindComponentOfExactType(FindTypeById(classId)) != nullptr) {
    AppendError(errorText, "'%s' already has a %s", entity->GetName(), GetClassNameOfId(classId));
    return nullptr;
  }
  Object* object = CreateComponentObject(classId, errorText);
  if (object == nullptr) return nullptr;
  Component* component = static_cast<Component*>(object);
  if (!entity->AddComponentInternal(component)) {
    AppendError(errorText, "No memory to add a %s to '%s'", GetClassNameOfId(classId), entity->GetName());
    // The Entity did not take the component, so it is destroyed here.
    DestroyObjectNow(component);
    return nullptr;
  }
  if (classId == kClassIdScriptComponent) {
    // The id is read before the script is assigned, because the component may be gone afterwards.
    // The later check compares pointers only and does not touch the object.
    const GlobalObjectId id = component->GetObjectId();
    AssignScriptToNewComponent(scriptAsset, component, scriptClass);
    if (FindRegisteredObjectById(id) != component) return nullptr;
  }
  // CreateComponentObject has already reset the object; this second reset runs with the component
  // attached and any script assigned.
  component->ResetToDefaults();
  component->InitializeAfterReset();
  // When the Entity holds one transform of the other class, the later one wins either way: the
  // flag makes a new plain transform replace a layout one, and without it an earlier plain one
  // gives way to a layout one.
  if (IsTransformClass(classId)) entity->EnsureSingleTransform(classId == kClassIdTransformComponent, false);
  const MessagePayload payload{&Component::typeInfo, reinterpret_cast<intptr_t>(component), 0};
  const GlobalObjectId id = component->GetObjectId();
  // The announcement precedes CompleteSetup, and its handlers may destroy the component, hence the
  // id taken before and the lookup after.
  SendMessageToEntity(entity, ComponentAddedMessage, payload);
  if (FindRegisteredObjectById(id) != component) return nullptr;
  component->CompleteSetup(kSetupCreatedAtRunTime);
  return component;
}

// EnsureSingleTransform uses this to supply a missing transform. The class id must name a
// component class, since the cast is unchecked. The object is reset both before and after it is
// attached, and a failed attachment destroys it.
Component* AddNewComponentOfClass(Entity* entity, ClassId classId) {
  const TypeInfo* type = FindTypeById(classId);
  Object* object = type != nullptr ? CreateObjectOfType(type, 0, kMemoryTagRunTimeObjects, kCreateRegisterLocked)
                                   : nullptr;
  if (object == nullptr) return nullptr;
  Component* component = static_cast<Component*>(object);
  component->ResetToDefaults();
  if (!entity->AddComponentInternal(component)) {
    DestroyObjectNow(component);
    return nullptr;
  }
  component->ResetToDefaults();
  component->InitializeAfterReset();
  component->CompleteSetup(kSetupCreatedAtRunTime);
  return component;
}

void ResetAndSetupComponent(Component* component) {
  component->ResetToDefaults();
  component->InitializeAfterReset();
  // Passes 0 where the other creation paths pass kSetupCreatedAtRunTime.
  component->CompleteSetup(0);
}

// The default bridge answers false and leaves the component without a script.
bool AssignScriptToNewComponent(Object* scriptAsset, Component* component, ManagedClass* scriptClass) {
  return GetComponentScriptInterface().AssignScript(component, scriptAsset, scriptClass);
}
