// The 2D colliders and their kinds driven from C# through their bindings on the real runtime: edge
// points refused below two, polygon paths and their index check, the circle and capsule settings
// against the live shapes, and a shapeless collider's bounds and fallback friction.
#include <gtest/gtest.h>

#include <string>

#include "foundation/tests/report_capture.h"
#include "objects/core/object_table.h"
#include "physics2d/colliders/edge_collision_2d.h"
#include "physics2d/colliders/polygon_collision_2d.h"
#include "physics2d/colliders/primitive_colliders_2d.h"
#include "physics2d/engine/shapes.h"
#include "physics2d/module/surface_material_2d.h"
#include "physics2d/tests/managed/managed_bindings_2d_test_support.h"

namespace {

class ColliderBindings2DTest : public ManagedBindings2DTest {
 protected:
  ColliderBindings2DTest() { callClass = "Physics2DColliderCalls"; }
};

TEST_F(ColliderBindings2DTest, AnEdgeKeepsItsPointsWhenGivenFewerThanTwo) {
  Entity* entity = NewEntity(true);
  auto* edge = static_cast<EdgeCollision2D*>(AddNewComponentOfClass(entity, kClassIdEdgeCollision2D));
  ReportCapture reports;
  EXPECT_EQ(Call("EditEdge", {edge}), "True False 2 3 1");
  EXPECT_EQ(edge->points.size, 3u);
  EXPECT_EQ(edge->bodyShapes.size, 1u);
  EXPECT_EQ(reports.Count(), 1u);
}

TEST_F(ColliderBindings2DTest, APolygonPathIndexNotBelowTheCountRaisesArgumentException) {
  Entity* entity = NewEntity(true);
  auto* polygon = static_cast<PolygonCollision2D*>(AddNewComponentOfClass(entity, kClassIdPolygonCollision2D));
  EXPECT_EQ(Call("EditPolygon", {polygon}), "2 6 3 ArgumentException ArgumentException");
  EXPECT_EQ(polygon->GetPaths().GetPathCount(), 2u);
  EXPECT_GT(polygon->bodyShapes.size, 0u);
}

TEST_F(ColliderBindings2DTest, TheCircleAndCapsuleSettingsReachTheirShapes) {
  Entity* first = NewEntity(true);
  auto* circle = static_cast<CircleCollision2D*>(AddNewComponentOfClass(first, kClassIdCircleCollision2D));
  Entity* second = NewEntity(true);
  GetTransformOfEntity(second)->SetWorldPosition(Float3{10.0f, 0.0f, 0.0f});
  auto* capsule = static_cast<CapsuleCollision2D*>(AddNewComponentOfClass(second, kClassIdCapsuleCollision2D));
  EXPECT_EQ(Call("TuneCircleAndCapsule", {circle, capsule}), "2.5 3 1 True");
  ASSERT_EQ(circle->bodyShapes.size, 1u);
  EXPECT_FLOAT_EQ(circle->bodyShapes.data[0]->shape->radius, 2.5f);
  EXPECT_EQ(circle->offset.x, 0.5f);
  EXPECT_TRUE(circle->bodyShapes.data[0]->trigger);
  EXPECT_EQ(capsule->direction, 1);
}

TEST_F(ColliderBindings2DTest, AColliderWithoutShapesHasNoExtentAndTheDefaultMaterialsFriction) {
  auto* material = static_cast<SurfaceMaterial2D*>(
      CreateObjectOfType(&SurfaceMaterial2D::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  ASSERT_NE(material, nullptr);
  material->ResetToDefaults();
  material->AssignSurfaceFriction(0.25f);
  settings->defaultMaterial = material->GetObjectId();
  Entity* entity = NewEntity(false);
  GetTransformOfEntity(entity)->SetWorldPosition(Float3{3.0f, 4.0f, 5.0f});
  auto* circle = static_cast<CircleCollision2D*>(AddNewComponentOfClass(entity, kClassIdCircleCollision2D));
  ASSERT_EQ(circle->bodyShapes.size, 0u);
  EXPECT_EQ(Call("Shapeless", {circle}), "3 4 5 0 0 0.25 True");
}

// The material a script makes is the body's; the collider's shapes take its values.
TEST_F(ColliderBindings2DTest, AMaterialMadeByAScriptReachesTheBodysColliders) {
  Entity* entity = NewEntity(true);
  RigidBodyComponent2D* body = AddBody(entity);
  BoxCollision2D* box = AddBox(entity);
  EXPECT_EQ(Call("MakeMaterial", {body, box}), "Ice 0 0.5 0 0.5");
  Object* found = FindRegisteredObjectById(body->material);
  ASSERT_NE(found, nullptr);
  ASSERT_TRUE(IsA(found, &SurfaceMaterial2D::typeInfo));
  const auto* material = static_cast<const SurfaceMaterial2D*>(found);
  EXPECT_STREQ(material->GetName(), "Ice");
  ASSERT_EQ(box->bodyShapes.size, 1u);
  EXPECT_EQ(box->bodyShapes.data[0]->friction, 0.0f);
}

}  // namespace
