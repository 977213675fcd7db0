// The fixed-step tests' fixture: the collider fixture with the module at hand, unit boxes on rigid
// bodies, a wide ground box on the static body and a step that advances the fixed clock first.
#pragma once

#include "physics2d/tests/colliders/collider_2d_test_support.h"

constexpr float kFixedStep2D = 0.02f;

class FixedStep2DTest : public Collider2DTest {
 protected:
  void SetUp() override {
    Collider2DTest::SetUp();
    module = GetPhysics2DModule();
    ASSERT_NE(module, nullptr);
    clock->fixed.delta = kFixedStep2D;
  }

  // A unit box with a rigid body at position, below parent when given.
  RigidBodyComponent2D* NewBox(const Float3& position, Entity* parent = nullptr) {
    Entity* entity = NewEntity(true, parent);
    GetTransformOfEntity(entity)->SetWorldPosition(position);
    RigidBodyComponent2D* body = AddBody(entity);
    AddBox(entity);
    return body;
  }
  // A box collider without a rigid body (on the static body), width by 1, its top at y 0.
  BoxCollision2D* NewGround(float width) {
    Entity* entity = NewEntity(true);
    GetTransformOfEntity(entity)->SetWorldPosition(Float3{0.0f, -0.5f, 0.0f});
    BoxCollision2D* box = AddBox(entity);
    box->size = Float2{width, 1.0f};
    box->RebuildShapes(false, nullptr);
    return box;
  }
  // Steps the fixed clock as the fixed-step loop does, then the module.
  void Step() {
    clock->fixed.previousTime = clock->fixed.time;
    clock->fixed.time += kFixedStep2D;
    ASSERT_TRUE(module->RunFixedStep());
  }
  static Float3 PositionOf(const RigidBodyComponent2D* body) { return body->GetTransform()->GetWorldPosition(); }

  Physics2DModule* module = nullptr;
};

