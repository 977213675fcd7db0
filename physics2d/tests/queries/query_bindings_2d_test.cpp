// The 2D casts, overlaps and collider pairs driven from C# through their bindings on the real
// runtime, over static boxes placed by hand: start-inside reports, the nearest hits in a short
// array, the elements past the count, the depth bounds in either order and the overlaps' forms.
#include <gtest/gtest.h>

#include <string>

#include "physics2d/colliders/primitive_colliders_2d.h"
#include "physics2d/tests/managed/managed_bindings_2d_test_support.h"

namespace {

class QueryBindings2DTest : public ManagedBindings2DTest {
 protected:
  QueryBindings2DTest() { callClass = "Physics2DQueryCalls"; }
  // A box collider of the size on the static body, centred at (x, y) at depth z.
  BoxCollision2D* NewStaticBox(float x, float y, float z, const Float2& size) {
    Entity* entity = NewEntity(true);
    GetTransformOfEntity(entity)->SetWorldPosition(Float3{x, y, z});
    BoxCollision2D* box = AddBox(entity);
    box->size = size;
    box->RebuildShapes(false, nullptr);
    return box;
  }
  // Five unit boxes along the x axis at x = 0, 2, .. 8, at depth 0 or at their own x.
  void NewRow(bool deep) {
    for (int i = 0; i < 5; ++i) {
      const float x = 2.0f * static_cast<float>(i);
      NewStaticBox(x, 0.0f, deep ? x : 0.0f, Float2{1.0f, 1.0f});
    }
  }
};

TEST_F(QueryBindings2DTest, ACastFromInsideAColliderReportsItAtTheStartOnlyWhenAsked) {
  NewStaticBox(0.0f, 0.0f, 0.0f, Float2{2.0f, 2.0f});
  // Distance 0, fraction 0, the normal against the direction; off, the collider is skipped and the
  // caller's record keeps its values.
  EXPECT_EQ(Call("CastFromInside"), "0 0 -1 0 BoxCollision2D | 1 | -1 0 0 0 none");
}

TEST_F(QueryBindings2DTest, AShortArrayTakesTheNearestHitsAndALongOneKeepsItsLastElements) {
  NewRow(false);
  // Unlimited, the cast runs the long finite length of 100,000 units, its fractions over that.
  EXPECT_EQ(Call("CastIntoShortAndLongArrays"),
            "2 9.5 0.095 -1 0 BoxCollision2D 11.5 0.115 -1 0 BoxCollision2D | 5 17.5 0.000175 -7 True");
}

TEST_F(QueryBindings2DTest, DepthBoundsInEitherOrderSelectTheSameColliders) {
  NewRow(true);
  EXPECT_EQ(Call("CastBetweenDepths"), "2 2 0 11.5=11.5:True 13.5=13.5:True");
}

TEST_F(QueryBindings2DTest, TheOverlapFormsAgreeAndAnAreaTakesItsCornersInEitherOrder) {
  NewRow(false);
  NewStaticBox(-3.0f, 0.0f, 0.0f, Float2{1.0f, 1.0f});
  EXPECT_EQ(Call("FindInBox"), "True 2 1 True 2 True");
}

TEST_F(QueryBindings2DTest, AnIgnoredPairIsIgnoredBothWaysAndNeverWithItself) {
  BoxCollision2D* ground = NewGround(20.0f);
  Entity* entity = NewEntity(true);
  GetTransformOfEntity(entity)->SetWorldPosition(Float3{0.0f, 0.49f, 0.0f});
  RigidBodyComponent2D* box = AddBody(entity);
  BoxCollision2D* boxCollider = AddBox(entity);
  Steps(3);
  EXPECT_EQ(Call("IgnorePair", {ground, boxCollider}), "True False True True");
  EXPECT_TRUE(module->IsPairIgnored(ground, boxCollider));
  // The refreshed contact is gone from the next step on: the box falls through.
  Steps(30);
  EXPECT_LT(PositionOf(box).y, 0.0f);
}

}  // namespace
