// GameEngine.EngineObject: the hand helpers of the object block's rows.
#include "scripting/bindings/object_bindings.h"

#include "foundation/reporting/report.h"
#include "foundation/threads/background_operation_queue.h"
#include "objects/core/core_classes.h"
#include "objects/core/type_registry.h"
#include "objects/destruction/object_destruction.h"
#include "objects/scenes/scene_registry.h"
#include "scripting/bindings/operation_handles.h"

CoreString ObjectNameText(const Object& object) {
  const char* name = object.GetName();
  return CoreString(name != nullptr ? name : "");
}

CoreString ObjectDisplayText(const Object* object) {
  if (object == nullptr) return CoreString(kNoObjectDisplayText);
  // An object named "Rock" of class Mesh reads "Rock (Mesh)"; without a known class name it reads
  // "Rock (?)".
  CoreString text = ObjectNameText(*object);
  const TypeInfo* type = GetTypeInfoOfObject(object);
  text.Append(" (");
  text.Append(type != nullptr && type->className != nullptr ? type->className : "?");
  text.Append(")");
  return text;
}

void MarkObjectPersistent(Object* object) {
  SceneRegistry* registry = GetSceneRegistry();
  // Without an object or a scene registry nothing happens, and nothing is reported.
  if (object != nullptr && registry != nullptr) registry->MakeObjectPersistent(object);
}

void UnloadAssetFromScript(Object* object) {
  if (object == nullptr) return;
  const CoreString name = ObjectDisplayText(object);
  // Tested before the class, so an entity made at run time gets the advice to destroy it and not
  // the message about its kind.
  if (!object->HasFileIdentity()) {
    ENGINE_ERROR("'%s' was not loaded from a file, so it cannot be unloaded; destroy it instead", name.CStr());
    return;
  }
  const TypeInfo* type = GetTypeInfoOfObject(object);
  // The 0 is only a filler: a missing type is refused by the first test below, before the id is
  // compared.
  const ClassId classId = type != nullptr ? type->classId : 0;
  // Entities and components go with their scene, and the engine keeps its managers and the objects it
  // never destroys on request.
  if (type == nullptr || IsClassIdDerivedFrom(classId, kClassIdEntity) || IsClassIdDerivedFrom(classId, kClassIdComponent) ||
      IsClassIdDerivedFrom(classId, kClassIdGlobalManager) || classId == kClassIdNeverDestroyedHere) {
    ENGINE_ERROR("'%s' is of a kind that cannot be unloaded", name.CStr());
    return;
  }
  // Reached only by objects that come from a file and belong to none of the refused classes.
  DestroyObject(object, true);
}

ManagedObject* QueueUnusedAssetSweep() { return NewOperationHandle(EnqueueUnreferencedObjectSweep(1)); }
