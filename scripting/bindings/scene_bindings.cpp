// GameEngine.Scene and GameEngine.SceneRegistry: the hand bodies of the scene blocks. Every handle
// goes through the registry; a handle without a record is invalid.
#include "scripting/bindings/scene_bindings.h"

#include <vector>

#include "objects/core/object.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "scripting/bindings/operation_handles.h"
#include "scripting/managed_list_fill.h"
#include "scripting/manager/script_manager_base.h"
#include "scripting/script_runtime_api.h"
#include "scripting_bindings.gen.h"

namespace {

// A valid and loaded scene, or null after the argument exception is recorded.
SceneRecord* LoadedSceneOrRaise(const SceneHandle& handle) {
  // The registry looks the handle up on each call, so a scene that has gone since the script got
  // its handle ends in the first exception. Existence is tested before state because the second
  // message reads the record's path.
  SceneRecord* scene = SceneOfHandle(handle);
  if (scene == nullptr) {
    SetPendingBindingException(kBindingRaiseArgument, "The scene handle %d names no scene", handle.handle);
    return nullptr;
  }
  // Any state other than kSceneLoaded is refused, so callers may change the scene's root list or
  // make it active without a state check of their own.
  if (scene->GetState() != kSceneLoaded) {
    SetPendingBindingException(kBindingRaiseArgument, "The scene '%s' is not loaded", scene->GetPath().CStr());
    return nullptr;
  }
  return scene;
}

}  // namespace

SceneRecord* SceneOfHandle(int32_t handle) {
  SceneRegistry* registry = GetSceneRegistry();
  // Handle 0 is answered without asking the registry, and a missing registry gives the same null
  // as an unknown handle. A non-null result therefore proves that the registry exists, which lets
  // callers use GetSceneRegistry() unchecked afterwards.
  return handle != 0 && registry != nullptr ? registry->FindSceneByHandle(handle) : nullptr;
}

int32_t SceneStateOfHandle(int32_t handle) {
  const SceneRecord* scene = SceneOfHandle(handle);
  // An invalid handle and a record that is not loaded give the same value here; a caller that must
  // tell them apart needs SceneOfHandle.
  return scene != nullptr ? scene->GetState() : kSceneNotLoaded;
}

void StoreSceneHandle(SceneHandle* out, const SceneRecord* scene) {
  if (out != nullptr) out->handle = scene != nullptr ? scene->GetHandle() : 0;
}

int32_t BuildSceneCount() {
  ContentManifest* manifest = GetContentManifest();
  return manifest != nullptr ? static_cast<int32_t>(manifest->ScenePaths().size) : 0;
}

CoreString BuildScenePath(int32_t index) {
  // Without a manifest the count is 0, so every index is refused here and the manifest below is
  // never dereferenced when null. With three scenes, 0 to 2 pass, while -1 and 3 give an empty
  // path.
  if (index < 0 || index >= BuildSceneCount()) return CoreString();
  return GetContentManifest()->ScenePaths()[static_cast<size_t>(index)];
}

// Tests only the entity bit of the mask; other restrictions that may be set do not count.
bool IsSceneDestructionRestricted() { return (GetObjectDestroyRestriction() & kDestroyRestrictionEntities) != 0; }

int32_t Body_Scene_GetBuildIndex(int32_t handle) {
  const SceneRecord* scene = SceneOfHandle(handle);
  // The -1 for an invalid handle is the value that Body_SceneRegistry_UnloadScene reads as "no
  // build index given".
  return scene != nullptr ? scene->GetBuildIndex() : -1;
}

int32_t Body_Scene_GetRootCount(int32_t handle) {
  const SceneRecord* scene = SceneOfHandle(handle);
  return scene != nullptr ? static_cast<int32_t>(scene->CountRoots()) : 0;
}

// Fills the script's own list in stages: gather the roots, learn the element class of the list's
// current array, then size, fill and finish it. An invalid handle raises nothing; it goes through
// the same stages with no entities.
void Body_Scene_GetRootObjectsIntoList(int32_t handle, ManagedObject* list) {
  SceneRecord* scene = SceneOfHandle(handle);
  std::vector<Object*> entities;
  if (scene != nullptr) {
    SceneRootLink* head = scene->GetRootListHead();
    // The root list is circular and its head is a link without a transform, so the walk starts
    // after the head and stops on reaching it again. An empty list has the head as its own next.
    // Gathering first gives the count needed to size the array.
    for (SceneRootLink* link = head->next; link != head; link = link->next) {
      entities.push_back(TransformComponent::FromSceneRootLink(link)->GetOwner());
    }
  }
  // The list must hold entities: its items array, grown only when too short, keeps its own class.
  ManagedClass* entityClass = FindEngineManagedClass("Entity");
  if (entityClass == nullptr) return;
  // Asking for 0 items serves only to get the present array, whose element class is read next.
  ManagedObject* current = PrepareManagedListItems(list, entityClass, sizeof(void*), 0);
  if (current == nullptr) return;
  ManagedClass* elementClass = gScriptRuntimeApi.RuntimeClassGetElementClass(gScriptRuntimeApi.RuntimeObjectGetClass(current));
  // The test asks whether an entity can be stored in the array, not whether the classes are equal,
  // so a list of a base class of Entity is accepted too.
  if (elementClass == nullptr ||
      gScriptRuntimeApi.RuntimeClassIsSubclassOf(entityClass, elementClass, 0) == 0) {
    SetPendingBindingException(kBindingRaiseArgument, "%s", "The list does not hold entities");
    return;
  }
  // The list's own element class is passed here, not entityClass, so that an array grown for a
  // list of a base class still has the type the list expects.
  ManagedObject* items = PrepareManagedListItems(list, elementClass, sizeof(void*), entities.size());
  if (items == nullptr) return;
  FillManagedArrayFromObjects(items, entities.data(), entities.size(), 0);
  // This comes after the fill and takes the same count as the array was prepared for; the early
  // returns above leave without reaching it.
  FinishManagedListFill(list, entities.size());
}

ManagedObject* Body_Scene_GetPath(int32_t handle) {
  const SceneRecord* scene = SceneOfHandle(handle);
  return scene != nullptr ? NewManagedStringFromCoreString(scene->GetPath()) : nullptr;
}

ManagedObject* Body_Scene_GetName(int32_t handle) {
  const SceneRecord* scene = SceneOfHandle(handle);
  return scene != nullptr ? NewManagedStringFromCoreString(scene->GetName()) : nullptr;
}

void Body_Scene_SetName(int32_t handle, const CoreString& name) {
  SceneRecord* scene = SceneOfHandle(handle);
  if (scene == nullptr) return;
  // Only a scene with an empty path takes a new name; for the others the request is refused with
  // an exception and the name stays as it was.
  if (!scene->GetPath().Empty()) {
    SetPendingBindingException(kBindingRaiseInvalidState, "The scene '%s' is named by its path and cannot be renamed",
                               scene->GetPath().CStr());
    return;
  }
  scene->SetName(name.CStr());
}

void Body_SceneRegistry_GetActiveScene(SceneHandle* scene) {
  SceneRegistry* registry = GetSceneRegistry();
  StoreSceneHandle(scene, registry != nullptr ? registry->GetActiveScene() : nullptr);
}

bool Body_SceneRegistry_SetActiveScene(const SceneHandle& handle) {
  SceneRecord* scene = LoadedSceneOrRaise(handle);
  // The registry needs no null test, since the scene was just found through it. False means either
  // a recorded exception or a refusal by the registry.
  return scene != nullptr && GetSceneRegistry()->SetActiveScene(scene);
}

void Body_SceneRegistry_GetSceneAt(int32_t index, SceneHandle* scene) {
  StoreSceneHandle(scene, GetSceneRegistry()->GetScene(static_cast<size_t>(index)));
}

void Body_SceneRegistry_GetSceneByPath(const CoreString& path, SceneHandle* scene) {
  SceneRegistry* registry = GetSceneRegistry();
  StoreSceneHandle(scene, registry != nullptr ? registry->FindSceneByPath(path) : nullptr);
}

void Body_SceneRegistry_GetSceneByName(const CoreString& name, SceneHandle* scene) {
  SceneRegistry* registry = GetSceneRegistry();
  StoreSceneHandle(scene, registry != nullptr ? registry->FindScene(name) : nullptr);
}

// Each check returns before anything is created, and the out handle is written only on success, so
// a failed call leaves the caller's value untouched.
void Body_SceneRegistry_CreateScene(ManagedObject* nameObject, SceneHandle* scene) {
  const CoreString name = ManagedStringToUtf8(nameObject);
  SceneRegistry* registry = GetSceneRegistry();
  if (name.Empty()) {
    SetPendingBindingException(kBindingRaiseArgument, "%s", "A scene needs a name");
    return;
  }
  if (registry == nullptr) {
    SetPendingBindingException(kBindingRaiseEngine, "%s", "There is no scene registry");
    return;
  }
  // Names are kept unique at creation by looking for the name first. The new record gets its name
  // only after CreateEmptyScene, so this test cannot meet the scene being made.
  if (registry->FindScene(name) != nullptr) {
    SetPendingBindingException(kBindingRaiseArgument, "A scene named '%s' exists already", name.CStr());
    return;
  }
  SceneRecord* created = registry->CreateEmptyScene();
  if (created == nullptr) {
    SetPendingBindingException(kBindingRaiseEngine, "The scene '%s' could not be made", name.CStr());
    return;
  }
  created->SetName(name.CStr());
  StoreSceneHandle(scene, created);
}

ManagedObject* Body_SceneRegistry_UnloadScene(const CoreString& name, int32_t buildIndex, bool immediate,
                                              ManagedBoolean* unloaded) {
  // Cleared first, so that every early return below reports "not unloaded".
  if (unloaded != nullptr) *unloaded = 0;
  SceneRegistry* registry = GetSceneRegistry();
  SceneRecord* scene = nullptr;
  if (registry != nullptr) {
    // A build index other than -1 wins and the name then serves only the error message. With -1,
    // "Cave" is looked up as a name, while "Levels/Cave" has a slash and is looked up as a
    // normalised path.
    if (buildIndex != -1) {
      scene = registry->FindSceneByBuildIndex(buildIndex);
    } else if (name.Find('/') == CoreString::kNotFound) {
      scene = registry->FindScene(name);
    } else {
      scene = registry->FindSceneByPath(NormalizeScenePath(name.CStr()));
    }
  }
  if (scene == nullptr) {
    SetPendingBindingException(kBindingRaiseArgument, "The scene '%s' (build index %d) is not open", name.CStr(),
                               buildIndex);
    return nullptr;
  }
  // An immediate unload has no operation to hand out: null is returned even on success, and the
  // outcome is in the flag alone.
  if (immediate) {
    if (unloaded != nullptr) *unloaded = registry->UnloadSceneNow(scene) ? 1 : 0;
    return nullptr;
  }
  BackgroundOperation* operation = registry->UnloadSceneAsync(scene);
  if (operation == nullptr) return nullptr;
  // Here the flag means that the unload has started, not that it is done; the returned handle
  // follows the operation.
  if (unloaded != nullptr) *unloaded = 1;
  return NewOperationHandle(operation);
}

// The choice between name, path and build index is left to the registry, whereas
// Body_SceneRegistry_UnloadScene makes it itself.
ManagedObject* LoadSceneForScript(const CoreString& name, int32_t buildIndex, bool additive, bool mustComplete) {
  SceneRegistry* registry = GetSceneRegistry();
  if (registry == nullptr) return nullptr;
  return NewOperationHandle(registry->LoadSceneByKey(name, buildIndex, additive, mustComplete));
}

void Body_SceneRegistry_CombineScenes(const SceneHandle& first, const SceneHandle& second) {
  // The destination is checked first, so when both handles are bad the exception concerns the
  // second one.
  SceneRecord* destination = LoadedSceneOrRaise(second);
  if (destination == nullptr) return;
  SceneRecord* source = LoadedSceneOrRaise(first);
  // Combining a scene with itself returns quietly, because the source may not be absorbed into
  // itself.
  if (source == nullptr || source == destination) return;
  GetSceneRegistry()->AbsorbScene(source, destination);
}

void Body_SceneRegistry_MoveObjectToScene(Entity* entity, const SceneHandle& handle) {
  SceneRecord* scene = LoadedSceneOrRaise(handle);
  if (scene == nullptr) return;
  TransformComponent* transform = GetTransformOfEntity(entity);
  // Scene membership is moved through the transform's root link, so an entity with a parent is
  // refused; it has to be detached before it can move.
  if (transform == nullptr || transform->GetParent() != nullptr) {
    SetPendingBindingException(kBindingRaiseArgument, "%s", "Only a root entity moves to another scene");
    return;
  }
  // The link is part of the transform and has one set of neighbours, so it must leave its present
  // list before it joins another. Adding first would overwrite the neighbours that the removal
  // needs.
  SceneRootList::Remove(transform->GetSceneRootLink());
  SceneRootList::Add(scene, transform->GetSceneRootLink());
}

void Body_SceneRegistry_GetSceneByBuildIndex(int32_t index, SceneHandle* scene) {
  SceneRegistry* registry = GetSceneRegistry();
  StoreSceneHandle(scene, registry != nullptr ? registry->FindSceneByBuildIndex(index) : nullptr);
}
