// The collision module: plane detection and the response, kills and events, the refresh slice of
// the world query with its budget, the stored forms and the parameters. The 3D and 2D physics are
// stubs that record their calls and answer with a ground plane y = 0.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/math/matrix44.h"
#include "objects/geometry/geometry_types.h"
#include "objects/interfaces/module_interfaces.h"
#include "objects/interfaces/physics2d_module_interface.h"
#include "particles/core/particle_buffer.h"
#include "particles/core/particle_collision_events.h"
#include "particles/core/particle_effect_state.h"
#include "particles/core/sub_emitters.h"
#include "particles/modules/animated_property_table.h"
#include "particles/modules/collision_response_module.h"
#include "particles/modules/core_settings_module.h"
#include "particles/particle_constants.h"
#include "objects/transforms/transform.h"
#include "particles/tests/core/particle_test_fixture.h"
#include "particles/tests/modules/particle_stream_fixture.h"
#include "particles/tests/modules/physics2d_stand_in.h"
#include "particles/tests/values/stored_form_support.h"
#include "physics/queries/particle_collision.h"

namespace {

// Buffer positions are those at the end of the step, so the start is position minus velocity x
// 0.02. A speed of 1 covers 0.02 units and a speed of 5 covers 0.1.
constexpr float kStep = 0.02f;

// The particles of each call (lanes in order) and a hit for each lane that crosses y = radius.
void GroundHits(const ParticleBlock<ParticleGroup>& blocks, uint32_t count, DynamicArray<ParticleCollisionRecord>& out,
                std::vector<int32_t>& lanes) {
  for (uint32_t g = 0; g < blocks.groupCount; ++g) {
    const ParticleGroup& group = blocks.groups[g];
    for (int k = 0; k < 4; ++k) {
      // Recorded before the padding check, so the tests can see the padding lanes as well as the
      // real ones.
      lanes.push_back(group.index[k]);
      // Padding lanes carry the range end as their index and stand for no particle.
      if (group.index[k] >= static_cast<int32_t>(count)) continue;
      const float r = group.radius[k];
      // Starting exactly at the radius counts as a crossing, ending exactly on it does not. The
      // negated form also turns NaN into no hit.
      if (!(group.y[k] >= r && group.nextY[k] < r)) continue;
      // The condition above makes the divisor positive and t at least 0 and below 1: from y = 0.15
      // to 0.05 with radius 0.1, t is 0.05 / 0.1 = 0.5.
      const float t = (group.y[k] - r) / (group.y[k] - group.nextY[k]);
      const Float3 start{group.x[k], group.y[k], group.z[k]};
      const Float3 motion{group.nextX[k] - group.x[k], group.nextY[k] - group.y[k], group.nextZ[k] - group.z[k]};
      const Float3 centre{start.x + motion.x * t, r, start.z + motion.z * t};
      out.PushBack(ParticleCollisionRecord{group.index[k], start, motion, Float3{0.0f, 1.0f, 0.0f}, centre, 41, 42});
    }
  }
}

// Answers queries with GroundHits and keeps the arguments of the last call. The lanes add up over
// calls, so a test that runs twice clears them in between.
class Stub3D : public Physics3DAuxiliaryInterface {
 public:
  void CollideParticles(const ParticleBlock<ParticleGroup>& blocks, uint32_t count,
                        DynamicArray<ParticleCollisionRecord>& out, uint32_t, bool includeDynamic, uint32_t, int32_t,
                        bool) override {
    ++calls;
    dynamicAsked = includeDynamic;
    rangeEnd = count;
    GroundHits(blocks, count, out, lanes);
  }
  int calls = 0;
  bool dynamicAsked = false;
  uint32_t rangeEnd = 0;
  std::vector<int32_t> lanes;
};

// The 2D counterpart answers with the same ground, so one row of particles serves both worlds.
class Stub2D : public Physics2DStandIn {
 public:
  void CastParticleBatches(const ParticleBlock<ParticleGroup>& blocks, uint32_t count,
                           DynamicArray<ParticleCollisionRecord>& out, uint32_t, intptr_t) override {
    ++calls;
    GroundHits(blocks, count, out, lanes);
  }
  int calls = 0;
  std::vector<int32_t> lanes;
};

// Everything one run of the module needs. The planes vector owns the planes, while the state
// merely points into it, so the vector must not be changed after UsePlanes except through
// UsePlanes.
struct CollisionRun {
  CoreSettingsModule main;
  ParticleEffectState state;
  ParticleBuffer buffer;
  CollisionResponseModule module;
  std::vector<CollisionPlane> planes;
  CollisionRun() {
    PrepareWorldSpaceSystem(main, state);
    module.enabled = true;
  }
  void UsePlanes(std::vector<CollisionPlane> list) {
    // The list is moved into the member first, because the pointer stored in the state has to
    // refer to storage that outlives this call.
    planes = std::move(list);
    state.moduleWork.collisionPlanes = planes.data();
    state.moduleWork.collisionPlaneCount = static_cast<int32_t>(planes.size());
  }
  // Handles particles from first to the end of the buffer, with the step repeated in all four
  // lanes.
  void Run(int32_t first = 0) { module.Run(main, state, buffer, first, _mm_set1_ps(kStep)); }
  // Runs before the members are destroyed, so the state no longer points at planes it doesn't own
  // when its own destructor runs.
  ~CollisionRun() {
    state.moduleWork.collisionPlanes = nullptr;
    state.moduleWork.collisionPlaneCount = 0;
  }
};

// The horizontal plane through the origin; the last value, 7, is the id that events report as
// their collider.
const CollisionPlane kGround{{0.0f, 1.0f, 0.0f}, 0.0f, 7};

// A particle at (0, 0.05, 0) of size 0.2 (radius 0.1) moving down.
FixtureParticle Falling() { return FixtureParticle{{0.0f, 0.05f, 0.0f}, {0.0f, -1.0f, 0.0f}, 0.2f, 3u, 0.25f}; }

void ExpectVector(const ParticleStream& x, const ParticleStream& y, const ParticleStream& z, int i, Float3 expected) {
  EXPECT_NEAR(x[i], expected.x, 1e-6f);
  EXPECT_NEAR(y[i], expected.y, 1e-6f);
  EXPECT_NEAR(z[i], expected.z, 1e-6f);
}

TEST(CollisionResponseModule, PlaneHitsMirrorDampAndRest) {
  struct Case {
    const char* name;
    float restitution, damping;
    Float3 position, velocity;
  };
  // The particle ends the step at height 0.05, half its radius of 0.1 below contact. A full
  // rebound mirrors it to 0.1 + 0.05 = 0.15; without rebound it rests at 0.1. Full damping stops
  // it even though restitution is 1.
  const Case cases[] = {
      {"mirrored", 1.0f, 0.0f, {0.0f, 0.15f, 0.0f}, {0.0f, 1.0f, 0.0f}},
      {"no rebound", 0.0f, 0.0f, {0.0f, 0.1f, 0.0f}, {0.0f, 0.0f, 0.0f}},
      {"full damping", 1.0f, 1.0f, {0.0f, 0.1f, 0.0f}, {0.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CollisionRun run;
    FillParticles(run.buffer, {Falling()});
    run.UsePlanes({kGround});
    run.module.normalRestitution.SetScalar(c.restitution);
    run.module.speedDamping.SetScalar(c.damping);
    run.module.recordCollisionEvents = true;
    run.Run();
    ExpectVector(run.buffer.positionX, run.buffer.positionY, run.buffer.positionZ, 0, c.position);
    ExpectVector(run.buffer.velocityX, run.buffer.velocityY, run.buffer.velocityZ, 0, c.velocity);
    int32_t count = 0;
    const ParticleCollisionEvent* events = CollisionEventsOf(run.buffer, count);
    // Must stop the test on failure, since the lines below read the first event.
    ASSERT_EQ(count, 1);
    EXPECT_NEAR(events[0].position[1], 0.1f, 1e-6f);  // the contact centre
    EXPECT_EQ(events[0].velocity[1], -1.0f);          // before the hit
    EXPECT_EQ(events[0].colliderInstance, 7);
  }
}

TEST(CollisionResponseModule, PlaneDetectionEdgeCases) {
  // Sliding along the plane inside the radius: no hit.
  CollisionRun sliding;
  FixtureParticle p = Falling();
  // The particle is still only 0.05 from the plane, but its velocity has no part towards it, which
  // is what keeps it from being hit.
  p.velocity[0] = 1.0f, p.velocity[1] = 0.0f;
  FillParticles(sliding.buffer, {p});
  sliding.UsePlanes({kGround});
  sliding.module.recordCollisionEvents = true;
  sliding.Run();
  EXPECT_EQ(sliding.buffer.velocityX[0], 1.0f);
  EXPECT_EQ(sliding.buffer.positionY[0], 0.05f);
  // Without a hit, no event record is written even though recording is on.
  EXPECT_TRUE(sliding.buffer.moduleRecords.size == 0);
  // Two planes within the radius: only the first slot hits.
  CollisionRun two;
  FillParticles(two.buffer, {Falling()});
  // The offset of 0.01 barely moves this plane, so it too lies within the radius of 0.1 and could
  // hit if it came first.
  const CollisionPlane second{{0.0f, 1.0f, 0.0f}, 0.01f, 8};
  two.UsePlanes({kGround, second});
  two.module.recordCollisionEvents = true;
  two.Run();
  int32_t count = 0;
  const ParticleCollisionEvent* events = CollisionEventsOf(two.buffer, count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(events[0].colliderInstance, 7);
}

TEST(CollisionResponseModule, KillsAndLocalEvents) {
  // An age loss past the end of life kills at that hit.
  CollisionRun aged;
  FillParticles(aged.buffer, {Falling()});
  aged.UsePlanes({kGround});
  // The particle starts at age 0.25, and 0.25 + 0.8 = 1.05 is past the end of life. A killed
  // particle gets the fixed age kAgeEnd + kKillMargin.
  aged.module.ageLossPerHit.SetScalar(0.8f);
  aged.Run();
  EXPECT_EQ(aged.buffer.normalizedAge[0], kAgeEnd + kKillMargin);
  // A resting particle with minimum survival speed 0 lives (|v|^2 is not below 0).
  CollisionRun resting;
  FillParticles(resting.buffer, RestingParticles(1));
  DynamicArray<ParticleCollisionHit> hits;
  // The hit is built by hand for particle 0 and passed straight to RespondToHits, so detection has
  // no part in this case.
  hits.PushBack(ParticleCollisionHit{0, {}, {}, Float3{0.0f, 1.0f, 0.0f}, Float3{}, 5, 5});
  CollisionPassParameters pass{};
  // Speeds are compared squared, so the limit is squared as well. The minimum stays 0 from the
  // empty initialiser.
  pass.maxSpeedSquared = kDefaultMaxSurvivalSpeed * kDefaultMaxSurvivalSpeed;
  resting.module.RespondToHits(hits, resting.main, resting.state, resting.buffer, pass, _mm_set1_ps(kStep));
  EXPECT_EQ(resting.buffer.normalizedAge[0], 0.0f);
  // Too fast dies too.
  pass.maxSpeedSquared = 0.0f;
  // The buffer is filled again because the particle now has to move: with a maximum of 0, any
  // speed is too fast.
  FillParticles(resting.buffer, {Falling()});
  resting.module.RespondToHits(hits, resting.main, resting.state, resting.buffer, pass, _mm_set1_ps(kStep));
  EXPECT_EQ(resting.buffer.normalizedAge[0], kAgeEnd + kKillMargin);
  hits.FreeStorage();

  // A local system moved by (10, 0, 0) records its event in world space.
  CollisionRun local;
  local.main.particleSpace = kLocalSpace;
  // The two matrices are set as inverses of each other, +10 and -10 along x, because the module
  // may convert in either direction.
  local.state.localToWorld.m[12] = 10.0f;
  local.state.worldToLocal.m[12] = -10.0f;
  FillParticles(local.buffer, {Falling()});
  local.UsePlanes({kGround});
  local.module.recordCollisionEvents = true;
  local.Run();
  int32_t count = 0;
  const ParticleCollisionEvent* events = CollisionEventsOf(local.buffer, count);
  ASSERT_EQ(count, 1);
  // The particle's local x is 0, so 10 comes entirely from the system's translation; the contact
  // height 0.1 is unchanged.
  EXPECT_FLOAT_EQ(events[0].position[0], 10.0f);
  EXPECT_NEAR(events[0].position[1], 0.1f, 1e-6f);
}

TEST(CollisionResponseModule, CachedPlaneIsAnsweredOnlyWhenTheMotionMeetsIt) {
  struct Case {
    const char* name;
    float positionY, velocityY;
    bool hit;
  };
  // Contact height is 0.1. In the first case the step runs from 0.095 + 0.02 = 0.115 down to 0.095
  // and crosses it. In the second it runs from 0.05 - 0.02 = 0.03 up to 0.05, so the particle is
  // inside the radius but leaving.
  const Case cases[] = {
      {"crossing the remembered plane this step", 0.095f, -1.0f, true},
      {"moving away from the remembered plane", 0.05f, 1.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CollisionRun run;
    FixtureParticle p = Falling();
    p.position[1] = c.positionY;
    p.velocity[1] = c.velocityY;
    FillParticles(run.buffer, {p});
    // RespondToHits is called directly rather than through Run, so the record list that receives
    // the events is switched on here.
    run.buffer.SetModuleListActive(true);
    // One collision child with a burst: a hit it answers adds one spawn event.
    SubEmitterEntry child;
    child.emission.SetBurstsInUse(1);
    // Equal minimum and maximum take chance out of the burst, so the spawn event must ask for
    // exactly 2 particles.
    child.emission.burstMinCounts[0] = child.emission.burstMaxCounts[0] = 2;
    SubEmitterSpawnEvent events[2] = {};
    ParticleUpdateLists& lists = run.state.updateLists;
    lists.collisionEntries = &child;
    lists.collisionCount = 1;
    lists.spawnEvents = events;
    // Room for one event more than expected, so a second, unwanted event would show in the count.
    lists.spawnEventCapacity = 2;
    DynamicArray<ParticleCollisionHit> hits;
    hits.PushBack(ParticleCollisionHit{0, {}, {}, Float3{0.0f, 1.0f, 0.0f}, Float3{0.0f, 0.1f, 0.0f}, 5, 5});
    CollisionPassParameters pass{};
    pass.maxSpeedSquared = 1e9f;
    // With a cache in the parameters the hit stands for a remembered plane, which has to be
    // checked against the particle's motion before it is answered.
    pass.cache = &run.module.planeCache;
    run.module.ageLossPerHit.SetScalar(0.5f);
    run.module.RespondToHits(hits, run.main, run.state, run.buffer, pass, _mm_set1_ps(kStep));
    hits.FreeStorage();
    // Copied out first, because lists refers to the state itself and the next line resets it.
    const int32_t spawnEvents = lists.spawnEventCount;
    // Takes the pointers to the local child and events out of the state before those locals go out
    // of scope.
    lists = ParticleUpdateLists{};
    if (c.hit) {
      EXPECT_GT(run.buffer.velocityY[0], 0.0f);  // bounced
      // The loss of 0.5 on top of 0.25 stays below the end of life, so the particle survives and
      // the exact age shows that the hit was counted once.
      EXPECT_EQ(run.buffer.normalizedAge[0], 0.75f);
      EXPECT_GT(run.buffer.moduleRecords.size, 0u);  // the event
      ASSERT_EQ(spawnEvents, 1);
      EXPECT_EQ(events[0].count, 2);
    } else {
      EXPECT_EQ(run.buffer.positionY[0], 0.05f);
      EXPECT_EQ(run.buffer.velocityY[0], 1.0f);
      EXPECT_EQ(run.buffer.normalizedAge[0], 0.25f);
      EXPECT_TRUE(run.buffer.moduleRecords.size == 0);
      EXPECT_EQ(spawnEvents, 0);  // no child emission either
    }
  }
}

// Ten particles falling through y = radius this step, over x = 0..9.
std::vector<FixtureParticle> FallingRow() {
  std::vector<FixtureParticle> out;
  for (int i = 0; i < 10; ++i) {
    // At 5 units per second the step covers 0.1, from 0.15 down to 0.05, so contact at the radius
    // 0.1 falls in the middle of it.
    out.push_back(FixtureParticle{{static_cast<float>(i), 0.05f, 0.0f}, {0.0f, -5.0f, 0.0f}, 0.2f, 9u, 0.1f});
  }
  return out;
}

TEST(CollisionResponseModule, WorldQueriesWithoutCacheCoverEveryParticleFromTheFirst) {
  Stub3D physics;
  SetPhysics3DAuxiliaryInterface(&physics);
  CollisionRun run;
  run.module.collisionTarget = kCollideWithWorld;
  FillParticles(run.buffer, FallingRow());
  run.Run(2);
  // Cleared before the assertions: a failing ASSERT returns at once and would leave the global
  // interface pointing at a destroyed local.
  SetPhysics3DAuxiliaryInterface(nullptr);
  ASSERT_EQ(physics.calls, 1);
  EXPECT_TRUE(physics.dynamicAsked);
  // Indices 2..9, the last group padded with the range end.
  const std::vector<int32_t> lanes = {2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(physics.lanes, lanes);
  // The count passed to the query is the end index of the range, 10, and not the 8 particles that
  // were handled.
  EXPECT_EQ(physics.rangeEnd, 10u);
  EXPECT_LT(run.buffer.velocityY[0], 0.0f);  // before the first index: untouched
  for (int i = 2; i < 10; ++i) EXPECT_GT(run.buffer.velocityY[i], 0.0f) << i;
}

TEST(CollisionResponseModule, CachedWorldQueriesTheSliceAndAnswersTheRestFromTheCache) {
  Stub3D physics;
  SetPhysics3DAuxiliaryInterface(&physics);
  CollisionRun run;
  run.module.collisionTarget = kCollideWithWorld;
  // A non-zero quality turns on the plane cache. The query then leaves out dynamic colliders,
  // unlike the uncached one above.
  run.module.cacheQuality = 1;
  run.module.cacheCellSize = 100.0f;  // every particle in one cell: one remembered plane for all
  FillParticles(run.buffer, FallingRow());
  // A budget of 3 from cursor 0 makes the slice 0 to 2; the other seven particles get no query of
  // their own.
  run.state.collisionBudgetAligned = 3;
  run.state.collisionRefreshCursor = 0;
  run.Run();
  EXPECT_FALSE(physics.dynamicAsked);
  const std::vector<int32_t> first = {0, 1, 2, 3};  // lane 3 past the slice: the range end
  EXPECT_EQ(physics.lanes, first);
  EXPECT_EQ(physics.rangeEnd, 3u);
  EXPECT_EQ(run.state.collisionRefreshCursor, 3u);
  // All 3 of the budget were used, so nothing remains to round up.
  EXPECT_EQ(run.state.collisionBudgetAligned, 0);
  EXPECT_GT(run.module.planeCache.GetSize(), 0u);
  // The particles outside the slice were answered from the cache.
  for (int i = 0; i < 10; ++i) EXPECT_GT(run.buffer.velocityY[i], 0.0f) << i;

  // A slice past the end is cut: the budget shrinks by what was processed, rounded up to 4.
  FillParticles(run.buffer, FallingRow());
  physics.lanes.clear();
  run.state.collisionBudgetAligned = 8;
  // Budget 8 from cursor 8 would reach 16, but the particles end at 10, so two are queried and two
  // lanes are padded with 10.
  run.state.collisionRefreshCursor = 8;
  run.Run();
  const std::vector<int32_t> tail = {8, 9, 10, 10};
  EXPECT_EQ(physics.lanes, tail);
  // The cursor moves on by the whole budget, 8 + 8 = 16, past the last particle.
  EXPECT_EQ(run.state.collisionRefreshCursor, 16u);
  // Two were processed, which leaves 6, and rounding up to a multiple of 4 gives 8 again.
  EXPECT_EQ(run.state.collisionBudgetAligned, 8);
  SetPhysics3DAuxiliaryInterface(nullptr);
}

TEST(CollisionResponseModule, TwoDimensionalWorldGoesThroughThe2DInterface) {
  Stub2D physics;
  SetPhysics2DModuleInterface(&physics);
  CollisionRun run;
  run.module.collisionTarget = kCollideWithWorld;
  run.module.worldKind = kCollisionWorld2D;
  FillParticles(run.buffer, FallingRow());
  run.Run();
  SetPhysics2DModuleInterface(nullptr);
  EXPECT_EQ(physics.calls, 1);
  // Ten particles need three groups of four lanes, so two of the 12 lanes are padding.
  EXPECT_EQ(physics.lanes.size(), 12u);
  for (int i = 0; i < 10; ++i) EXPECT_GT(run.buffer.velocityY[i], 0.0f) << i;
}

class CollisionPlaneListTest : public ParticleTest {};

TEST_F(CollisionPlaneListTest, PlanesComeFromLiveTransformsInSlotOrder) {
  ParticleEffectComponent* system = NewSystem();
  TransformComponent* transform = GetTransformOfEntity(system->GetOwner());
  // Turned 90 degrees about z: the up axis becomes -x; the plane passes through (2, 0, 0).
  const float h = std::sqrt(0.5f);
  transform->SetLocalPosition(Float3{2.0f, 0.0f, 0.0f});
  // The quaternion holds sin 45 and cos 45 degrees, both sqrt(0.5), in z and w, which is half of
  // the 90 degree turn.
  transform->SetLocalRotation(Quat{0.0f, 0.0f, h, h});
  CollisionResponseModule module;
  // Slots 1 and 3 are used, the rest stay empty. The list is packed, so the one transform that
  // resolves becomes entry 0.
  module.planes[1] = transform->GetObjectId();
  module.planes[3] = 987654;  // resolves to nothing
  ParticleEffectState state;
  module.BuildPlaneList(state);
  ASSERT_EQ(state.moduleWork.collisionPlaneCount, 1);
  const auto* plane = static_cast<const CollisionPlane*>(state.moduleWork.collisionPlanes);
  EXPECT_NEAR(plane->normal.x, -1.0f, 1e-5f);
  EXPECT_NEAR(plane->normal.y, 0.0f, 1e-5f);
  // The offset is minus the normal times the point: -(-1 x 2) = 2.
  EXPECT_NEAR(plane->offset, 2.0f, 1e-5f);
  EXPECT_EQ(plane->sourceId, transform->GetObjectId());
  // A local system moved by (1, 0, 0): the plane through local (1, 0, 0).
  CoreSettingsModule main;
  main.Reset();
  main.particleSpace = kLocalSpace;
  state.worldToLocal.SetIdentity();
  state.worldToLocal.m[12] = -1.0f;
  // Converts the planes in place, which is why the pointer taken above can be read again. World x
  // = 2 is local x = 1, so the offset falls from 2 to 1.
  module.ConvertPlanesToSimulationSpace(main, state);
  EXPECT_NEAR(plane->offset, 1.0f, 1e-5f);
  // The plane pointer must not be used after this call, which gives up the list.
  CollisionResponseModule::ReleasePlaneList(state);
  EXPECT_EQ(state.moduleWork.collisionPlanes, nullptr);
  // Target world: no planes.
  module.collisionTarget = kCollideWithWorld;
  // A module that collides with the world builds an empty list even though its plane slots are
  // still set.
  module.BuildPlaneList(state);
  EXPECT_EQ(state.moduleWork.collisionPlaneCount, 0);
}

// ---- Stored forms and parameters -----------------------------------------------------------------

// A layer mask as writers of its first version stored it: 16 layers.
struct OldLayerMask {
  static constexpr const char* kTransferTypeName = "mask32";
  uint32_t bits = 0;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(bits, "bits");
  }
};

// Writes the module's stored form as older versions laid it out, under the names the current
// reader looks for. The version field picks the layout, and the other fields hold the values the
// upgrade tests expect back or see replaced.
struct OldCollision {
  static constexpr const char* kTransferTypeName = "CollisionResponseModule";
  int16_t version = 1;
  uint8_t enabled = 1;
  int32_t collisionTarget = kCollideWithWorld;
  int32_t worldKind = kCollisionWorld3D;
  float damping = 0.25f, restitution = 0.5f, ageLoss = 0.125f;
  RangeCurve curves[3];
  float minSpeed = 3.0f, maxSpeed = 2.0f, radiusFactor = 0.7f;
  bool withMask = false;
  OldLayerMask mask;
  template <class Archive>
  void Transfer(Archive& archive) {
    // The version belongs to the layout and not to the data, so it is set just while the layout
    // tree is built; if constexpr keeps the call out of the other archives.
    if constexpr (Archive::kKind == ArchiveKind::kLayoutTreeBuilder) archive.SetVersion(version);
    archive.Transfer(enabled, "enabled");
    // The flag before this takes one byte, so the padding puts the next integer on its boundary.
    archive.Align();
    archive.Transfer(collisionTarget, "collisionTarget");
    archive.Transfer(worldKind, "worldKind");
    // Version 1 stored these three as plain floats and later versions as curves, under the same
    // names, so the reader has to go by the stored type or version.
    if (version <= 1) {
      archive.Transfer(damping, "speedDamping");
      archive.Transfer(restitution, "normalRestitution");
      archive.Transfer(ageLoss, "ageLossPerHit");
    } else {
      archive.Transfer(curves[0], "speedDamping");
      archive.Transfer(curves[1], "normalRestitution");
      archive.Transfer(curves[2], "ageLossPerHit");
    }
    archive.Transfer(minSpeed, "minSurvivalSpeed");
    archive.Transfer(maxSpeed, "maxSurvivalSpeed");
    archive.Transfer(radiusFactor, "sizeToRadiusFactor");
    // Left out unless asked for, so a test can also show what the reader does when the field is
    // absent.
    if (withMask) archive.Transfer(mask, "layerMask");
  }
};

// Stores the old form together with its layout, reads it by name into the current module and
// validates it. The results therefore show the upgrade and the range checks together.
CollisionResponseModule ReadOld(OldCollision& old) {
  StoredObject stored;
  stored.Store(old, "CollisionResponseModule");
  CollisionResponseModule read;
  stored.ReadNamed(read, "CollisionResponseModule");
  EXPECT_FALSE(stored.failed);
  read.ValidateAfterLoad();
  return read;
}

TEST(CollisionResponseModuleStoredForm, OlderVersionsAreUpgraded) {
  OldCollision v1;
  CollisionResponseModule read = ReadOld(v1);
  EXPECT_EQ(read.speedDamping.mode, kRangeCurveConstant);
  // The old floats are exact binary fractions, so they can be compared without a tolerance.
  EXPECT_EQ(read.speedDamping.scalar, 0.25f);
  EXPECT_EQ(read.normalRestitution.scalar, 0.5f);
  EXPECT_EQ(read.ageLossPerHit.scalar, 0.125f);
  EXPECT_EQ(read.sizeToRadiusFactor, kMinSizeToRadiusFactor);  // version 1 is also at most 2
  // The minimum survival speed above the maximum is lowered to it.
  EXPECT_EQ(read.minSurvivalSpeed, 2.0f);
  // The maximum keeps its stored 2.0; it is the minimum of 3.0 that gives way.
  EXPECT_EQ(read.maxSurvivalSpeed, 2.0f);

  OldCollision v2;
  v2.version = 2;
  EXPECT_EQ(ReadOld(v2).sizeToRadiusFactor, kMinSizeToRadiusFactor);
  // The radius factor of version 2 is replaced for the 3D world alone; in 2D the stored 0.7
  // survives.
  v2.worldKind = kCollisionWorld2D;
  EXPECT_FLOAT_EQ(ReadOld(v2).sizeToRadiusFactor, 0.7f);
  OldCollision v3;
  v3.version = 3;
  EXPECT_FLOAT_EQ(ReadOld(v3).sizeToRadiusFactor, 0.7f);
  EXPECT_EQ(ReadOld(v3).layerMask.bits, 0xFFFFFFFFu);  // absent: the default stays
  // A first-version mask held 16 layers: its bit 5 stands for layers 16 to 31 too.
  struct MaskCase {
    uint32_t stored, expected;
  };
  // 0x0021 has bit 5 set, so the upper 16 bits are filled in. 0x0101 has bits 0 and 8 but not bit
  // 5, so it stays as stored.
  for (MaskCase c : {MaskCase{0x0021u, 0xFFFF0021u}, MaskCase{0x0101u, 0x0101u}}) {
    v3.withMask = true;
    v3.mask.bits = c.stored;
    EXPECT_EQ(ReadOld(v3).layerMask.bits, c.expected) << std::hex << c.stored;
  }
}

TEST(CollisionResponseModuleStoredForm, BinaryRoundTripsInBothByteOrders) {
  CollisionResponseModule module;
  module.enabled = true;
  module.collisionTarget = kCollideWithWorld;
  module.planes[2] = 77;
  module.cacheQuality = 2;
  module.layerMask.bits = 0x0F0Fu;
  const std::vector<uint8_t> bytes = WriteStoredBytes(module);
  CollisionResponseModule native;
  ASSERT_TRUE(ReadStoredBytes<BinaryReader>(native, bytes));
  // Writing the copy again and comparing all the bytes covers the fields that have no check of
  // their own below.
  EXPECT_EQ(WriteStoredBytes(native), bytes);
  EXPECT_EQ(native.planes[2], 77);
  EXPECT_EQ(native.layerMask.bits, 0x0F0Fu);
}

TEST(CollisionResponseModuleParameters, ParametersAndBindingRecords) {
  CollisionResponseModule module;
  module.SetParameter(4, 0.5f);
  // Parameter 4 has a lower bound of 1, so 0.5 is raised on the way in.
  EXPECT_EQ(module.GetParameter(4), 1.0f);
  module.SetParameter(5, 0.0f);
  EXPECT_EQ(module.GetParameter(5), 0.0f);
  module.SetParameter(1, 0.75f);
  EXPECT_EQ(module.normalRestitution.scalar, 0.75f);
  module.SetParameter(9, 3.0f);
  // Index 9 is past the seven registered parameters: the write is dropped and the read gives 0.
  EXPECT_EQ(module.GetParameter(9), 0.0f);

  ParticlePropertyList list;
  CollisionResponseModule::RegisterProperties(&module, list);
  ASSERT_EQ(list.size, 7u);
  const ParticlePropertyProvider provider{&CollisionResponseModule::RegisterProperties,
                                          &CollisionResponseModule::GetProperty,
                                          &CollisionResponseModule::SetProperty};
  const ParticlePropertyProvider* providers[] = {&provider};
  AnimatedPropertyTable table(providers, 1);
  for (size_t i = 0; i < list.size; ++i) {
    // The table is ordered by key and not by registration, so each entry is looked up through the
    // checksum of its name and its index compared with its place in the list.
    const AnimatedPropertyEntry* entry = table.Find(static_cast<int32_t>(ComputeCrc32String(list.data[i].name)));
    ASSERT_NE(entry, nullptr) << i;
    EXPECT_EQ(entry->index, static_cast<int32_t>(i));
    // Parameter 5 is the one with a different value type; the other six share theirs.
    EXPECT_EQ(entry->valueType, i == 5 ? 100001 : 100002) << i;
  }
  // The list's storage is released by hand, after the last use of the names in it.
  list.FreeStorage();
}

}  // namespace
