// The 2D colliders and their kinds driven from C# through their bindings on the real runtime: edge
// points refused below two, polygon paths and their index check, the circle and capsule settings
// against the live shapes, and a shapeless collider's bounds and fallback friction.
#include <gtest/gtest.h>

#include <sstream>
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
  const uint32_t before = GetRegisteredObjectCount();
  EXPECT_EQ(Call("MakeMaterial", {body, box}), "Ice 0 0.5 0 0.5");
  // Its creation entered it in the object table, once.
  EXPECT_EQ(GetRegisteredObjectCount(), before + 1);
  Object* found = FindRegisteredObjectById(body->material);
  ASSERT_NE(found, nullptr);
  ASSERT_TRUE(IsA(found, &SurfaceMaterial2D::typeInfo));
  const auto* material = static_cast<const SurfaceMaterial2D*>(found);
  EXPECT_STREQ(material->GetName(), "Ice");
  ASSERT_EQ(box->bodyShapes.size, 1u);
  EXPECT_EQ(box->bodyShapes.data[0]->friction, 0.0f);
}

// A box's wrapper is of its own class, whose size rows reach the live shape.
TEST_F(ColliderBindings2DTest, ABoxIsItsOwnClassAndItsSizeReachesItsShape) {
  Entity* entity = NewEntity(true);
  BoxCollision2D* box = AddBox(entity);
  // A new box is a unit square.
  EXPECT_EQ(Call("TuneBox", {box}), "1 1 2 0.5");
  EXPECT_EQ(box->size.x, 2.0f);
  EXPECT_EQ(box->size.y, 0.5f);
  ASSERT_EQ(box->bodyShapes.size, 1u);
  const AABB bounds = box->GetBounds();
  EXPECT_NEAR(bounds.extent.x, 1.0f, 0.05f);
  EXPECT_NEAR(bounds.extent.y, 0.25f, 0.05f);
}

// Reset restores the points of a new edge and rebuilds its chain from them.
TEST_F(ColliderBindings2DTest, AnEdgeResetFromAScriptTakesANewEdgesPointsAndShapes) {
  auto* fresh = static_cast<EdgeCollision2D*>(AddNewComponentOfClass(NewEntity(false), kClassIdEdgeCollision2D));
  ASSERT_EQ(fresh->points.size, 2u);
  Entity* entity = NewEntity(true);
  auto* edge = static_cast<EdgeCollision2D*>(AddNewComponentOfClass(entity, kClassIdEdgeCollision2D));
  EXPECT_EQ(Call("ResetEdge", {edge}), "2 1");
  ASSERT_EQ(edge->points.size, 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(edge->points.data[i].x, fresh->points.data[i].x);
    EXPECT_EQ(edge->points.data[i].y, fresh->points.data[i].y);
  }
  ASSERT_EQ(edge->bodyShapes.size, 1u);
  const AABB bounds = edge->GetBounds();
  const float halfWidth = 0.5f * (fresh->points.data[1].x - fresh->points.data[0].x);
  EXPECT_NEAR(bounds.extent.x, halfWidth, 0.05f);
  EXPECT_NEAR(bounds.extent.y, 0.0f, 0.05f);
}

// A unit box with a sibling box 3 to its right on the same body, and a box of another Entity 6 to
// its right: the sweep meets the sibling first (travel 2) unless siblings are left out (travel 5).
TEST_F(ColliderBindings2DTest, AColliderCastLeavesOutItsSiblingsWhenAsked) {
  Entity* entity = NewEntity(true);
  AddBody(entity);
  BoxCollision2D* cast = AddBox(entity);
  cast->SetSize(Float2{1.0f, 1.0f});
  BoxCollision2D* sibling = AddBox(entity);
  sibling->SetSize(Float2{1.0f, 1.0f});
  sibling->SetOffset(Float2{3.0f, 0.0f});
  Entity* other = NewEntity(true);
  GetTransformOfEntity(other)->SetWorldPosition(Float3{6.0f, 0.0f, 0.0f});
  AddBox(other)->SetSize(Float2{1.0f, 1.0f});
  ASSERT_EQ(cast->bodyShapes.size, 1u);
  ASSERT_EQ(sibling->bodyShapes.size, 1u);
  const std::string text = Call("CastPastSiblings", {cast});
  std::istringstream read(text);
  int32_t met = 0, past = 0;
  float first = 0.0f, beyond = 0.0f;
  read >> met >> first >> past >> beyond;
  EXPECT_EQ(met, 2) << text;
  EXPECT_NEAR(first, 2.0f, 0.05f) << text;
  EXPECT_EQ(past, 1) << text;
  EXPECT_NEAR(beyond, 5.0f, 0.05f) << text;
}

// Kinematic from a script changes the engine body of a dynamic component only, never its kind.
TEST_F(ColliderBindings2DTest, KinematicFromAScriptChangesOnlyADynamicBodysEngineBody) {
  RigidBodyComponent2D* dynamic = AddBody(NewEntity(true));
  ASSERT_NE(dynamic->GetEngineBody(), nullptr);
  EXPECT_EQ(Call("MakeKinematic", {dynamic}), "0");
  EXPECT_EQ(EngineOf(dynamic).bodyType, kBodyKinematic);
  EXPECT_EQ(Call("MakeDynamic", {dynamic}), "0");
  EXPECT_EQ(EngineOf(dynamic).bodyType, kBodyDynamic);
  RigidBodyComponent2D* fixed = AddBody(NewEntity(true));
  fixed->SetBodyType(kBodyKindStatic2D);
  EXPECT_EQ(Call("MakeKinematic", {fixed}), "2");
  EXPECT_EQ(EngineOf(fixed).bodyType, kBodyStatic);
}

}  // namespace
