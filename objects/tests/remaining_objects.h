// The end of a test's object system: what is still registered destroyed at once, without the
// hierarchy and component walks of a normal destruction (which would meet parts already gone).
#pragma once

#include "foundation/containers/dynamic_array.h"
#include "objects/core/object.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/entities/component.h"
#include "objects/entities/entity.h"

// Every Entity left, its components let go of first so that none is reached through it, then every
// object left. objects is the caller's scratch list (its tag names the list's heap); left empty.
inline void DestroyRemainingObjects(DynamicArray<Object*>& objects) {
  objects.size = 0;
  CollectObjectsOfClass(&Entity::typeInfo, objects, 0);
  for (Object* object : objects) {
    Entity* entity = static_cast<Entity*>(object);
    for (size_t i = 0; i < entity->GetComponentCount(); ++i) {
      if (Component* component = entity->GetComponentAt(i)) component->SetOwner(nullptr);
    }
    entity->GetComponentSlots().size = 0;
    DestroyObjectNow(entity);
  }
  objects.size = 0;
  CollectObjectsOfClass(Object::GetRootTypeInfo(), objects, 0);
  for (Object* object : objects) DestroyObjectNow(object);
  objects.size = 0;
}

// A test's object system ended: what is left destroyed as above, the scratch list's storage given back,
// then the system stopped.
inline void StopObjectSystemDestroyingRemaining(DynamicArray<Object*>& objects) {
  DestroyRemainingObjects(objects);
  objects.FreeStorage();
  StopObjectSystem();
}
