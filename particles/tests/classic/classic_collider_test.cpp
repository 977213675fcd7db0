#include <cmath>
#include <map>

#include "objects/entities/component_messages.h"
#include "objects/interfaces/module_interfaces.h"
#include "objects/transforms/transform.h"
#include "particles/core/particle_collision_events.h"
#include "physics/queries/particle_collision.h"
#include "particles/tests/classic/classic_test_fixture.h"

namespace {

// The plane y = 0 as the whole 3D world; counts the rays and names the floor's entity as hit.
class FloorWorld : public Physics3DAuxiliaryInterface {
 public:
  // Counts the ray before any early return, so misses count too. A level or rising ray is refused,
  // which also keeps the division from meeting zero. t is in lengths of direction, hence a true
  // distance only for a unit direction: from y = 0.05 straight down it is 0.05.
  bool CastRay(const Float3& origin, const Float3& direction, float distance, uint32_t, int32_t,
               SceneQueryHit& hit) override {
    ++rays;
    if (origin.y < 0.0f || direction.y >= 0.0f) return false;
    const float t = origin.y / -direction.y;
    if (t > distance) return false;
    hit = SceneQueryHit{};
    hit.point = origin + direction * t;
    hit.normal = Float3{0.0f, 1.0f, 0.0f};
    hit.distance = t;
    return true;
  }
  Entity* GetHitEntity(const SceneQueryHit&) override { return floor; }
  int rays = 0;
  Entity* floor = nullptr;
};

std::map<Object*, int> gMessages;
void CountMessage(Object* receiver, int32_t, const MessagePayload&) { ++gMessages[receiver]; }

class ClassicColliderTest : public ClassicTest {
 protected:
  void SetUp() override {
    ClassicTest::SetUp();
    SetPhysics3DAuxiliaryInterface(&world);
    // The counts are global and outlive a fixture, so each test has to start from an empty map.
    gMessages.clear();
    ASSERT_NE(ParticleCollisionMessage.messageId, kMessageIdNone);
    GetMessageRegistry().RegisterHandler(&TransformComponent::typeInfo, ParticleCollisionMessage, &CountMessage,
                                         nullptr);
    GetMessageRegistry().BuildHandledMatrix();
    emitter = NewVolume("ClassicParticleCollider");
    collider = Get<ClassicParticleCollider>(emitter->GetOwner());
    collider->bounce = 0.5f;
  }
  void TearDown() override {
    // The world is a member of the fixture; the global pointer to it must go before it is
    // destroyed.
    SetPhysics3DAuxiliaryInterface(nullptr);
    ClassicTest::TearDown();
  }
  // A particle 0.05 above the floor falling at 10 units per second; after a step of 0.01 it is at
  // 0.05 - 0.1, below the floor.
  void AddFallingParticle(float x) {
    emitter->EmitOne(Float3{x, -0.05f, 0.0f}, Float3{0.0f, -10.0f, 0.0f}, 0.2f, 5.0f, Rgba8Color{}, 0.0f, 0.0f);
  }
  void Collide(float dt) { collider->Step(emitter->particles, emitter->frameState, dt); }

  FloorWorld world;
  ClassicVolumeEmitter* emitter = nullptr;
  ClassicParticleCollider* collider = nullptr;
};

TEST_F(ClassicColliderTest, BouncesOffTheFloorAndKillsSlowParticles) {
  struct Case {
    float killBelow;
    bool survives;
  };
  // Half of the incoming speed 10 is left after the bounce, and that 5 is what the limit is
  // compared with: 3 lets the particle live, while 6 removes it although it arrived faster than 6.
  for (Case c : {Case{0.0f, true}, Case{3.0f, true}, Case{6.0f, false}}) {
    emitter->ClearParticles();
    collider->killBelowSpeed = c.killBelow;
    AddFallingParticle(1.0f);
    Collide(0.01f);
    ASSERT_EQ(emitter->GetParticleCount(), c.survives ? 1 : 0) << c.killBelow;
    if (!c.survives) continue;
    const ClassicParticle& p = emitter->particles[0];
    EXPECT_NEAR(p.velocity.y, 5.0f, 1e-5f);
    EXPECT_NEAR(p.velocity.x, 0.0f, 1e-6f);
    EXPECT_NEAR(p.position.y, 0.2f * kColliderRadiusFactor, 1e-5f);
    EXPECT_NEAR(p.position.x, 1.0f, 1e-5f);
  }
}

TEST_F(ClassicColliderTest, RestingParticlesCastNoRay) {
  emitter->EmitOne(Float3{0.0f, 1.0f, 0.0f}, Float3{0.0f, 0.0f, 0.0f}, 0.2f, 5.0f, Rgba8Color{}, 0.0f, 0.0f);
  AddFallingParticle(0.0f);
  Collide(0.01f);
  EXPECT_EQ(world.rays, 1);
}

TEST_F(ClassicColliderTest, EachHitTellsBothObjects) {
  Entity* floor = NewEntity("ClassicParticleCollider");
  world.floor = floor;
  collider->sendMessages = 1;
  AddFallingParticle(0.0f);
  AddFallingParticle(1.0f);
  Collide(0.01f);
  EXPECT_EQ(gMessages[GetEntityTransform(emitter->GetOwner())], 2);
  // Two hits give two messages per object; hits on the same floor are not merged into one.
  EXPECT_EQ(gMessages[GetEntityTransform(floor)], 2);
}

TEST_F(ClassicColliderTest, HitsCostLifeAndNothingCollidesWithoutPhysics) {
  // A loss of 10 exceeds the 5 the particle is emitted with, so one hit removes it.
  collider->lifeLossPerHit = 10.0f;
  AddFallingParticle(0.0f);
  Collide(0.01f);
  EXPECT_EQ(emitter->GetParticleCount(), 0);
  SetPhysics3DAuxiliaryInterface(nullptr);
  AddFallingParticle(0.0f);
  Collide(0.01f);
  EXPECT_EQ(emitter->GetParticleCount(), 1);
  EXPECT_FLOAT_EQ(emitter->particles[0].velocity.y, -10.0f);
}

}  // namespace
