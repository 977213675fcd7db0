/*
 * Checks how colliders turn their settings into PhysX shapes: filter words, flags, poses, sizes,
 * contact offset and pair exclusions. The tests mostly set up an entity, add a collider and read
 * the resulting shape back from the kit, so they cover the whole way from setter to SDK object.
 * Whether a rigid body sits on the entity or an ancestor decides which actor carries the shape and
 * where an offset ends up. Shapes are fetched afresh through GetShape after a change, because a
 * pointer kept from before may no longer be the collider's shape. Some state is shared beyond one
 * test, namely the reported messages and the renderer bounds hooks, so the tests that use it reset
 * it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/math/quaternion.h"
#include "foundation/reporting/report_once.h"
#include "foundation/tests/report_capture.h"
#include "physics/queries/scene_query_hit.h"
#include "physics/system/physics_constants.h"
#include "physics/system/physics_filter_shader.h"
#include "physics/system/physics_step.h"
#include "physics/tests/system/physics_test_support.h"
#include "platform/physics_sdk/px_actor.h"
#include "render/geometry/renderers/renderer_bounds.h"

namespace {

class ColliderTest : public PhysicsTest {
 protected:
  BoxCollision* NewBox(Entity* entity) { return Add<BoxCollision>(entity, kClassIdBoxCollision); }
  void SetFlags(Entity* entity, uint32_t flags) {
    auto* component = Add<FlagsComponent>(entity, kClassIdFlagsComponent);
    component->flags = flags;
    // The entity keeps a combined value of its components' flags, so writing the field alone is
    // not enough. This runs before the collider is added, so its filter words start from the new
    // flags.
    entity->UpdateCombinedComponentFlags();
  }
};

TEST_F(ColliderTest, FilterWordsCarryPairFlagsLayerHandleAndDetectionBits) {
  struct Case {
    uint32_t combinedFlags;
    bool onBody;
    int32_t detectionMode;
    bool collisionsOff;
    uint32_t word0;
    uint32_t word2;
  };
  // In word0 the low byte is the layer and the pair flags sit above it: 0x21C05 is 540 << 8 | 5.
  // Flags 0x3 give the same word as 0x1 alone, so the first bit wins over the second, and with no
  // flags only the layer 5 is left. In word2 a collider without a body has 1, while the two body
  // cases differ by mode and by collisions being off.
  const Case cases[] = {
      {0x1, false, 0, false, 0x21C05, 1},
      {0x2, false, 0, false, (532u << 8) | 5, 1},
      {0x3, false, 0, false, 0x21C05, 1},
      {0x0, true, 2, true, 5, 30},
      {0x0, true, 1, false, 5, 6},
  };
  for (const Case& c : cases) {
    Entity* entity = NewNode();
    entity->SetLayer(5);
    SetFlags(entity, c.combinedFlags);
    if (c.onBody) {
      auto* body = Add<RigidBodyComponent>(entity, kClassIdRigidBodyComponent);
      body->SetContinuousMode(c.detectionMode);
      body->SetCollisionsEnabled(!c.collisionsOff);
    }
    BoxCollision* box = NewBox(entity);
    ASSERT_NE(box->GetShape(), nullptr);
    const PxFilterData simulation = box->GetShape()->getSimulationFilterData();
    const PxFilterData query = box->GetShape()->getQueryFilterData();
    EXPECT_EQ(simulation.word0, c.word0);
    EXPECT_EQ(query.word0, c.word0);
    EXPECT_EQ(simulation.word1, box->GetHandle());
    EXPECT_EQ(query.word1, box->GetHandle());
    // The handle in word1 must lead back to the same collider, because filter data has room for a
    // number and not for a pointer.
    EXPECT_EQ(FindColliderByHandle(simulation.word1), box);
    EXPECT_EQ(simulation.word2, c.word2);
    // Only the simulation data carries the detection bits; the query data leaves that word at zero
    // although the other words match.
    EXPECT_EQ(query.word2, 0u);
    EXPECT_EQ(simulation.word3, 0u);
  }
}

TEST_F(ColliderTest, ARayMeetsTheColliderAloneOutsideItsShape) {
  // A unit box centred at (3, 0, 0); a second box in front of it is not seen by the first's ray.
  Entity* entity = NewNode();
  BoxCollision* box = NewBox(entity);
  box->SetCenter(Float3{3.0f, 0.0f, 0.0f});
  BoxCollision* blocker = NewBox(NewNode());
  blocker->SetCenter(Float3{1.0f, 0.0f, 0.0f});
  SceneQueryHit hit{};
  // The box spans 2.5 to 3.5 in x, so the ray meets its near face at 2.5. A scene-wide ray would
  // have stopped at the blocker, at 0.5. The height of 0.25 shows that the hit point keeps the
  // ray's own offset.
  ASSERT_TRUE(box->IntersectRay(Float3{0.0f, 0.25f, 0.0f}, Float3{1.0f, 0.0f, 0.0f}, kInfiniteDistance, hit));
  EXPECT_NEAR(hit.distance, 2.5f, 1e-4f);
  EXPECT_NEAR(hit.point.x, 2.5f, 1e-4f);
  EXPECT_NEAR(hit.point.y, 0.25f, 1e-4f);
  EXPECT_NEAR(hit.normal.x, -1.0f, 1e-4f);
  EXPECT_EQ(hit.collider, box);
  EXPECT_EQ(hit.faceIndex, -1);
  // The short ray ends at 2.0, before the face at 2.5, and the one at height 2 passes over a box
  // reaching only to 0.5. The last starts at the box's centre, which counts as a miss instead of a
  // hit at distance zero.
  const struct {
    const char* what;
    Float3 origin;
    Float3 direction;
    float distance;
  } misses[] = {{"short", {0, 0, 0}, {1, 0, 0}, 2.0f},
                {"aside", {0, 2, 0}, {1, 0, 0}, kInfiniteDistance},
                {"away", {0, 0, 0}, {-1, 0, 0}, kInfiniteDistance},
                {"inside", {3, 0, 0}, {1, 0, 0}, kInfiniteDistance}};
  for (const auto& miss : misses) {
    EXPECT_FALSE(box->IntersectRay(miss.origin, miss.direction, miss.distance, hit)) << miss.what;
  }
  box->SetEnabled(false);
  EXPECT_FALSE(box->IntersectRay(Float3{0.0f, 0.0f, 0.0f}, Float3{1.0f, 0.0f, 0.0f}, kInfiniteDistance, hit))
      << "no shape";
}

TEST_F(ColliderTest, ShapeFlagsFollowTheTriggerRule) {
  Entity* entity = NewNode();
  BoxCollision* box = NewBox(entity);
  ASSERT_NE(box->GetShape(), nullptr);
  EXPECT_EQ(box->GetShape()->getFlags(), PxShapeFlag::eSIMULATION_SHAPE | PxShapeFlag::eSCENE_QUERY_SHAPE |
                                             PxShapeFlag::eVISUALIZATION);
  box->SetTriggerFlag(true);
  EXPECT_EQ(box->GetShape()->getFlags(),
            PxShapeFlag::eTRIGGER_SHAPE | PxShapeFlag::eSCENE_QUERY_SHAPE | PxShapeFlag::eVISUALIZATION);
  // A triangle mesh on a moving body is queried, never simulated; on a kinematic one it simulates.
  EXPECT_EQ(CollisionComponent::ComputeShapeFlags(11, false, PxGeometryType::eTRIANGLEMESH, true, false),
            PxShapeFlag::eSCENE_QUERY_SHAPE | PxShapeFlag::eVISUALIZATION);
  EXPECT_EQ(CollisionComponent::ComputeShapeFlags(11, false, PxGeometryType::eTRIANGLEMESH, true, true), 11u);
  EXPECT_EQ(CollisionComponent::ComputeShapeFlags(11, false, PxGeometryType::eHEIGHTFIELD, false, false), 11u);
  EXPECT_EQ(CollisionComponent::ComputeShapeFlags(11, true, PxGeometryType::eTRIANGLEMESH, true, false),
            PxShapeFlag::eTRIGGER_SHAPE | PxShapeFlag::eSCENE_QUERY_SHAPE | PxShapeFlag::eVISUALIZATION);
}

TEST_F(ColliderTest, AColliderSitsOnItsNearestActiveAncestorsBodyAtItsRelativePose) {
  Entity* top = NewNode();
  Entity* middle = NewNode(top);
  Entity* leaf = NewNode(middle);
  GetTransformOfEntity(top)->SetWorldPosition(Float3{1.0f, 2.0f, 3.0f});
  const float s = std::sqrt(0.5f);
  GetTransformOfEntity(top)->SetWorldRotation(Quat{0.0f, s, 0.0f, s});
  // The leaf ends up three units along world x from the top entity. It inherits the top's
  // rotation, so only a position offset should remain between the two. The middle entity has no
  // body and must be passed over in the search.
  GetTransformOfEntity(leaf)->SetWorldPosition(Float3{4.0f, 2.0f, 3.0f});
  auto* body = Add<RigidBodyComponent>(top, kClassIdRigidBodyComponent);
  BoxCollision* box = NewBox(leaf);
  ASSERT_NE(box->GetShape(), nullptr);
  EXPECT_EQ(box->GetShape()->getActor(), body->GetActor());
  EXPECT_EQ(box->GetOwningBody(), body);
  // inverse(body pose) x collider pose: the quarter turn about y takes the body's z onto world x, so
  // three along world x is three along the body's z.
  const PxTransform local = box->GetShape()->getLocalPose();
  EXPECT_NEAR(local.p.x, 0.0f, 1e-5f);
  EXPECT_NEAR(local.p.z, 3.0f, 1e-5f);
  // The absolute value is taken because q and -q are the same rotation, so a w of -1 is also no
  // turn.
  EXPECT_NEAR(std::fabs(local.q.w), 1.0f, 1e-5f);

  // The body lets its colliders go elsewhere: the collider makes a static actor of its own.
  body->ReleaseActor(true);
  ASSERT_NE(box->GetShape(), nullptr);
  EXPECT_EQ(box->GetShape()->getActor()->getConcreteType(), PxConcreteType::eRIGID_STATIC);
  EXPECT_EQ(box->GetShape()->getSimulationFilterData().word2, 1u);
}

TEST_F(ColliderTest, MovingAStaticCollidersTransformMovesItsActor) {
  Entity* entity = NewNode();
  BoxCollision* box = NewBox(entity);
  box->SetCenter(Float3{0.0f, 1.0f, 0.0f});
  GetTransformOfEntity(entity)->SetWorldPosition(Float3{5.0f, 0.0f, -2.0f});
  ASSERT_NE(box->GetShape(), nullptr);
  // The centre offset is folded into the actor's pose: entity (5, 0, -2) plus centre (0, 1, 0)
  // gives (5, 1, -2). The local pose stays at zero, so the offset is not applied twice.
  const PxTransform pose = box->GetShape()->getActor()->getGlobalPose();
  EXPECT_NEAR(pose.p.x, 5.0f, 1e-5f);
  EXPECT_NEAR(pose.p.y, 1.0f, 1e-5f);
  EXPECT_NEAR(pose.p.z, -2.0f, 1e-5f);
  EXPECT_EQ(box->GetShape()->getLocalPose().p.x, 0.0f) << "a static collider moves its actor, not its local pose";
}

TEST_F(ColliderTest, ContactOffsetAndPairExclusion) {
  Entity* first = NewNode();
  Entity* second = NewNode();
  BoxCollision* a = NewBox(first);
  BoxCollision* b = NewBox(second);
  {
    ReportCapture reports;
    // A contact offset of zero is refused with one report, and the component and its shape must
    // still agree on the value afterwards.
    a->SetContactOffset(0.0f);
    EXPECT_EQ(reports.Count(), 1u);
    EXPECT_EQ(a->GetShape()->getContactOffset(), a->GetContactOffset());
  }
  // Excluding a collider from itself is ignored, so its own handle never enters its list.
  a->SetPairExcluded(a, true);
  EXPECT_FALSE(a->IsPairExcluded(a));
  // One side asked is enough: both lists name the pair, so either leaving clears it.
  a->SetPairExcluded(b, true);
  EXPECT_TRUE(b->IsPairExcluded(a));
  // The pair is already excluded, so this repeats it from the other side. It must not add a second
  // entry, or the single clear by b would leave one behind.
  b->SetPairExcluded(a, true);
  EXPECT_TRUE(IsShapePairCollisionIgnored(a->GetShape(), b->GetShape()));
  b->ClearPairExclusions();
  EXPECT_FALSE(a->IsPairExcluded(b)) << "a collider about to be destroyed leaves every list";
  EXPECT_FALSE(IsShapePairCollisionIgnored(a->GetShape(), b->GetShape()));
}

TEST_F(ColliderTest, BoxUnderANegativeScaleUsesAbsoluteHalfExtentsAndWarnsOnceAtTheNextStep) {
  // Messages reported once are remembered beyond a test, so an earlier run could already have used
  // up the warning counted below.
  ClearReportedMessageSet();
  Entity* entity = NewNode();
  GetTransformOfEntity(entity)->SetLocalScale(Float3{1.0f, -1.0f, 1.0f});
  BoxCollision* box = NewBox(entity);
  box->SetSize(Float3{2.0f, 4.0f, 6.0f});
  PxBoxGeometry geometry(PxVec3(0, 0, 0));
  ASSERT_TRUE(box->GetShape()->getBoxGeometry(geometry));
  EXPECT_EQ(geometry.halfExtents.x, 1.0f);
  // Half extents are size times absolute scale over two: for y that is 4 x |-1| / 2 = 2. A
  // negative extent would not be a valid box for the kit.
  EXPECT_EQ(geometry.halfExtents.y, 2.0f);
  EXPECT_EQ(geometry.halfExtents.z, 3.0f);
  // The second resize happens under the same negative scale and before the capture starts. The
  // step must therefore produce one warning for both changes, and the step after it none.
  box->SetSize(Float3{2.0f, 4.0f, 8.0f});
  ReportCapture reports;
  SimulatePhysicsStep(system, 0.02f);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.Reports()[0].flags, kReportWarning);
  SimulatePhysicsStep(system, 0.02f);
  EXPECT_EQ(reports.Count(), 1u);
}

TEST_F(ColliderTest, CapsuleSizesFollowItsDirectionAndScale) {
  Entity* entity = NewNode();
  GetTransformOfEntity(entity)->SetLocalScale(Float3{2.0f, 3.0f, 1.0f});
  auto* capsule = Add<CapsuleCollision>(entity, kClassIdCapsuleCollision);
  capsule->SetDirection(kCapsuleDirectionZ);
  capsule->SetRadius(0.5f);
  capsule->SetHeight(4.0f);
  float radius = 0.0f;
  float halfHeight = 0.0f;
  // The radius is 0.5 x max(2, 3) = 1.5. The half height is (4 x 1 - 2 x 1.5) / 2 = 0.5, since the
  // kit measures only the straight part between the caps.
  capsule->ComputeScaledSize(radius, halfHeight);
  EXPECT_FLOAT_EQ(radius, 1.5f) << "the larger of the two other axes' scales, 3";
  EXPECT_FLOAT_EQ(halfHeight, 0.5f) << "length 4 x 1, less the two caps";
  PxCapsuleGeometry geometry(0, 0);
  ASSERT_TRUE(capsule->GetShape()->getCapsuleGeometry(geometry));
  EXPECT_FLOAT_EQ(geometry.radius, 1.5f);
  // Now the caps need 3 while the length is only 1, which would leave -2 for the straight part. It
  // is held at the smallest collision extent instead, and the result is half of that.
  capsule->SetHeight(1.0f);
  capsule->ComputeScaledSize(radius, halfHeight);
  EXPECT_FLOAT_EQ(halfHeight, kMinCollisionExtent * 0.5f);
  {
    ReportCapture reports;
    // An unknown direction is reported and dropped, so the capsule keeps the one it had.
    capsule->SetDirection(7);
    EXPECT_EQ(reports.Count(), 1u);
    EXPECT_EQ(capsule->GetDirection(), kCapsuleDirectionZ);
  }
  // The kit's x axis turned onto the capsule's own z.
  const Float3 axis = QuaternionRotateVector(CapsuleCollision::DirectionRotation(kCapsuleDirectionZ), Float3{1, 0, 0});
  // A capsule looks the same from both ends, so the axis may point along +z or -z.
  EXPECT_NEAR(std::fabs(axis.z), 1.0f, 1e-6f);
}

// Gives the same box for whatever entity is asked about. Its three half extents, 1, 3 and 2, all
// differ, so a fit that picks the wrong axis shows up.
bool FixedRendererBounds(Entity*, AABB* out) {
  out->center = Float3{0.0f, 1.0f, 0.0f};
  out->extent = Float3{1.0f, 3.0f, 2.0f};
  return true;
}

TEST_F(ColliderTest, FittingToTheRendererTakesItsBounds) {
  SetRendererBoundsHooks(&FixedRendererBounds, nullptr);
  Entity* entity = NewNode();
  auto* sphere = Add<SphereCollision>(entity, kClassIdSphereCollision);
  sphere->FitToRenderer();
  // The sphere takes the largest half extent, 3, and the box doubles it to a full size of 6. The
  // capsule stands along y, so its height is also 6, and its radius is the larger of the other
  // two, 2.
  EXPECT_EQ(sphere->GetRadius(), 3.0f);
  EXPECT_EQ(sphere->GetCenter().y, 1.0f);
  BoxCollision* box = NewBox(NewNode());
  box->FitToRenderer();
  EXPECT_EQ(box->GetSize().y, 6.0f);
  auto* capsule = Add<CapsuleCollision>(NewNode(), kClassIdCapsuleCollision);
  capsule->FitToRenderer();
  EXPECT_EQ(capsule->GetRadius(), 2.0f);
  EXPECT_EQ(capsule->GetHeight(), 6.0f);
  // The hooks are global, so they are cleared before the test ends. That also sets up the last
  // case, a fit with no bounds to be had.
  SetRendererBoundsHooks(nullptr, nullptr);
  sphere->FitToRenderer();
  EXPECT_EQ(sphere->GetRadius(), kDefaultColliderRadius) << "without a renderer: the defaults";
}

}  // namespace

