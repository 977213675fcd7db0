// The particle module bindings on the real runtime: a script's store reaches the module's field and
// marks the system as changed by a script; the module setters that complete the pending updates do so
// before the store while the playback settings leave them pending; a system that is gone raises from
// setters and reads zero from getters.
#include <gtest/gtest.h>

#include <cstring>

#include "objects/transforms/transform.h"
#include "particles/core/particle_effect_manager.h"
#include "particles/modules/core_settings_module.h"
#include "particles/modules/start_values_module.h"
#include "particles/tests/core/particle_test_fixture.h"
#include "particles/tests/bindings/managed_particle_fixture.h"
#include "particles_bindings.gen.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

class ParticleModuleBindingsTest : public ManagedSystemTest {
 protected:
  void RegisterBindings() override { RegisterParticleModuleBindings(); }
  // Calls the wrapper's method with one value of the kind ("f32", "i32", "boolean") or none.
  ManagedObject* Call(ManagedObject* target, const char* method, const char* kind = nullptr, double value = 0) {
    ManagedMethodCall call;
    call.ConstructForObjectByName(target, method);
    if (kind != nullptr && std::strcmp(kind, "f32") == 0) call.AddValueKind2(static_cast<float>(value));
    if (kind != nullptr && std::strcmp(kind, "i32") == 0) call.AddInt(static_cast<int32_t>(value));
    if (kind != nullptr && std::strcmp(kind, "boolean") == 0) call.AddBool(value != 0);
    return Invoke(call);
  }
  // One frame's update jobs scheduled and not yet finished.
  void StartUpdate() {
    system->Play(true);
    GetFrameHook(kParticleUpdateFrameHookSlot)();
    ASSERT_TRUE(manager->updateInFlight);
  }
};

struct Row {
  const char* setter;
  const char* getter;
  const char* kind;
  double value;
  bool waits;
};

const Row kRows[] = {
    {"SetPlaybackDuration", "GetPlaybackDuration", "f32", 7.5, false},
    {"SetPlaybackLoop", "GetPlaybackLoop", "boolean", 0, false},
    {"SetPlaybackPrewarm", "GetPlaybackPrewarm", "boolean", 1, false},
    {"SetPlaybackPlaybackSpeed", "GetPlaybackPlaybackSpeed", "f32", 0.25, false},
    {"SetPlaybackScalingMode", "GetPlaybackScalingMode", "i32", 2, false},
    {"SetPlaybackPlayOnAwake", "GetPlaybackPlayOnAwake", "boolean", 0, false},
    {"SetSpawnMaxParticles", "GetSpawnMaxParticles", "i32", 33, false},
    {"SetSpawnValuesEnabled", "GetSpawnValuesEnabled", "boolean", 0, true},
    {"SetShapeEnabled", "GetShapeEnabled", "boolean", 0, true},
    {"SetShapeKind", "GetShapeKind", "i32", 3, true},
    {"SetShapeDimension1", "GetShapeDimension1", "f32", 1.5, true},
    {"SetShapeDimension2", "GetShapeDimension2", "f32", 12.0, true},
    {"SetShapeDimension3", "GetShapeDimension3", "f32", 4.0, true},
    {"SetShapeDimension4", "GetShapeDimension4", "f32", 90.0, true},
    {"SetPlaybackSimulationSpace", "GetPlaybackSimulationSpace", "i32", 1, false},
    {"SetShapeAlignToDirection", "GetShapeAlignToDirection", "boolean", 1, true},
    {"SetShapeDirectionRandomness", "GetShapeDirectionRandomness", "f32", 0.5, true},
    {"SetShapeOutwardDirection", "GetShapeOutwardDirection", "f32", 0.75, true},
    {"SetShapeMeshPlacement", "GetShapeMeshPlacement", "i32", 2, true},
    {"SetShapeSubMeshIndex", "GetShapeSubMeshIndex", "i32", 1, true},
    {"SetShapeMeshValue1", "GetShapeMeshValue1", "f32", 0.125, true},
    {"SetShapeMeshFlag2", "GetShapeMeshFlag2", "boolean", 1, true},
    {"SetSpawnRateEnabled", "GetSpawnRateEnabled", "boolean", 0, true},
    {"SetPlaybackStartDelayMultiplier", "GetPlaybackStartDelayMultiplier", "f32", 2.5, false},
    {"SetSpawnLifetimeMultiplier", "GetSpawnLifetimeMultiplier", "f32", 4.0, true},
    {"SetSpawnGravityFactorMultiplier", "GetSpawnGravityFactorMultiplier", "f32", 0.5, true},
    {"SetSpawn3DSize", "GetSpawn3DSize", "boolean", 1, true},
};

double Read(ManagedObject* boxed, const char* kind) {
  if (std::strcmp(kind, "f32") == 0) {
    float v;
    std::memcpy(&v, reinterpret_cast<char*>(boxed) + 2 * sizeof(void*), sizeof v);
    return v;
  }
  if (std::strcmp(kind, "i32") == 0) {
    int32_t v;
    std::memcpy(&v, reinterpret_cast<char*>(boxed) + 2 * sizeof(void*), sizeof v);
    return v;
  }
  bool v;
  std::memcpy(&v, reinterpret_cast<char*>(boxed) + 2 * sizeof(void*), sizeof v);
  return v ? 1 : 0;
}

TEST_F(ParticleModuleBindingsTest, EachSetterStoresMarksAndWaitsOnlyWhereItMust) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.setter);
    system->scriptModified = false;
    StartUpdate();
    const uint32_t finishedBefore = manager->finishedUpdates;
    Call(wrapper, row.setter, row.kind, row.value);
    ASSERT_EQ(raised, nullptr);
    // A waiting setter finished the update before its store; the others left it pending.
    EXPECT_EQ(manager->updateInFlight, !row.waits);
    EXPECT_EQ(manager->finishedUpdates > finishedBefore, row.waits);
    EXPECT_TRUE(system->IsScriptModified());
    WaitForParticleUpdate(true);
    ManagedObject* read = Call(wrapper, row.getter);
    ASSERT_EQ(raised, nullptr);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(Read(read, row.kind), row.value);
    GetFrameHook(kParticleRetireFrameHookSlot)();
  }
  // The fields behind a few of the rows, read natively.
  EXPECT_EQ(system->GetCoreSettings()->duration, 7.5f);
  EXPECT_EQ(system->GetStartValues()->particleLimit, 33);
  // A negative limit is no limit to spawn under: it is kept at 0.
  Call(wrapper, "SetSpawnMaxParticles", "i32", -5);
  EXPECT_EQ(raised, nullptr);
  EXPECT_EQ(system->GetStartValues()->particleLimit, 0);
  EXPECT_EQ(system->shape.shapeType, 3);
  EXPECT_EQ(system->shape.arc, 90.0f);
  // A multiplier rebuilds the curve's segments from the new value.
  EXPECT_EQ(system->GetStartValues()->lifetimeAtSpawn.scalar, 4.0f);
  EXPECT_TRUE(system->GetStartValues()->lifetimeAtSpawn.segmentsValid);
}

TEST_F(ParticleModuleBindingsTest, PlayOnAwakeIsTheWholeHierarchysFromTheTop) {
  ParticleEffectComponent* child = NewSystem();
  GetTransformOfEntity(child->GetOwner())->SetParent(GetTransformOfEntity(system->GetOwner()), 0);
  entities.pop_back();  // the parent's hierarchy destroys the child
  system->GetCoreSettings()->autoPlay = true;
  child->GetCoreSettings()->autoPlay = true;
  Call(GetOrCreateScriptObject(child), "SetPlaybackPlayOnAwake", "boolean", 0);
  ASSERT_EQ(raised, nullptr);
  EXPECT_FALSE(system->GetCoreSettings()->autoPlay);
  EXPECT_FALSE(child->GetCoreSettings()->autoPlay);
}

TEST_F(ParticleModuleBindingsTest, AGoneSystemRaisesFromSettersAndReadsZero) {
  system->GetCoreSettings()->duration = 3.0f;
  ManagedObject* orphan = wrapper;
  DestroyEntityHierarchy(system->GetOwner());
  entities.clear();
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.setter);
    Call(orphan, row.setter, row.kind, row.value);
    EXPECT_NE(raised, nullptr);
    ManagedObject* read = Call(orphan, row.getter);
    EXPECT_EQ(raised, nullptr);
    EXPECT_EQ(read != nullptr ? Read(read, row.kind) : 0.0, 0.0);
  }
}

}  // namespace
