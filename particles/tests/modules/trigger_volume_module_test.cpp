// The trigger volume module against stand-in 2D and 3D worlds whose colliders hold the particles at
// x < 0: the reactions and their order, the inside bits, the removal of every collider, and the 3D
// colliders found on loaded entities.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/text/core_string.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/module_interfaces.h"
#include "particles/core/particle_buffer.h"
#include "particles/core/particle_module_registration.h"
#include "particles/core/particle_effect_state.h"
#include "particles/modules/core_settings_module.h"
#include "particles/modules/module_constants.h"
#include "particles/modules/trigger_volume_module.h"
#include "particles/particle_constants.h"
#include "particles/tests/modules/particle_stream_fixture.h"
#include "particles/tests/modules/physics2d_stand_in.h"
#include "physics/colliders/collision_component.h"
#include "physics/queries/particle_collision.h"
#include "physics/system/physics_module.h"
#include "serialization/tests/stored_bytes.h"

namespace {

// Runs the trigger volume module over a few resting particles and checks how it reacts to those
// inside and outside a collider. A substitute 2D world calls everything at x below 0 inside, so a
// test places a particle in or out by its x alone. TriggerRun publishes that world in a global
// slot and fills the buffer; repeated runs on one buffer share its inside bits and event lists.
// The 3D test starts the object system to get real entities and puts its own world into the 3D
// slot for a single run.
class InsideLeftWorld : public Physics2DStandIn {
 public:
  // Every non-zero id names the one collider.
  int32_t ResolveColliderIds(const GlobalObjectId* ids, CollisionComponent2D** out, int32_t count) override {
    // Packs the results at the front of out, so ids of 0 leave no gaps and the returned count is
    // the length. The pointer is just the address of marker under another type: a non-null handle
    // that must not be read through.
    int32_t found = 0;
    for (int32_t i = 0; i < count; ++i) {
      if (ids[i] != 0) out[found++] = reinterpret_cast<CollisionComponent2D*>(&marker);
    }
    return found;
  }
  void TestParticlesInColliders(const ParticleBlock<ParticleGroupWithResults>& blocks, CollisionComponent2D* const*,
                                int32_t) override {
    ++queries;
    for (uint32_t g = 0; g < blocks.groupCount; ++g) {
      // Lanes outside are left untouched rather than set to 0, so this relies on results that
      // arrive cleared. All four lanes are answered, even those past the last particle in a
      // part-filled group.
      for (int k = 0; k < 4; ++k) {
        if (blocks.groups[g].nextX[k] < 0.0f) blocks.groups[g].result[k] = 1;
      }
    }
  }
  int marker = 0;
  int queries = 0;
};

// Holds one run's module, buffer and world together. The global slot points at the world member,
// so the destructor empties the slot while the world still exists. With two of these alive, the
// one built last owns the slot.
struct TriggerRun {
  CoreSettingsModule main;
  ParticleEffectState state;
  ParticleBuffer buffer;
  TriggerVolumeModule module;
  InsideLeftWorld world;
  explicit TriggerRun(const std::vector<float>& xs) {
    PrepareWorldSpaceSystem(main, state);
    module.enabled = true;
    // A new module kills what is inside, which would mix with the reactions a test sets, so that
    // is turned off first.
    module.insideAction = kTriggerIgnore;
    // The one id sits behind three empty slots, so the module has to look through the slots and
    // not stop at the first empty one.
    module.colliders[3] = 9;
    std::vector<FixtureParticle> particles = RestingParticles(static_cast<int32_t>(xs.size()));
    for (size_t i = 0; i < xs.size(); ++i) {
      particles[i].position[0] = xs[i];
      particles[i].age = 0.25f;
    }
    FillParticles(buffer, particles);
    SetPhysics2DModuleInterface(&world);
  }
  ~TriggerRun() { SetPhysics2DModuleInterface(nullptr); }
  void Run() { module.Run(main, state, buffer, 0, _mm_set1_ps(0.02f)); }
  std::vector<int32_t> List(int32_t kind) const {
    const DynamicArray<int32_t>& list = buffer.eventLists[kind];
    return std::vector<int32_t>(list.data, list.data + list.size);
  }
  // A killed particle stays at its index and is known by its age alone. The exact comparison works
  // because the age is set to this same constant, not calculated.
  std::vector<int32_t> Killed() const {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < buffer.Count(); ++i) {
      if (buffer.normalizedAge[i] == kTriggerKillAge) out.push_back(i);
    }
    return out;
  }
};

TEST(TriggerVolumeModule, EnterKillKillsEveryParticleInside) {
  TriggerRun run({-1.0f, 1.0f, -2.0f, 3.0f});
  run.module.enterAction = kTriggerKill;
  run.buffer.SetScriptBitArrayEnabled(true);  // particle 2 was inside already
  BitArray::AssignBit(run.buffer.eventBits[2], true);
  run.Run();
  // Particle 2 dies too, although its bit says it was inside before: for a kill on entering, being
  // inside is enough.
  EXPECT_EQ(run.Killed(), (std::vector<int32_t>{0, 2}));
  EXPECT_FALSE(run.buffer.eventBitsEnabled);  // a kill on entering needs no previous state
}

TEST(TriggerVolumeModule, CallbacksListEachSituationAndEnterOnlyOnce) {
  // Five particles fill one group of four and a single lane of the next. The outside list ending
  // at 4 shows that the three spare lanes are not reported.
  TriggerRun run({-1.0f, 1.0f, -2.0f, 3.0f, 4.0f});
  run.module.insideAction = kTriggerCallback;
  run.module.outsideAction = kTriggerCallback;
  run.module.enterAction = kTriggerCallback;
  run.module.exitAction = kTriggerCallback;
  run.Run();
  EXPECT_EQ(run.List(kTriggerListInside), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(run.List(kTriggerListOutside), (std::vector<int32_t>{1, 3, 4}));
  // The first run has no earlier state, so the particles found inside count as entered as well.
  EXPECT_EQ(run.List(kTriggerListEntered), (std::vector<int32_t>{0, 2}));
  EXPECT_TRUE(run.List(kTriggerListExited).empty());
  // Particle 0 stays, 2 leaves, 1 comes in. The entered and exited lists are only appended to.
  run.buffer.positionX[2] = 5.0f;
  run.buffer.positionX[1] = -5.0f;
  run.Run();
  // The inside list, by contrast, starts afresh in each run: 2 is gone and 1 follows 0 in index
  // order.
  EXPECT_EQ(run.List(kTriggerListInside), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(run.List(kTriggerListEntered), (std::vector<int32_t>{0, 2, 1}));
  EXPECT_EQ(run.List(kTriggerListExited), std::vector<int32_t>{2});
  EXPECT_TRUE(run.Killed().empty());
  // One query a run serves all four situations.
  EXPECT_EQ(run.world.queries, 2);
}

TEST(TriggerVolumeModule, RemovingTheCollidersReportsTheInsideAsExitedOnce) {
  TriggerRun run({-1.0f, 1.0f, -2.0f});
  run.module.exitAction = kTriggerCallback;
  run.Run();
  // An exit can only be told from an earlier state, so this run has to leave its bits for the next
  // one.
  EXPECT_TRUE(run.buffer.eventBits.Test(0));
  run.module.colliders[3] = 0;
  run.Run();
  EXPECT_EQ(run.List(kTriggerListExited), (std::vector<int32_t>{0, 2}));
  // The run without colliders cleared the bits it reported, so a further run finds nobody left to
  // report.
  run.Run();
  EXPECT_EQ(run.List(kTriggerListExited), (std::vector<int32_t>{0, 2}));
  EXPECT_FALSE(run.buffer.eventBits.Test(0));
  EXPECT_FALSE(run.buffer.eventBits.Test(2));
  // With an exit kill the same particles die once the colliders go.
  TriggerRun kill({-1.0f, 1.0f});
  kill.module.exitAction = kTriggerKill;
  kill.Run();
  kill.module.colliders[3] = 0;
  kill.Run();
  EXPECT_EQ(kill.Killed(), std::vector<int32_t>{0});
}

TEST(TriggerVolumeModule, ParticleFortySetsBitEightOfTheSecondWord) {
  std::vector<float> xs(44, 1.0f);
  // 40 is 32 + 8, which with 32 bits to a word is word 1, bit 8.
  xs[40] = -1.0f;
  TriggerRun run(xs);
  run.module.enterAction = kTriggerCallback;
  run.Run();
  ASSERT_GE(run.buffer.eventBits.wordCount, 2u);
  EXPECT_EQ(run.buffer.eventBits.words[0], 0u);
  EXPECT_EQ(run.buffer.eventBits.words[1], 1u << 8);
  EXPECT_EQ(run.List(kTriggerListEntered), std::vector<int32_t>{40});
}

TEST(TriggerVolumeModule, StoredFormAndLoadRule) {
  TriggerVolumeModule module;
  EXPECT_EQ(module.insideAction, kTriggerKill);
  module.colliders[5] = 12;
  module.exitAction = kTriggerCallback;
  // Below the permitted range: after loading and validating it comes out as the lower limit, while
  // the collider id and the exit action pass unchanged.
  module.sizeToRadiusFactor = -1.0f;
  std::vector<uint8_t> bytes = WriteStoredBytes(module);
  TriggerVolumeModule read;
  ASSERT_TRUE(ReadStoredBytes<BinaryReader>(read, bytes));
  read.ValidateAfterLoad();
  EXPECT_EQ(read.colliders[5], 12);
  EXPECT_EQ(read.exitAction, kTriggerCallback);
  EXPECT_EQ(read.sizeToRadiusFactor, kMinSizeToRadiusFactor);
}

}  // namespace

// ---- The 3D world --------------------------------------------------------------------------------------

void RegisterParticleAndPhysicsClasses() {
  // The object system takes a single registration callback, and the 3D test needs both the
  // particle and the physics classes.
  RegisterParticleClasses();
  RegisterPhysicsClasses();
}

// Marks the same half of space as the 2D world but writes 0 as well as 1. It also keeps the
// colliders it is handed, so a test can see which ones the module picked.
class InsideLeft3D : public Physics3DAuxiliaryInterface {
 public:
  void FindParticlesTouchingColliders(const ParticleBlock<ParticleGroupWithResults>& blocks,
                                      CollisionComponent* const* colliders, uint32_t count) override {
    for (uint32_t c = 0; c < count; ++c) seen.push_back(colliders[c]);
    for (uint32_t g = 0; g < blocks.groupCount; ++g) {
      for (int k = 0; k < 4; ++k) blocks.groups[g].result[k] = blocks.groups[g].nextX[k] < 0.0f ? 1 : 0;
    }
  }
  std::vector<CollisionComponent*> seen;
};

class TriggerVolume3DTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(StartObjectSystem(&RegisterParticleAndPhysicsClasses)); }
  void TearDown() override {
    // The entities have to go while the object system is still running, so this loop comes before
    // the stop.
    for (Entity* entity : entities) DestroyEntityHierarchy(entity);
    StopObjectSystem();
  }
  Entity* NewEntity(const char* component) {
    SetGlobalModeFlag(false);
    // The component names are a variable-length list that ends at the null pointer, so that stays
    // last.
    Entity* entity = CreateEntityWithComponents(CoreString("e"), "TransformComponent", component, nullptr);
    EXPECT_NE(entity, nullptr);
    entities.push_back(entity);
    return entity;
  }
  std::vector<Entity*> entities;
};

TEST_F(TriggerVolume3DTest, TheFirstColliderOfEachLoadedEntityTakesPart) {
  Entity* box = NewEntity("BoxCollision");
  // The helper wants a component name, and naming the transform again gives an entity without a
  // collider.
  Entity* plain = NewEntity("TransformComponent");
  auto* collider = static_cast<CollisionComponent*>(FindComponentOfType(box, &CollisionComponent::typeInfo));
  ASSERT_NE(collider, nullptr);
  TriggerRun run({-1.0f, 1.0f});
  SetPhysics2DModuleInterface(nullptr);  // the 3D world alone
  InsideLeft3D physics;
  // The kit's start published its own interface: it is back in place for the kit's stop.
  Physics3DAuxiliaryInterface* published = GetPhysics3DAuxiliaryInterface();
  SetPhysics3DAuxiliaryInterface(&physics);
  run.module.colliders[3] = 0;
  run.module.colliders[0] = collider->GetObjectId();  // the component itself names its entity
  run.module.colliders[1] = plain->GetObjectId();     // no collider there
  run.module.colliders[2] = 987654;                   // not loaded: never loaded from here
  run.module.insideAction = kTriggerCallback;
  run.Run();
  // The slot must not keep the address of a local beyond this function.
  SetPhysics3DAuxiliaryInterface(published);
  // Three ids give one collider: the entity without one and the id that is not loaded are skipped
  // without leaving null entries.
  EXPECT_EQ(physics.seen, std::vector<CollisionComponent*>{collider});
  EXPECT_EQ(run.List(kTriggerListInside), std::vector<int32_t>{0});
}
