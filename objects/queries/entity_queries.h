// Small look-ups over Entities and components that the engine and the script bindings share: by tag
// (over the tagged list of effectively active Entities, in link order), the main camera, components
// of a class in an Entity, its ancestors or its subtree, a message to every active Entity, and the
// texts that name an object, its class and its place in the hierarchy. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"
#include "objects/core/core_classes.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"

constexpr ClassId kClassIdCamera = 20;
constexpr int32_t kMainCameraTag = 5;

// What the queries need of the camera and script layers. Each function may be null ("absent"): no
// camera is then the main one, no script component matches a script asset, and script components
// are named by their class.
struct EntityQueryServices {
  // The camera's own main-camera query.
  bool (*isMainCamera)(Component* camera);
  // The managed class a script asset names (null when none), the class of a script component's
  // managed wrapper, and the runtime's subclass test.
  void* (*managedClassOfScriptAsset)(Object* scriptAsset);
  void* (*managedClassOfComponent)(Component* scriptComponent);
  bool (*isManagedSubclass)(void* managedClass, void* baseClass);
  // A script component's script name and its script class text.
  const char* (*scriptNameOf)(Component* scriptComponent);
  const char* (*scriptClassTextOf)(Component* scriptComponent);
  // Raise a managed exception; they do not return to the caller when the runtime is present.
  void (*raiseNullArgument)(const char* argumentName);
  void (*raiseException)(const char* message);
};
// tests replace the camera and script services here; game calls none of the queries that read them.
void SetEntityQueryServices(const EntityQueryServices* services);

// entry point for callers outside the engine that look an entity up by tag: nothing in game calls it.
Entity* FindEntityWithTag(int32_t tag);
void CollectEntitiesWithTag(int32_t tag, DynamicArray<Entity*>& out);
// The tag value of a script's tag name (null for a null managed string): a null name and an unknown
// tag raise script exceptions; without a runtime they are reported and -1 is returned.
// entry point for scripts' tag look-up by name (no binding row in game's tables): nothing in game calls it.
int32_t GetTagValueForScript(const char* name);
// The camera component of the first Entity tagged as main camera whose camera says it is the main one.
// entry point for callers outside the engine: nothing in game calls it; the scripts' main-camera binding runs its own
// search over the tagged entities.
Component* FindMainCamera();

// entry point for callers outside the engine that look up an exact class among the ancestors: nothing in game calls it.
Component* FindComponentInAncestorsExact(Entity* entity, ClassId classId);
Component* FindComponentInAncestors(Entity* entity, ClassId classId);
// entry point for callers outside the engine that look a component up by class or script: nothing in game calls it.
Component* FindComponentOfClassOrScript(Entity* entity, ClassId classId, Object* scriptAsset);
// A component's owner's transform, an Entity's transform, else null.
// entry point for callers outside the engine that want any object's transform: nothing in game calls it.
Component* GetTransformOfObject(Object* object);

// entry point for callers outside the engine that collect an entity's components of a class range: nothing in game
// calls it.
void CollectComponentsInRange(Entity* entity, ClassId classId, DynamicArray<Component*>& out);
// entry point for callers outside the engine that collect a subtree's components of a class range: nothing in game
// calls it.
void CollectComponentsInRangeRecursive(Entity* entity, ClassId classId, DynamicArray<Component*>& out);
void CollectComponentsOfTypeRecursive(Entity* entity, bool includeInactive, const TypeInfo* typeInfo,
                                      DynamicArray<Component*>& out);

// Sends to every registered Entity that is effectively active when its turn comes; Entities that an
// earlier receiver destroyed are skipped.
void SendMessageToAllActiveEntities(MessageDescriptor descriptor, MessagePayload payload);

// "Root/Child/Leaf" for the Entity (or a component's owner); empty for other objects and for an
// Entity without a transform.
CoreString GetHierarchyPath(Object* object);
// Empty, or the path wrapped in a lead text for messages.
// entry point for callers outside the engine that name an object's place in a message: nothing in game calls it.
CoreString GetHierarchyPathText(Object* object);
// entry point for callers outside the engine that name a component in a message: nothing in game calls it.
CoreString GetComponentDisplayName(Component* component);
// entry point for callers outside the engine that describe an object in a message: nothing in game calls it.
CoreString GetObjectDescription(Object* object);
