/*
 * Offers engine-object operations to managed code by handing the registration two parallel tables,
 * one of names and one of functions, each ended by null. Entries pair up by position, so a binding
 * added to one table needs its partner at the same index in the other.
 */
#include "scripting/wrappers/engine_object_bindings.h"

#include "scripting/bindings/binding_registration.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// GameEngine.EngineObject.Destroy(EngineObject, float)
void EngineObjectDestroy(ManagedObject* target, float delaySeconds) {
  // The id is passed on instead of the pointer, and DestroyObjectFromScript resolves it again
  // before it acts.
  Object* object = GetNativeObjectOrRaise(target);
  DestroyObjectFromScript(object->GetObjectId(), delaySeconds);
}

// GameEngine.EngineObject.FindObjectsOfType(Type, int)
ManagedObject* EngineObjectFindObjectsOfType(ManagedObject* type, int32_t mode) {
  return FindObjectsOfManagedType(type, mode);
}

const char* const kEngineObjectBindingNames[] = {
    "GameEngine.EngineObject::GetObjectId",
    "GameEngine.EngineObject::DestroyObject",
    "GameEngine.EngineObject::FindObjectsOfType",
    nullptr,
};
const void* const kEngineObjectBindingFunctions[] = {
    reinterpret_cast<const void*>(&EngineObjectGetObjectId),
    reinterpret_cast<const void*>(&EngineObjectDestroy),
    reinterpret_cast<const void*>(&EngineObjectFindObjectsOfType),
    nullptr,
};

}  // namespace

int32_t EngineObjectGetObjectId(ManagedObject* self) { return GetNativeObjectOrRaise(self)->GetObjectId(); }

void RegisterEngineObjectBindings() { RegisterBindingTable(kEngineObjectBindingNames, kEngineObjectBindingFunctions); }
