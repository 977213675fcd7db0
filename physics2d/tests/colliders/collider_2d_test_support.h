// The 2D collider tests' fixture: the rigid-body fixture (module, object model, transforms, the
// scene's world with its static body) with colliders added to entities and loose stored objects.
#pragma once

#include <cstring>
#include <vector>

#include "physics2d/colliders/primitive_colliders_2d.h"
#include "physics2d/tests/bodies/rigid_body_2d_test_support.h"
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
};

// Stored form: owner reference (4 + 8), enabled byte and padding, density, material reference
// (4 + 8), trigger and effector bytes and padding, offset x and y, then the kind's fields. The
// byte-swapped form reverses each of the base's scalars and every 4-byte word after them.
inline std::vector<uint8_t> SwappedCollider(std::vector<uint8_t> bytes) {
  const size_t words[][2] = {{0, 4}, {4, 8}, {16, 4}, {20, 4}, {24, 8}, {36, 4}, {40, 4}};
  for (const auto& w : words) ReverseRange(bytes, w[0], w[1]);
  for (size_t at = 44; at + 4 <= bytes.size(); at += 4) ReverseRange(bytes, at, 4);
  return bytes;
}

inline float FloatAt(const std::vector<uint8_t>& bytes, size_t at) {
  float value;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}
