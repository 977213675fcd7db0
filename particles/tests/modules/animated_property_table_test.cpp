#include "particles/modules/animated_property_table.h"

#include <gtest/gtest.h>

#include "animation/module/animation_module.h"
#include "foundation/text/core_string.h"
#include "objects/animation/property_binding_registry.h"
#include "objects/core/core_classes.h"
#include "objects/geometry/geometry_types.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/module_interfaces.h"
#include "particles/modules/speed_limit_module.h"
#include "particles/particle_constants.h"
#include "particles/tests/core/particle_test_fixture.h"

namespace {

// A published animation interface: the table only needs it to exist.
// The animation module's interface without the module: a registration it is handed lands in the
// binding pairs directly, and each one is counted.
class RecordingAnimationModule final : public AnimationModuleInterface {
 public:
  void RegisterBindingHandler(ClassId classId, int32_t handlerIndex, AnimationBindingHandler* handler) override {
    ++registrations;
    RegisterAnimationPropertyBinding(classId, handlerIndex, handler);
  }
  int registrations = 0;
};

class PublishedAnimationTest : public ParticleTest {
 protected:
  void SetUp() override {
    SetAnimationModuleInterface(&module_);
    ParticleTest::SetUp();
  }
  void TearDown() override {
    ParticleTest::TearDown();
    SetAnimationModuleInterface(nullptr);
  }
  RecordingAnimationModule module_;
};

// Two providers of one property each, the second named like the first.
float ReadSeven(ParticleEffectComponent&, int32_t) { return 7.0f; }
void WriteNothing(ParticleEffectComponent&, int32_t, float) {}
void AppendLoop(const void* owner, ParticlePropertyList& list) {
  list.PushBack(ParticleAnimatedProperty{owner, 3, kAnimatedPropertyBool, "looping"});
}
void AppendSpeeds(const void* owner, ParticlePropertyList& list) {
  for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h"}) {
    list.PushBack(ParticleAnimatedProperty{owner, 0, kAnimatedPropertyFloat, name});
  }
}

}  // namespace

TEST(AnimatedPropertyTableTest, KeysAreTheStandardChecksum) {
  EXPECT_EQ(ComputeCrc32String("123456789"), 0xCBF43926u);
}

TEST(AnimatedPropertyTableTest, SortedLowerBoundLookups) {
  const ParticlePropertyProvider loop{&AppendLoop, &ReadSeven, &WriteNothing};
  const ParticlePropertyProvider speeds{&AppendSpeeds, &ReadSeven, &WriteNothing};
  const ParticlePropertyProvider* providers[] = {&loop, &speeds};
  AnimatedPropertyTable table(providers, 2);
  ASSERT_EQ(table.GetCount(), 9u);
  for (uint32_t i = 1; i < table.GetCount(); ++i) EXPECT_LT(table.EntryAt(i - 1).key, table.EntryAt(i).key);
  // Every key is found as itself; a key between two keys finds nothing.
  for (uint32_t i = 0; i < table.GetCount(); ++i) {
    EXPECT_EQ(table.Find(table.EntryAt(i).key), &table.EntryAt(i));
  }
  EXPECT_EQ(table.Find(table.EntryAt(0).key - 1), nullptr);
  EXPECT_EQ(table.Find(table.EntryAt(8).key + 1), nullptr);
  const AnimatedPropertyEntry* looping = table.Find(static_cast<int32_t>(ComputeCrc32String("looping")));
  ASSERT_NE(looping, nullptr);
  EXPECT_EQ(looping->owner, &loop);
  EXPECT_EQ(looping->index, 3);
  EXPECT_EQ(looping->valueType, kAnimatedPropertyBool);

  AnimationBindingKey key{};
  EXPECT_FALSE(table.ClaimAttribute(CoreString("noSuchProperty"), false, key));
  EXPECT_EQ(key.attributeHash, ComputeCrc32String("noSuchProperty"));
  EXPECT_FALSE(table.ClaimAttribute(CoreString("looping"), true, key));
  // An unknown key reads 0 and writes nothing, whatever the target.
  BoundAnimationProperty unknown{ComputeCrc32String("noSuchProperty"), kParticlePropertyBindingKind, &table, nullptr};
  EXPECT_EQ(table.GetValue(unknown), 0.0f);
  table.SetValue(unknown, 1.0f);
}

TEST_F(ParticleTest, WithoutTheAnimationModuleNothingIsRegistered) {
  EXPECT_EQ(GetAnimatedParticleProperties(), nullptr);
  EXPECT_EQ(FindAnimationPropertyBinding(kClassIdParticleEffectComponent, kParticlePropertyBindingKind), nullptr);
  GetEngineEventList(kEventListRuntimeStarted).InvokeAll();
  EXPECT_EQ(GetAnimatedParticleProperties(), nullptr);
  // The module published after the classes started: the runtime start makes the table and hands it
  // to the module's interface.
  RecordingAnimationModule module;
  SetAnimationModuleInterface(&module);
  GetEngineEventList(kEventListRuntimeStarted).InvokeAll();
  EXPECT_NE(FindAnimationPropertyBinding(kClassIdParticleEffectComponent, kParticlePropertyBindingKind), nullptr);
  EXPECT_EQ(module.registrations, 1);
  DestroyAnimatedParticleProperties();
  SetAnimationModuleInterface(nullptr);
}

TEST_F(PublishedAnimationTest, TheComponentClassRegistersTheLandedProviders) {
  AnimatedPropertyTable* table = GetAnimatedParticleProperties();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(FindAnimationPropertyBinding(kClassIdParticleEffectComponent, kParticlePropertyBindingKind), table);
  // Start values 20, speed limit 5, age tint 8, speed tint 10, axis force 4, wind 1, emitter
  // velocity 1, lights 5, turbulence 11, spin by age 3, spin by speed 5: 73 from the first eleven
  // providers; then size by age 3, size by speed 5, velocity by age 3, collision 7, trail 4.
  EXPECT_EQ(table->GetCount(), 95u);
  int32_t providerCount = 0;
  const ParticlePropertyProvider* const* providers = GetParticlePropertyProviders(&providerCount);
  ASSERT_EQ(providerCount, 16);
  const AnimatedPropertyTable first(providers, 11);
  EXPECT_EQ(first.GetCount(), 73u);
  for (uint32_t i = 1; i < table->GetCount(); ++i) EXPECT_LE(table->EntryAt(i - 1).key, table->EntryAt(i).key);
  // A second creation keeps the one table.
  CreateAnimatedParticleProperties();
  EXPECT_EQ(GetAnimatedParticleProperties(), table);
}

TEST_F(PublishedAnimationTest, BindsReadsAndWritesThroughTheOwner) {
  AnimatedPropertyTable* table = GetAnimatedParticleProperties();
  ASSERT_NE(table, nullptr);
  ParticleEffectComponent* system = NewSystem();
  auto& limit = *static_cast<SpeedLimitModule*>(system->ModuleAt(kParticleSlotSpeedLimit));

  AnimationBindingKey key{};
  ASSERT_TRUE(table->ClaimAttribute(CoreString("overspeedDamping"), false, key));
  BoundAnimationProperty bound{};
  EXPECT_EQ(table->FindBinding(system, key, bound), kValueTypeFloat);
  EXPECT_EQ(bound.target, system);
  // A target of another class, or an object reference, binds nothing.
  BoundAnimationProperty other{};
  EXPECT_EQ(table->FindBinding(system->GetOwner(), key, other), -1);
  AnimationBindingKey reference = key;
  reference.isObjectReference = 1;
  EXPECT_EQ(table->FindBinding(system, reference, other), -1);

  // Index 4 of the speed limit, clamped into 0..1; the pending update completes first.
  manager->updateInFlight = true;
  table->SetValue(bound, 0.25f);
  EXPECT_FALSE(manager->updateInFlight);
  EXPECT_EQ(limit.overspeedDamping, 0.25f);
  EXPECT_EQ(table->GetValue(bound), 0.25f);
  table->SetValue(bound, 3.0f);
  EXPECT_EQ(limit.overspeedDamping, 1.0f);
  table->SetValue(bound, -1.0f);
  EXPECT_EQ(table->GetValue(bound), 0.0f);

  // Every entry's setter completes the pending update, and its getter reads what the owner reads.
  for (uint32_t i = 0; i < table->GetCount(); ++i) {
    const AnimatedPropertyEntry& entry = table->EntryAt(i);
    BoundAnimationProperty each{static_cast<uint32_t>(entry.key), kParticlePropertyBindingKind, table, system};
    const float before = table->GetValue(each);
    EXPECT_EQ(before, entry.owner->get(*system, entry.index));
    manager->updateInFlight = true;
    table->SetValue(each, before);
    EXPECT_FALSE(manager->updateInFlight) << i;
  }
}
