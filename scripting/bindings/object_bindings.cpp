// GameEngine.EngineObject: the hand helpers of the object block's rows.
#include "scripting/bindings/object_bindings.h"

#include "objects/core/type_registry.h"
#include "objects/scenes/scene_registry.h"

CoreString ObjectNameText(const Object& object) {
  const char* name = object.GetName();
  return CoreString(name != nullptr ? name : "");
}

CoreString ObjectDisplayText(const Object* object) {
  if (object == nullptr) return CoreString(kNoObjectDisplayText);
  CoreString text = ObjectNameText(*object);
  const TypeInfo* type = GetTypeInfoOfObject(object);
  text.Append(" (");
  text.Append(type != nullptr && type->className != nullptr ? type->className : "?");
  text.Append(")");
  return text;
}

void MarkObjectPersistent(Object* object) {
  SceneRegistry* registry = GetSceneRegistry();
  if (object != nullptr && registry != nullptr) registry->MakeObjectPersistent(object);
}
