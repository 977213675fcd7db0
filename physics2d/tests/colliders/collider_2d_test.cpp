/*
 * Checks how box, circle and capsule colliders turn their settings and transform into engine
 * shapes, and how those settings are stored, repaired and limited. Active colliders are built
 * through the shared fixture, and the tests then inspect the first body shape, its geometry and
 * the build counter. Loose colliders, outside any entity, serve for storage, remapping and
 * validation. Where a test writes a field directly, nothing reaches the shapes until a rebuild or
 * a setter that rebuilds follows. Shapes on the static ground body hold world positions, whereas
 * those on a rigid body hold positions in the space of that body.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "foundation/math/quaternion.h"
#include "foundation/tests/report_capture.h"
#include "physics2d/colliders/primitive_colliders_2d.h"
#include "physics2d/engine/contact.h"
#include "physics2d/module/surface_material_2d.h"
#include "physics2d/tests/colliders/collider_2d_test_support.h"
#include "serialization/archives/reference_remapper.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A unit quaternion about z, with the angle in radians and halved as quaternions need: a quarter
// turn gives z and w of about 0.7071 each.
Quat TurnZ(float angle) { return Quat{0.0f, 0.0f, std::sin(0.5f * angle), std::cos(0.5f * angle)}; }

// The cast is unchecked, so the collider must hold at least one shape and that shape must be a
// polygon. Callers assert the shape count first where it could be zero. The reference is only good
// until the next rebuild.
const PolygonShape2D& PolygonOf(const CollisionComponent2D& collider) {
  return *static_cast<const PolygonShape2D*>(collider.bodyShapes.data[0]->shape);
}

// For a box the mean of the corners is its centre, whatever corner the polygon starts with and
// whichever way it winds. The polygon must have at least one vertex, as the sum is divided by
// their number.
Float2 PolygonMean(const PolygonShape2D& polygon) {
  Float2 sum{0.0f, 0.0f};
  for (int32_t i = 0; i < polygon.vertexCount; ++i) sum += polygon.vertices[i];
  return (1.0f / static_cast<float>(polygon.vertexCount)) * sum;
}

TEST_F(Collider2DTest, AColliderWithoutARigidBodyBuildsOnTheStaticBodyAndRebuildsWhenMoved) {
  Entity* entity = NewEntity(true);
  TransformComponent* transform = GetTransformOfEntity(entity);
  transform->SetLocalPosition(Float3{3.0f, 2.0f, 0.0f});
  transform->SetLocalRotation(TurnZ(0.5f));
  BoxCollision2D* box = AddBox(entity);
  ASSERT_EQ(box->bodyShapes.size, 1u);
  EXPECT_EQ(box->GetEngineBody(), GetSceneGroundBody2D());
  EXPECT_EQ(box->GetAttachedRigidBody(true), nullptr);
  // With no rigid body in between, the shape matrix is the whole world matrix of the entity, which
  // is why the corners average to x = 3.
  EXPECT_TRUE(Matrix44::EqualsWithin(box->shapeMatrix, transform->GetLocalToWorldMatrix(), 1e-6f));
  EXPECT_NEAR(PolygonMean(PolygonOf(*box)).x, 3.0f, 1e-5f);
  const uint32_t builds = box->buildCount;
  transform->SetLocalPosition(Float3{4.0f, 2.0f, 0.0f});
  EXPECT_EQ(box->buildCount, builds + 1);
  EXPECT_NEAR(PolygonMean(PolygonOf(*box)).x, 4.0f, 1e-5f);
  transform->SetLocalRotation(TurnZ(1.0f));
  EXPECT_EQ(box->buildCount, builds + 2);
  // While the physics writes poses back the colliders ignore the moves.
  GetPhysics2DModule()->SetColliderTransformMessages(false);
  transform->SetLocalPosition(Float3{6.0f, 2.0f, 0.0f});
  GetPhysics2DModule()->SetColliderTransformMessages(true);
  // Switching the messages back on does not replay the move that was missed, so the count stays
  // where the turn left it. The switch has to be restored, or later moves would go unnoticed too.
  EXPECT_EQ(box->buildCount, builds + 2);
}

TEST_F(Collider2DTest, OnItsOwnRigidBodyAMoveOrTurnRebuildsNothingAndAScaleChangeRebuilds) {
  Entity* entity = NewEntity(true);
  RigidBodyComponent2D* body = AddBody(entity);
  BoxCollision2D* box = AddBox(entity);
  ASSERT_EQ(box->bodyShapes.size, 1u);
  EXPECT_EQ(box->GetEngineBody(), body->GetEngineBody());
  TransformComponent* transform = GetTransformOfEntity(entity);
  const uint32_t builds = box->buildCount;
  transform->SetLocalPosition(Float3{5.0f, -1.0f, 0.0f});
  transform->SetLocalRotation(TurnZ(0.7f));
  // The move and the turn go into the body and not into the shape, so no rebuild is needed. Scale
  // has no place in a body pose, which is why the change below does cost a build.
  EXPECT_EQ(box->buildCount, builds);
  // The body took the pose; the shape stays in body space around the origin.
  EXPECT_NEAR(body->GetEngineBody()->transform.position.x, 5.0f, 1e-5f);
  EXPECT_NEAR(PolygonMean(PolygonOf(*box)).x, 0.0f, 1e-5f);
  transform->SetLocalScale(Float3{2.0f, 1.0f, 1.0f});
  EXPECT_EQ(box->buildCount, builds + 1);
  // The half width of 0.5 doubles to 1. Squaring the coordinate makes the check independent of
  // whether the first corner is on the left or the right.
  EXPECT_NEAR(PolygonOf(*box).vertices[0].x * PolygonOf(*box).vertices[0].x, 1.0f, 1e-4f);
}

TEST_F(Collider2DTest, OnItsOwnRigidBodyTheShapeKeepsTheTiltAndTheBodyTheTurn) {
  // Turned 0.5 about z and tilted 60 degrees about x: the body takes the turn, the shape the tilt
  // (its height seen from the front halves).
  Entity* entity = NewEntity(true);
  const float half = 0.5f * static_cast<float>(60.0 * DegreesToRadians);
  const Quat tilt{std::sin(half), 0.0f, 0.0f, std::cos(half)};
  // The order of the product matters: the tilt is applied first and the turn about z after it. The
  // other way round the tilt would shear the turned box, and its corners would no longer line up
  // with the axes of the body.
  GetTransformOfEntity(entity)->SetLocalRotation(TurnZ(0.5f) * tilt);
  RigidBodyComponent2D* body = AddBody(entity);
  BoxCollision2D* box = AddBox(entity);
  ASSERT_EQ(box->bodyShapes.size, 1u);
  EXPECT_NEAR(body->GetEngineBody()->motion.a, 0.5f, 1e-5f);
  const PolygonShape2D& polygon = PolygonOf(*box);
  for (int32_t i = 0; i < polygon.vertexCount; ++i) {
    // The width is untouched by a tilt about x, so the corners stay at 0.5, while the half height
    // becomes 0.5 times the cosine of 60 degrees, or 0.25.
    EXPECT_NEAR(std::fabs(polygon.vertices[i].x), 0.5f, 1e-5f);
    EXPECT_NEAR(std::fabs(polygon.vertices[i].y), 0.25f, 1e-5f);
  }
}

TEST_F(Collider2DTest, ReparentingUnderARigidBodyRebuildsOntoItsBody) {
  Entity* parent = NewEntity(true);
  GetTransformOfEntity(parent)->SetLocalPosition(Float3{10.0f, 0.0f, 0.0f});
  GetTransformOfEntity(parent)->SetLocalRotation(TurnZ(0.5f * 3.14159265f));
  RigidBodyComponent2D* parentBody = AddBody(parent);
  Entity* child = NewEntity(true);
  GetTransformOfEntity(child)->SetLocalPosition(Float3{11.0f, 2.0f, 0.0f});
  BoxCollision2D* box = AddBox(child);
  ASSERT_EQ(box->GetEngineBody(), GetSceneGroundBody2D());
  GetTransformOfEntity(child)->SetParent(GetTransformOfEntity(parent), kSetParentKeepWorldPose);
  ASSERT_EQ(box->bodyShapes.size, 1u);
  EXPECT_EQ(box->GetEngineBody(), parentBody->GetEngineBody());
  // The old shape must have left the ground body; otherwise the box would collide in two places.
  EXPECT_EQ(GetSceneGroundBody2D()->shapeCount, 0);
  // In the space of the parent's body, turned a quarter turn, the child sits at (2, -1).
  const Float2 mean = PolygonMean(PolygonOf(*box));
  // The child is (1, 2) away from the parent in world space. Undoing the quarter turn maps (x, y)
  // to (y, -x), which gives (2, -1).
  EXPECT_NEAR(mean.x, 2.0f, 1e-5f);
  EXPECT_NEAR(mean.y, -1.0f, 1e-5f);
}


TEST_F(Collider2DTest, TheBaseFieldsAreStoredInOrderAndReadInEveryForm) {
  BoxCollision2D* source = NewLooseAtDefaults<BoxCollision2D>();
  source->density = 2.5f;
  source->material = 91;
  source->triggerFlag = 1;
  source->effectorFlag = 1;
  source->offset = Float2{-1.5f, 0.25f};
  source->size = Float2{3.0f, 4.0f};
  const std::vector<uint8_t> bytes = WriteStoredBytes(*source);
  // The size is the last field: its x starts at 44 and its y at 48, so the record ends at 52. The
  // two flags take bytes 32 and 33, and the offset starts at the next multiple of four, 36.
  ASSERT_EQ(bytes.size(), 52u);
  EXPECT_EQ(bytes[12], 1);  // enabled
  EXPECT_EQ(FloatAt(bytes, 16), 2.5f);
  EXPECT_EQ(bytes[32], 1);
  EXPECT_EQ(bytes[33], 1);
  EXPECT_EQ(FloatAt(bytes, 36), -1.5f);
  EXPECT_EQ(FloatAt(bytes, 40), 0.25f);
  EXPECT_EQ(FloatAt(bytes, 44), 3.0f);
  // The same checks run for the result of each reader, so all forms have to give back identical
  // values.
  auto expectSame = [](const BoxCollision2D& read) {
    EXPECT_EQ(read.density, 2.5f);
    EXPECT_EQ(read.material, 91);
    EXPECT_EQ(read.triggerFlag, 1);
    EXPECT_EQ(read.effectorFlag, 1);
    EXPECT_EQ(read.offset.x, -1.5f);
    EXPECT_EQ(read.offset.y, 0.25f);
    EXPECT_EQ(read.size.x, 3.0f);
    EXPECT_EQ(read.size.y, 4.0f);
  };
  ExpectEveryReaderGivesBack(*source, bytes, SwappedCollider(bytes), "BoxCollision2D", expectSame);
  // A record cut short takes nothing and says so.
  for (size_t cut : {size_t{10}, size_t{30}, size_t{50}}) {
    SCOPED_TRACE(cut);
    BoxCollision2D* read = NewLooseAtDefaults<BoxCollision2D>();
    ReportCapture reports;
    EXPECT_FALSE(ReadStoredBytes<BinaryReader>(*read, std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut)));
    EXPECT_GE(reports.Count(), 1u);
    EXPECT_EQ(read->density, UnitLimit);
    EXPECT_EQ(read->size.x, UnitLimit);
    EXPECT_EQ(read->material, 0);
  }
}

TEST_F(Collider2DTest, TheRemapperVisitsTheOwnerAndTheMaterialOnly) {
  auto* capsule = NewLooseAtDefaults<CapsuleCollision2D>();
  capsule->material = 5;
  OffsettingRemapper functor;
  ReferenceRemapper remapper;
  remapper.Init(0, true);
  remapper.functor = &functor;
  capsule->RemapReferences(remapper);
  // Two visits mean that the capsule adds no references of its own to those of the base. The
  // functor shifts the ids it sees by 1000, which turns 5 into 1005.
  EXPECT_EQ(functor.visits, 2);
  EXPECT_EQ(capsule->material, 1005);
}

TEST_F(Collider2DTest, ValidationRepairsOffsetsDensitiesSizesAndRadii) {
  BoxCollision2D* box = NewLooseAtDefaults<BoxCollision2D>();
  // One bad component discards the whole offset, so the valid y of 1 becomes 0 as well.
  box->offset = Float2{kNaN, 1.0f};
  box->density = -1.0f;
  // A size that is merely too small is repaired per component and keeps the y of 2. The infinite
  // width below resets both components to the default instead.
  box->size = Float2{0.0f, 2.0f};
  box->ValidateSettings();
  EXPECT_EQ(box->offset.x, 0.0f);
  EXPECT_EQ(box->offset.y, 0.0f);
  EXPECT_EQ(box->density, 0.0f);
  EXPECT_EQ(box->size.x, MinimumShapeSize.replacement);
  EXPECT_EQ(box->size.y, 2.0f);
  box->size = Float2{std::numeric_limits<float>::infinity(), 2.0f};
  box->density = 1e9f;
  box->ValidateSettings();
  EXPECT_EQ(box->size.x, UnitLimit);
  EXPECT_EQ(box->size.y, UnitLimit);
  EXPECT_EQ(box->density, MaximumPhysicsValue.replacement);
  CircleCollision2D* circle = NewLooseAtDefaults<CircleCollision2D>();
  // Three kinds of bad radius have three different repairs: not a number falls back to the
  // default, too small rises to the minimum, and too large drops to the maximum.
  for (auto [stored, repaired] : {std::pair{kNaN, DefaultRadius}, std::pair{0.0f, MinimumShapeSize.replacement},
                                  std::pair{1e9f, MaximumPhysicsValue.replacement}}) {
    circle->radius = stored;
    circle->ValidateSettings();
    EXPECT_EQ(circle->radius, repaired);
  }
  CapsuleCollision2D* capsule = NewLooseAtDefaults<CapsuleCollision2D>();
  // A direction outside the known ones becomes vertical when validated.
  capsule->direction = 2;
  capsule->ValidateSettings();
  EXPECT_EQ(capsule->direction, kCapsuleVertical2D);
}

// A version 1 circle kept its offset under the former centre name.
struct FormerCircle {
  // The version stored with the data is what lets the reader recognise the old layout, so it must
  // stay 1 here.
  static constexpr int16_t kTransferVersion = 1;
  float radius = 2.0f;
  Float2 centre{0.5f, -0.5f};
  // The field names given here go with the stored data, so the old spelling of the centre must be
  // kept for the test to exercise the conversion.
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(radius, "radius");
    TransferValueField(centre, "centre", archive);
  }
};

TEST_F(Collider2DTest, AVersionOneCircleTakesItsOffsetFromTheOldCentre) {
  FormerCircle old;
  // Passing the class name lets the data of the stand-alone struct be read as if a circle collider
  // had stored it.
  auto* read = ReadLooseNamed<CircleCollision2D>(old, "CircleCollision2D");
  EXPECT_EQ(read->radius, 2.0f);
  EXPECT_EQ(read->offset.x, 0.5f);
  EXPECT_EQ(read->offset.y, -0.5f);
}

SurfaceMaterial2D* NewMaterial(float friction, float bounce) {
  auto* material = static_cast<SurfaceMaterial2D*>(
      CreateObjectOfType(&SurfaceMaterial2D::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  // The reset comes before the two assignments, as it would otherwise overwrite the friction and
  // bounce asked for.
  material->ResetToDefaults();
  material->AssignSurfaceFriction(friction);
  material->AssignSurfaceBounce(bounce);
  return material;
}

TEST_F(Collider2DTest, TheMaterialIsTheOwnElseTheRigidBodysElseTheDefaultElseTheBuiltInValues) {
  SurfaceMaterial2D* own = NewMaterial(0.1f, 0.2f);
  SurfaceMaterial2D* ofBody = NewMaterial(0.3f, 0.4f);
  SurfaceMaterial2D* byDefault = NewMaterial(0.5f, 0.6f);
  struct Case {
    bool own, ofBody, byDefault;
    float friction, bounce;
  };
  // Each source has its own pair of values, so the numbers found on the shape tell which material
  // was used. The rows remove one source at a time, from the strongest to the weakest, and the
  // last falls back to constants.
  const Case cases[] = {{true, true, true, 0.1f, 0.2f},
                        {false, true, true, 0.3f, 0.4f},
                        {false, false, true, 0.5f, 0.6f},
                        {false, false, false, DefaultFriction, 0.0f}};
  Entity* entity = NewEntity(true);
  RigidBodyComponent2D* body = AddBody(entity);
  BoxCollision2D* box = AddBox(entity);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.friction);
    settings->defaultMaterial = c.byDefault ? byDefault->GetObjectId() : 0;
    body->SetMaterial(c.ofBody ? ofBody->GetObjectId() : 0);
    box->SetMaterial(c.own ? own->GetObjectId() : 0);
    // The default material is written straight into a settings field, which tells no collider
    // about it, so the box is asked to take the values over.
    box->ApplyMaterialToShapes();
    ASSERT_EQ(box->bodyShapes.size, 1u);
    EXPECT_EQ(box->bodyShapes.data[0]->friction, c.friction);
    EXPECT_EQ(box->bodyShapes.data[0]->bounciness, c.bounce);
    EXPECT_EQ(box->GetBounciness(), c.bounce);
  }
}

TEST_F(Collider2DTest, DensityCountsOnlyOnADynamicBodyThatTakesItsMassFromItsColliders) {
  Entity* entity = NewEntity(true);
  RigidBodyComponent2D* body = AddBody(entity);
  BoxCollision2D* box = AddBox(entity);
  // Both the density and the mass switch are plain field writes here, so each is followed by a
  // forced rebuild. SetDensity further down brings the field and the shape up to date by itself.
  box->density = 7.0f;
  box->RebuildShapes(true, nullptr);
  EXPECT_EQ(box->bodyShapes.data[0]->density, UnitLimit);  // the body's own mass counts
  body->massFromColliders = 1;
  box->RebuildShapes(true, nullptr);
  EXPECT_EQ(box->bodyShapes.data[0]->density, 7.0f);
  box->SetDensity(3.0f);
  EXPECT_EQ(box->density, 3.0f);
  EXPECT_EQ(box->bodyShapes.data[0]->density, 3.0f);
  body->SetBodyType(kBodyKindKinematic2D);
  // The capture starts after the body kind has changed, so the one report counted comes from
  // SetDensity alone.
  ReportCapture reports;
  box->SetDensity(5.0f);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.Reports()[0].flags & kReportWarning, kReportWarning);
  EXPECT_EQ(reports.Reports()[0].contextObjectId, static_cast<int32_t>(box->GetObjectId()));
  // The refused value leaves the stored density at 3, while the shape already went back to the
  // neutral density when the body stopped being dynamic.
  EXPECT_EQ(box->density, 3.0f);
  EXPECT_EQ(box->bodyShapes.data[0]->density, UnitLimit);
}

TEST_F(Collider2DTest, TheCircleRadiusFollowsTheLargerScaleAndItsCentreTheMatrix) {
  Entity* entity = NewEntity(true);
  TransformComponent* transform = GetTransformOfEntity(entity);
  transform->SetLocalPose(Float3{5.0f, 0.0f, 0.0f}, Quat{0.0f, 0.0f, 0.0f, 1.0f}, Float3{2.0f, 3.0f, 1.0f});
  auto* circle = AddCollider<CircleCollision2D>(entity, kClassIdCircleCollision2D);
  // The offset is written without a setter; the radius change on the next line rebuilds and picks
  // it up.
  circle->offset = Float2{1.0f, 0.0f};
  circle->SetRadius(1.0f);
  ASSERT_EQ(circle->bodyShapes.size, 1u);
  const auto& shape = *static_cast<const CircleShape2D*>(circle->bodyShapes.data[0]->shape);
  // A circle cannot become an ellipse, so the radius of 1 takes the larger scale, 3. The centre
  // goes through the full matrix: 5 plus an offset of 1 times the x scale of 2 gives 7.
  EXPECT_FLOAT_EQ(shape.radius, 3.0f);
  EXPECT_FLOAT_EQ(shape.centre.x, 7.0f);
  EXPECT_FLOAT_EQ(shape.centre.y, 0.0f);
  // A change within the tolerance does nothing.
  const uint32_t builds = circle->buildCount;
  circle->SetRadius(1.0f + 0.5f * RadiusChangeEpsilon);
  EXPECT_EQ(circle->buildCount, builds);
}

TEST_F(Collider2DTest, MirroredBoxesBuildAndFlattenedOnesBuildNothing) {
  struct Case {
    Float3 scale;
    size_t shapes;
    uint32_t state;
  };
  // A negative x scale reverses the winding of the corners but must still yield a proper polygon.
  // A zero y scale leaves no area, and the state then says that nothing was built, which is
  // different from done. The scale is set before the collider is added, so the first build sees
  // it.
  for (const Case& c : {Case{{-1.0f, 1.0f, 1.0f}, 1, kShapeBuildDone2D}, Case{{1.0f, 0.0f, 1.0f}, 0, kShapeBuildNothing2D}}) {
    SCOPED_TRACE(c.scale.y);
    Entity* entity = NewEntity(true);
    GetTransformOfEntity(entity)->SetLocalScale(c.scale);
    BoxCollision2D* box = AddBox(entity);
    EXPECT_EQ(box->bodyShapes.size, c.shapes);
    EXPECT_EQ(box->shapeBuildState, c.state);
    if (c.shapes == 1) {
      EXPECT_EQ(PolygonOf(*box).vertexCount, 4);
    }
  }
}

TEST_F(Collider2DTest, ABoxJustAboveTheWeldDistanceKeepsItsFourCorners) {
  // Both weld tolerances agree: the engine does not collapse an accepted small box into its unit box.
  Entity* entity = NewEntity(true);
  BoxCollision2D* box = AddBox(entity);
  // Half of 0.004 puts the corners at 0.002 from the centre. Writing the size directly avoids the
  // setter, so the rebuild is called by hand.
  box->size = Float2{0.004f, 0.004f};
  box->RebuildShapes(true, nullptr);
  ASSERT_EQ(box->bodyShapes.size, 1u);
  const PolygonShape2D& polygon = PolygonOf(*box);
  ASSERT_EQ(polygon.vertexCount, 4);
  for (int32_t i = 0; i < 4; ++i) EXPECT_NEAR(std::fabs(polygon.vertices[i].x), 0.002f, 1e-6f);
  box->size = Float2{0.003f, 0.003f};  // welds apart, but its edges are too short
  box->RebuildShapes(true, nullptr);
  // A rebuild that fails also removes the shape built before it; the box does not keep its former
  // outline.
  EXPECT_EQ(box->bodyShapes.size, 0u);
  EXPECT_EQ(box->shapeBuildState, kShapeBuildNothing2D);
}

TEST_F(Collider2DTest, AVerticalCapsuleWiderThanTallKeepsItsEndPointsTheMinimumApart) {
  Entity* entity = NewEntity(true);
  GetTransformOfEntity(entity)->SetLocalPosition(Float3{1.0f, 2.0f, 0.0f});
  auto* capsule = AddCollider<CapsuleCollision2D>(entity, kClassIdCapsuleCollision2D);
  capsule->SetSize(Float2{2.0f, 1.0f});
  ASSERT_EQ(capsule->bodyShapes.size, 1u);
  const auto* shape = static_cast<const CapsuleShape2D*>(capsule->bodyShapes.data[0]->shape);
  EXPECT_FLOAT_EQ(shape->radius, 1.0f);
  // Upright, the radius is half the width, 1, and the straight part would be 1 - 2 = -1 long. It
  // is held at the minimum instead, and the two end points stay centred on the entity at y = 2.
  EXPECT_NEAR(shape->point2.y - shape->point1.y, static_cast<float>(MinimumShapeSize.bound), 1e-6f);
  EXPECT_NEAR(0.5f * (shape->point1.y + shape->point2.y), 2.0f, 1e-6f);
  EXPECT_FLOAT_EQ(shape->point1.x, 1.0f);
  // Every direction but 0 builds horizontally: the same capsule laid down has radius 0.5.
  capsule->SetDirection(2);
  ASSERT_EQ(capsule->bodyShapes.size, 1u);
  // The shape is fetched anew because the change of direction rebuilt it. Now the height gives the
  // radius of 0.5, and the straight part is 2 - 1 = 1 long.
  shape = static_cast<const CapsuleShape2D*>(capsule->bodyShapes.data[0]->shape);
  EXPECT_FLOAT_EQ(shape->radius, 0.5f);
  EXPECT_NEAR(shape->point2.x - shape->point1.x, 1.0f, 1e-5f);
}

TEST(ValidateConvexPoints, RefusesTooManyCollinearAndTinyOutlinesAndAcceptsASquare) {
  // The first eight points walk round a 2 by 2 square and the ninth is its middle, so the same
  // array serves for a refused count of nine and an accepted one of eight.
  const Float2 nine[9] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {1, 1}};
  const Float2 line[3] = {{0, 0}, {1, 0}, {2, 0}};
  // The squared edge length comes out at half the limit, so the outline is refused for its size
  // although its form is a proper square.
  const float side = std::sqrt(0.5f * EdgeLengthSquaredEpsilon);
  const Float2 tiny[4] = {{0, 0}, {side, 0}, {side, side}, {0, side}};
  const Float2 unit[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const Float2 clockwise[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  EXPECT_FALSE(ValidateConvexPoints(nine, 9));
  EXPECT_FALSE(ValidateConvexPoints(line, 3));
  EXPECT_FALSE(ValidateConvexPoints(tiny, 4));
  // Two points enclose no area, however well placed they are.
  EXPECT_FALSE(ValidateConvexPoints(unit, 2));
  EXPECT_TRUE(ValidateConvexPoints(unit, 4));
  EXPECT_TRUE(ValidateConvexPoints(clockwise, 4));
  EXPECT_TRUE(ValidateConvexPoints(nine, 8));  // the ring of eight, three on each side
}

TEST_F(Collider2DTest, NonFiniteRadiiAndOffsetsNeverReachTheShapes) {
  Entity* entity = NewEntity(true);
  auto* circle = AddCollider<CircleCollision2D>(entity, kClassIdCircleCollision2D);
  circle->SetRadius(2.0f);
  circle->SetOffset(Float2{0.5f, 0.0f});
  // The two setters treat a bad value differently: the radius falls back to its default, while the
  // offset is refused with a report and keeps its last good value of 0.5.
  circle->SetRadius(kNaN);
  EXPECT_EQ(circle->radius, DefaultRadius);
  {
    ReportCapture reports;
    circle->SetOffset(Float2{kNaN, 0.0f});
    EXPECT_EQ(reports.Count(), 1u);
  }
  EXPECT_EQ(circle->offset.x, 0.5f);
  ASSERT_EQ(circle->bodyShapes.size, 1u);
  const BodyShape2D* shape = circle->bodyShapes.data[0];
  ASSERT_EQ(shape->proxyCount, 1);
  // The bounds in the proxy are checked as well as the fields, since a value that is not a number
  // there would make overlap comparisons come out false.
  const Bounds2D& bounds = shape->proxies[0].bounds;
  EXPECT_TRUE(std::isfinite(bounds.lower.x) && std::isfinite(bounds.lower.y));
  EXPECT_TRUE(std::isfinite(bounds.upper.x) && std::isfinite(bounds.upper.y));
  const AABB box = circle->GetBounds();
  EXPECT_NEAR(box.center.x, 0.5f, 1e-5f);
  EXPECT_NEAR(box.extent.x, DefaultRadius, 1e-5f);
}

TEST_F(Collider2DTest, BoundsAndPointTestsWithoutAndWithShapes) {
  Entity* entity = NewEntity(false);
  GetTransformOfEntity(entity)->SetLocalPosition(Float3{1.0f, 2.0f, 3.0f});
  BoxCollision2D* box = AddBox(entity);
  EXPECT_EQ(box->bodyShapes.size, 0u);
  AABB bounds = box->GetBounds();
  // Without shapes the bounds shrink to the position of the entity with no extent, so callers get
  // a usable place and not an empty result.
  EXPECT_EQ(bounds.center.x, 1.0f);
  EXPECT_EQ(bounds.center.z, 3.0f);
  EXPECT_EQ(bounds.extent.x, 0.0f);
  EXPECT_FALSE(box->ContainsWorldPoint(Float2{1.0f, 2.0f}));
  entity->SetActive(true);
  ASSERT_EQ(box->bodyShapes.size, 1u);
  // The first point is 0.2 from the centre on both axes, inside the half size of 0.5; the second
  // is a full unit away in x.
  EXPECT_TRUE(box->ContainsWorldPoint(Float2{1.2f, 2.2f}));
  EXPECT_FALSE(box->ContainsWorldPoint(Float2{2.0f, 2.0f}));
  bounds = box->GetBounds();
  // The shapes are flat, so the depth still comes from the transform. The extent is only checked
  // from below, which allows bounds somewhat larger than the box.
  EXPECT_EQ(bounds.center.z, 3.0f);
  EXPECT_GE(bounds.extent.x, 0.5f);
  entity->SetActive(false);
  EXPECT_EQ(box->bodyShapes.size, 0u);
  EXPECT_EQ(GetSceneGroundBody2D()->shapeCount, 0);
}

}  // namespace
