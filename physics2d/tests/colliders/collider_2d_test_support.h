// The 2D collider tests' fixture: the rigid-body fixture (module, object model, transforms, the
// scene's world with its static body) with colliders added to entities and loose stored objects.
#pragma once

#include "physics2d/colliders/primitive_colliders_2d.h"
#include "physics2d/tests/bodies/rigid_body_2d_test_support.h"
#include "serialization/tests/stored_bytes.h"
#include "serialization/tests/stored_object.h"
#include "serialization/transfers/value_transfers.h"

class Collider2DTest : public RigidBody2DTest {
 protected:
  // The entities go inactive first, as a scene unload takes them down: the colliders and rigid
  // bodies give back their shapes and bodies before the objects are destroyed in any order.
  void TearDown() override {
    DynamicArray<Object*> entities;
    entities.tag = kMemoryTagDefault;
    CollectObjectsOfClass(&Entity::typeInfo, entities, 0);
    for (Object* object : entities) static_cast<Entity*>(object)->SetActive(false);
    entities.FreeStorage();
    RigidBody2DTest::TearDown();
  }

  template <class T>
  static T* AddCollider(Entity* entity, ClassId classId) {
    return static_cast<T*>(AddNewComponentOfClass(entity, classId));
  }
  static BoxCollision2D* AddBox(Entity* entity) { return AddCollider<BoxCollision2D>(entity, kClassIdBoxCollision2D); }
  // An object of the class outside any Entity, for the stored-form tests.
  template <class T>
  static T* NewLoose() {
    return static_cast<T*>(CreateObjectOfType(&T::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  }
};
