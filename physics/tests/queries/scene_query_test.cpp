/*
 * Checks the system's rays, sweeps and overlaps against static 2 x 2 x 2 boxes at known places, so
 * that distances can be worked out by hand. Three forms of query are compared: those that fill one
 * hit, those that return an array of all results, and the Into forms, which write to the caller's
 * buffer up to a capacity. They take a layer mask and a trigger mode, while the collider visit
 * ignores both. The last test sweeps a rigid body's own shapes through the scene.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "physics/queries/scene_query_hit.h"
#include "physics/tests/system/physics_test_support.h"

namespace {

constexpr uint32_t kEveryLayer = 0xFFFFFFFFu;
const Float3 kDown{0.0f, -1.0f, 0.0f};
const Quat kIdentity{0.0f, 0.0f, 0.0f, 1.0f};

class SceneQueryTest : public PhysicsTest {
 protected:
  // A static 2 x 2 x 2 box at position.
  BoxCollision* NewStaticBox(const Float3& position, int32_t layer = 0) {
    Entity* entity = NewNode();
    entity->SetLayer(layer);
    GetTransformOfEntity(entity)->SetWorldPosition(position);
    auto* box = Add<BoxCollision>(entity, kClassIdBoxCollision);
    box->SetSize(Float3{2.0f, 2.0f, 2.0f});
    return box;
  }
};

TEST_F(SceneQueryTest, RayOntoABoxFromAboveAndFromInside) {
  BoxCollision* box = NewStaticBox(Float3{0.0f, 0.0f, 0.0f});
  // FLT_MAX and the infinite distance must give the same hit as an ordinary length, so very large
  // values may not upset the query.
  for (float distance : {100.0f, FLT_MAX, kInfiniteDistance}) {
    SceneQueryHit hit{};
    ASSERT_TRUE(system->CastRay(Float3{0.0f, 10.0f, 0.0f}, kDown, distance, hit, kEveryLayer, 0)) << distance;
    // The ray starts at y = 10 and meets the top face at y = 1, so the distance is 9.
    EXPECT_NEAR(hit.distance, 9.0f, 1e-4f);
    EXPECT_NEAR(hit.point.y, 1.0f, 1e-4f);
    EXPECT_NEAR(hit.point.x, 0.0f, 1e-4f);
    EXPECT_NEAR(hit.normal.y, 1.0f, 1e-4f);
    // A box has no triangles to number, and -1 stands for no face.
    EXPECT_EQ(hit.faceIndex, -1);
    EXPECT_EQ(hit.collider, box);
  }
  EXPECT_TRUE(system->CastRayAny(Float3{0.0f, 10.0f, 0.0f}, kDown, kInfiniteDistance, kEveryLayer, 0));
  // A length of 8.5 stops at y = 1.5, half a unit above the box.
  EXPECT_FALSE(system->CastRayAny(Float3{0.0f, 10.0f, 0.0f}, kDown, 8.5f, kEveryLayer, 0));
  // From inside the box: distance 0 is refused by the post-filter.
  SceneQueryHit inside{};
  EXPECT_FALSE(system->CastRay(Float3{0.0f, 0.0f, 0.0f}, kDown, 100.0f, inside, kEveryLayer, 0));
  EXPECT_TRUE(system->CastRayAll(Float3{0.0f, 0.0f, 0.0f}, kDown, 100.0f, kEveryLayer, 0).size == 0);
  // A sweep with several hits that starts inside reports that box at (0, 0, 0).
  NewStaticBox(Float3{0.0f, -5.0f, 0.0f});
  // The capsule reaches from y = -0.75 to y = 0.75 and so starts wholly inside the first box.
  // Unlike the ray queries above, this sweep keeps such a hit, with distance 0 and a point at the
  // origin that is no real contact point.
  const DynamicArray<SceneQueryHit>& hits =
      system->SweepCapsuleAll(Float3{0.0f, 0.5f, 0.0f}, Float3{0.0f, -0.5f, 0.0f}, 0.25f, kDown, 20.0f, kEveryLayer, 0);
  ASSERT_EQ(hits.size, 2u);
  bool sawInside = false;
  for (const SceneQueryHit& hit : hits) {
    // The order of the hits is not relied on, so the first box is searched for by its collider.
    if (hit.collider != box) continue;
    sawInside = true;
    EXPECT_EQ(hit.distance, 0.0f);
    EXPECT_EQ(hit.point.x, 0.0f);
    EXPECT_EQ(hit.point.y, 0.0f);
    EXPECT_EQ(hit.point.z, 0.0f);
  }
  EXPECT_TRUE(sawInside);
  // The single sweep refuses the start inside and reaches the lower box.
  SceneQueryHit below{};
  // The swept box has its underside at y = -0.25 and the lower box has its top at y = -4, which
  // leaves 3.75 to travel.
  ASSERT_TRUE(system->SweepBox(Float3{0.0f, 0.0f, 0.0f}, Float3{0.25f, 0.25f, 0.25f}, kDown, kIdentity, 20.0f, below,
                               kEveryLayer, 0));
  EXPECT_NEAR(below.distance, 3.75f, 1e-3f);
}

TEST_F(SceneQueryTest, IntoQueriesStopAtTheirCapacity) {
  // The boxes stand at y = 0, -3, -6 and -9 with gaps of 1 between them. The last top face is at y
  // = -8, so a ray of length 100 from y = 10 passes through all four.
  for (int i = 0; i < 4; ++i) NewStaticBox(Float3{0.0f, -3.0f * static_cast<float>(i), 0.0f});
  SceneQueryHit hits[4];
  // The capacity is the argument after the buffer, and the return value is the number of hits
  // written, not the number there were. A capacity of 0 is allowed and gives 0.
  EXPECT_EQ(system->CastRayInto(Float3{0.0f, 10.0f, 0.0f}, kDown, hits, 2, 100.0f, kEveryLayer, 0), 2u);
  EXPECT_EQ(system->CastRayInto(Float3{0.0f, 10.0f, 0.0f}, kDown, hits, 0, 100.0f, kEveryLayer, 0), 0u);
  EXPECT_EQ(system->CastRayInto(Float3{0.0f, 10.0f, 0.0f}, kDown, hits, 4, 100.0f, kEveryLayer, 0), 4u);
  EXPECT_EQ(system->CastRayAll(Float3{0.0f, 10.0f, 0.0f}, kDown, 100.0f, kEveryLayer, 0).size, 4u);
  CollisionComponent* colliders[4];
  // The capsule touches all four boxes. The buffer has room for four as well, so it is the
  // capacity of 3 that cuts the result short.
  EXPECT_EQ(system->CollectCapsuleOverlapsInto(Float3{0.0f, 5.0f, 0.0f}, Float3{0.0f, -12.0f, 0.0f}, 0.5f, colliders, 3,
                                               kEveryLayer, 0),
            3u);
  EXPECT_EQ(system->CollectCapsuleOverlaps(Float3{0.0f, 5.0f, 0.0f}, Float3{0.0f, -12.0f, 0.0f}, 0.5f, kEveryLayer, 0).size,
            4u);
  // Radii above the largest a query takes behave as that radius.
  EXPECT_EQ(system->CollectSphereOverlaps(Float3{0.0f, 0.0f, 0.0f}, 1e30f, kEveryLayer, 0).size, 4u);
  // The sphere reaches down to y = -1.5 and the second box begins at y = -2, so just the first is
  // found.
  EXPECT_EQ(system->CollectSphereOverlapsInto(Float3{0.0f, 0.0f, 0.0f}, 1.5f, colliders, 4, kEveryLayer, 0), 1u);
}

TEST_F(SceneQueryTest, TriggersLayersAndBodiesThatDetectNothing) {
  BoxCollision* trigger = NewStaticBox(Float3{0.0f, 0.0f, 0.0f});
  trigger->SetTriggerFlag(true);
  const Float3 above{0.0f, 10.0f, 0.0f};
  EXPECT_TRUE(system->CastRayAny(above, kDown, 100.0f, kEveryLayer, kQueryTriggersInclude));
  EXPECT_FALSE(system->CastRayAny(above, kDown, 100.0f, kEveryLayer, kQueryTriggersIgnore));
  // In the default mode the system's setting decides. Both values are tried, and the ray and the
  // overlap test must each follow them.
  for (bool setting : {true, false}) {
    system->SetTriggerHitDefault(setting);
    EXPECT_EQ(system->CastRayAny(above, kDown, 100.0f, kEveryLayer, kQueryTriggersDefault), setting);
    EXPECT_EQ(system->TestBoxOverlap(Float3{0.0f, 0.0f, 0.0f}, Float3{0.5f, 0.5f, 0.5f}, kIdentity, kEveryLayer,
                                     kQueryTriggersDefault),
              setting);
  }
  // The box is solid again from here on, and the visit further down expects to see it.
  trigger->SetTriggerFlag(false);
  // Layer 2 is missed by a mask without bit 2.
  BoxCollision* layered = NewStaticBox(Float3{5.0f, 0.0f, 0.0f}, 2);
  EXPECT_FALSE(system->TestSphereOverlap(Float3{5.0f, 0.0f, 0.0f}, 0.5f, ~(1u << 2), 0));
  EXPECT_TRUE(system->TestSphereOverlap(Float3{5.0f, 0.0f, 0.0f}, 0.5f, 1u << 2, 0));
  // Layer 40 is outside the 0 to 31 range, and the answer is a mask of all layers except layer 2.
  EXPECT_EQ(system->GetLayerCollisionMask(40), ~(1u << 2));
  // A body that detects nothing is invisible to every query but the visit.
  Entity* entity = NewNode();
  RigidBodyComponent* body = NewBody(entity, PxVec3(-5.0f, 0.0f, 0.0f));
  body->SetCollisionsEnabled(false);
  const Float3 at{-5.0f, 0.0f, 0.0f};
  EXPECT_FALSE(system->CastRayAny(Float3{-5.0f, 10.0f, 0.0f}, kDown, 100.0f, kEveryLayer, 0));
  EXPECT_FALSE(system->TestSphereOverlap(at, 1.0f, kEveryLayer, 0));
  SceneQueryHit hit{};
  EXPECT_FALSE(system->SweepBox(Float3{-5.0f, 5.0f, 0.0f}, Float3{0.5f, 0.5f, 0.5f}, kDown, kIdentity, 10.0f, hit,
                                kEveryLayer, 0));
  std::vector<CollisionComponent*> seen;
  // The lambda captures nothing, so it can be passed as a plain function pointer. The vector
  // reaches it through the context argument.
  auto record = [](CollisionComponent* collider, void* context) {
    static_cast<std::vector<CollisionComponent*>*>(context)->push_back(collider);
  };
  // The visit ignores the mask and trigger mode, sees each overlap once and answers false.
  EXPECT_FALSE(system->VisitCollidersInBox(Float3{0.0f, 0.0f, 0.0f}, Float3{6.0f, 1.0f, 1.0f}, kIdentity, 0,
                                           kQueryTriggersIgnore, record, &seen));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_NE(std::find(seen.begin(), seen.end(), layered), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), trigger), seen.end());
  // The body's collider is the last component on its entity, which is how the test gets hold of
  // it.
  EXPECT_NE(std::find(seen.begin(), seen.end(), static_cast<CollisionComponent*>(
                                                     entity->GetComponentAt(entity->GetComponentCount() - 1))),
            seen.end());
}

TEST_F(SceneQueryTest, BodySweepsMissTheirOwnShapes) {
  NewStaticBox(Float3{0.0f, -5.0f, 0.0f});
  RigidBodyComponent* body = NewBody(NewNode(), PxVec3(0.0f, 0.0f, 0.0f));
  SceneQueryHit hit{};
  ASSERT_TRUE(body->CastBody(kDown, 20.0f, hit, 0));
  // The body's underside is at y = -0.5 and the box's top at y = -4, so the distance is 3.5. A hit
  // on the body's own shape would have come out nearer.
  EXPECT_NEAR(hit.distance, 3.5f, 1e-3f);
  // The result comes back as a pointer and is checked for null before its size is read.
  const DynamicArray<SceneQueryHit>* all = body->CastBodyAll(kDown, kInfiniteDistance, 0);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all->size, 1u);
}

}  // namespace
