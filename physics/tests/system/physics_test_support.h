// The physics tests' fixture: the object system with the physics classes (so the kit starts as the
// system class initialises and stops at the end), a system in slot 9, entities with transforms, and
// bodies made of a dynamic kit actor with one sphere.
#pragma once

#include <gtest/gtest.h>

#include "foundation/containers/dynamic_array.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"
#include "physics/system/physics3d_system.h"
#include "physics/system/physics_kit.h"
#include "physics/system/physics_module.h"
#include "platform/physics_sdk/px_physics.h"

class PhysicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartObjectSystem(&RegisterPhysicsClasses));
    system = static_cast<Physics3DSystem*>(CreateObjectOfType(&Physics3DSystem::typeInfo, 0, kMemoryTagDefault,
                                                              kCreateRegisterLocked));
    ASSERT_NE(system, nullptr);
    SetGlobalSlot(kSlotPhysics3DSystem, system);
  }
  void TearDown() override {
    for (PhysicsBodyNode* body : bodies) {
      body->bucketNode.Unlink();
      body->interpolation.node.Unlink();
      if (body->actor != nullptr) body->actor->release();
      delete body;
    }
    DynamicArray<Object*> objects;
    objects.tag = kMemoryTagDefault;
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
    objects.FreeStorage();
    StopObjectSystem();
  }

  static Entity* NewNode(Entity* parent = nullptr) {
    auto* entity = static_cast<Entity*>(CreateObjectOfType(&Entity::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    entity->ResetToDefaults();
    entity->SetActiveSelfInHierarchy(true);
    auto* transform = static_cast<TransformComponent*>(
        CreateObjectOfType(FindTypeById(kClassIdTransformComponent), 0, kMemoryTagDefault, kCreateRegisterLocked));
    transform->ResetToDefaults();
    transform->CompleteSetup(kSetupCreatedAtRunTime);
    entity->AddComponentInternal(transform);
    entity->CompleteSetup(kSetupCreatedAtRunTime);
    if (parent != nullptr) transform->SetParent(GetTransformOfEntity(parent), 0);
    return entity;
  }

  // A dynamic body with a sphere of layer 0 at position, in the scene and in its depth bucket.
  PhysicsBodyNode* NewBody(Entity* entity, const PxVec3& position, int32_t depth) {
    auto* body = new PhysicsBodyNode();
    bodies.push_back(body);
    PxRigidDynamic* actor = GetPhysicsSdk()->createRigidDynamic(PxTransform(position));
    actor->createShape(PxSphereGeometry(0.5f), *GetPhysicsDefaultMaterial(), PxShapeFlag::eSIMULATION_SHAPE);
    GetPhysicsScene()->addActor(*actor);
    body->actor = actor;
    body->transform = entity != nullptr ? GetTransformOfEntity(entity) : nullptr;
    system->PlaceBodyInDepthBucket(depth, *body);
    return body;
  }

  Physics3DSystem* system = nullptr;
  std::vector<PhysicsBodyNode*> bodies;
};
