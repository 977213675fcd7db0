// The 2D rigid-body tests' fixture: the 2D physics fixture with a frame clock (fixed and frame delta
// 0.02 s) and entities with transforms.
#pragma once

#include "app/frame_clock.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/transforms/transform.h"
#include "physics2d/bodies/rigid_body_component_2d.h"
#include "physics2d/tests/module/physics2d_test_support.h"
#include "serialization/archives/reference_remapper.h"

class RigidBody2DTest : public Physics2DTest {
 protected:
  void SetUp() override {
    Physics2DTest::SetUp();
    clock = new FrameClock(kMemoryTagDefault, 0);
    clock->current.delta = 0.02f;
    clock->fixed.delta = 0.02f;
    SetGlobalSlot(kFrameClockGlobalSlot, clock);
  }
  void TearDown() override {
    Physics2DTest::TearDown();
    SetGlobalSlot(kFrameClockGlobalSlot, nullptr);
    delete clock;
  }

  // An entity with a transform (below parent's when given), active or not.
  static Entity* NewEntity(bool active, Entity* parent = nullptr) {
    Entity* entity = CreateEntityWithFlags(CoreString("body"), active, 0, "TransformComponent", nullptr);
    if (parent != nullptr) GetTransformOfEntity(entity)->SetParent(GetTransformOfEntity(parent), 0);
    return entity;
  }

  static RigidBodyComponent2D* AddBody(Entity* entity) {
    return static_cast<RigidBodyComponent2D*>(AddNewComponentOfClass(entity, kClassIdRigidBodyComponent2D));
  }

  FrameClock* clock = nullptr;
};

// A remapper that counts its visits and moves every reference by 1000.
struct OffsettingRemapper : RemapperFunctor {
  int visits = 0;
  GlobalObjectId Remap(GlobalObjectId reference, uint32_t) override {
    ++visits;
    return reference + 1000;
  }
};
