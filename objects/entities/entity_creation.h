// Creating Entities and adding components at run time so that the component rules hold: missing
// required components are created first, conflicts and duplicates are refused, and every new
// component goes through the same order of set-up calls and announcements. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"
#include "objects/core/type_registry.h"

class Component;
class Entity;
class Object;
struct ManagedClass;

constexpr MemoryTag kMemoryTagRunTimeObjects = 50;
// Component names may carry the engine's namespace; it is skipped (12 characters, case-sensitive).
constexpr char kEngineNamespacePrefix[] = "GameRuntime.";

// The component name lists end with a null.
Entity* CreateEntityWithComponents(const CoreString& name, const char* firstComponentName, ...);
Entity* CreateEntityWithFlags(const CoreString& name, bool activate, uint32_t perObjectBits,
                              const char* firstComponentName, ...);
// entry point for callers outside the engine that add components by class name: nothing in game calls it.
void AddComponentsByNames(Entity* entity, const char* firstName, ...);
// The same with the names in an array (count names).
void AddComponentsByNameList(Entity* entity, const char* const* names, size_t count);

// The added component or null, with the reason in errorText (which may be null).
Component* AddComponentByName(Entity* entity, const char* name, CoreString* errorText);
// The component of the requested class, after any components it requires; null on refusal.
Component* AddComponentWithRequirements(Entity* entity, ClassId classId, ManagedClass* scriptClass,
                                        CoreString* errorText);
// Creates and attaches one component; null on failure (the reason appended to errorText).
Component* AttachNewComponent(CoreString* errorText, ClassId classId, Entity* entity, ManagedClass* scriptClass,
                              Object* scriptAsset);
// The new, reset, unattached object, or null.
Object* CreateComponentObject(ClassId classId, CoreString* errorText);
// Creates and attaches without the rules and without an announcement.
Component* AddNewComponentOfClass(Entity* entity, ClassId classId);
// For a component whose settings its creator changed before it was attached.
void ResetAndSetupComponent(Component* component);
bool AssignScriptToNewComponent(Object* scriptAsset, Component* component, ManagedClass* scriptClass);
