// A module's whole curve and colour settings set and read by a script through the value records, on
// the real runtime: constants become single keys with the scale, two constants read back as given,
// colours quantise with clamping, and a setter completes the pending updates (the start delay, a
// playback setting, does not) and marks the system.
#include <gtest/gtest.h>

#include <string>

#include "particles/core/particle_effect_manager.h"
#include "particles/core/particle_range_values.h"
#include "particles/modules/core_settings_module.h"
#include "particles/modules/start_values_module.h"
#include "particles/tests/core/particle_test_fixture.h"
#include "particles/tests/bindings/managed_particle_fixture.h"
#include "particles_bindings.gen.h"
#include "scripting/bindings/strip_renderer_bindings.h"
#include "scripting/bindings/wrapper_record_word.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

class ParticleRangeValueBindingsTest : public ManagedSystemTest {
 protected:
  void RegisterBindings() override { RegisterParticleRangeValueBindings(); }
  // The wrapper's method with the record passed by reference.
  void Call(ManagedObject* target, const char* method, void* record) {
    ManagedMethodCall call;
    call.ConstructForObjectByName(target, method);
    call.AddPointerKind6(record);
    Invoke(call);
  }
  RangeCurveValue RoundTrip(const char* name, RangeCurveValue value) {
    Call(wrapper, (std::string("Set") + name).c_str(), &value);
    EXPECT_EQ(raised, nullptr);
    RangeCurveValue read{-1, -1.0f, nullptr, nullptr, -1.0f, -1.0f};
    Call(wrapper, (std::string("Get") + name).c_str(), &read);
    EXPECT_EQ(raised, nullptr);
    return read;
  }
};

TEST_F(ParticleRangeValueBindingsTest, ConstantsBecomeKeysWithTheScaleAndReadBack) {
  const RangeCurve& size = system->GetStartValues()->sizeAtSpawnX;
  RangeCurveValue read = RoundTrip("SpawnSizeX", {3, 0.0f, nullptr, nullptr, 2.0f, 8.0f});
  EXPECT_EQ(size.mode, kRangeCurveRandomBetweenConstants);
  EXPECT_EQ(size.scalar, 8.0f);
  ASSERT_EQ(size.minCurve.keys.size, 1);
  ASSERT_EQ(size.maxCurve.keys.size, 1);
  EXPECT_EQ(size.minCurve.keys.data[0].value, 0.25f);
  EXPECT_EQ(size.maxCurve.keys.data[0].value, 1.0f);
  EXPECT_TRUE(size.segmentsValid);
  EXPECT_EQ(read.mode, 3);
  EXPECT_EQ(read.minConstant, 2.0f);
  EXPECT_EQ(read.maxConstant, 8.0f);
  // The multiplier is not a field of the constant modes: the caller's stays.
  EXPECT_EQ(read.multiplier, -1.0f);

  // Constants at or below zero: the floor is the scale and the constants still read back.
  const struct {
    float low, high;
  } kFloored[] = {{0.0f, 0.0f}, {-3.0f, -0.5f}};
  for (const auto& c : kFloored) {
    read = RoundTrip("SpawnSizeX", {3, 0.0f, nullptr, nullptr, c.low, c.high});
    EXPECT_EQ(size.scalar, static_cast<float>(kRangeCurveConstantsScaleFloor));
    EXPECT_FLOAT_EQ(read.minConstant, c.low);
    EXPECT_FLOAT_EQ(read.maxConstant, c.high);
  }

  // One constant: min 0, max the constant.
  read = RoundTrip("SpawnSizeX", {0, 0.0f, nullptr, nullptr, 9.0f, 5.0f});
  EXPECT_EQ(read.mode, 0);
  EXPECT_EQ(read.minConstant, 0.0f);
  EXPECT_EQ(read.maxConstant, 5.0f);
  EXPECT_EQ(size.maxCurve.keys.data[0].value, 1.0f);

  // Two curves without a min curve: the min curve is the flat unit key and the mode stays.
  read = RoundTrip("SpawnLifetime", {2, 4.0f, nullptr, nullptr, 0.0f, 0.0f});
  const RangeCurve& lifetime = system->GetStartValues()->lifetimeAtSpawn;
  EXPECT_EQ(lifetime.mode, kRangeCurveRandomBetweenCurves);
  ASSERT_EQ(lifetime.minCurve.keys.size, 1);
  EXPECT_EQ(lifetime.minCurve.keys.data[0].value, 1.0f);
  EXPECT_EQ(lifetime.minCurve.keys.data[0].time, 0.0f);
  EXPECT_EQ(read.mode, 2);
  EXPECT_EQ(read.multiplier, 4.0f);
  // The constants are not fields of the curve modes.
  EXPECT_EQ(read.maxConstant, -1.0f);
  // A mode reaches the range in its low 16 bits.
  RoundTrip("SpawnSpeed", {0x10003, 0.0f, nullptr, nullptr, 1.0f, 2.0f});
  EXPECT_EQ(system->GetStartValues()->speedAtSpawn.mode, kRangeCurveRandomBetweenConstants);
}

TEST_F(ParticleRangeValueBindingsTest, ColoursQuantiseClampedAndOnlyTheModesFieldsChange) {
  ColorRange& color = system->GetStartValues()->colorAtSpawn;
  color.minColor = Rgba8Color{1, 2, 3, 4};
  color.minGradient.keys[0][0] = 77;
  RangeGradientValue value{0, 0, nullptr, nullptr, {0, 0, 0, 0}, {0.5f, -1.0f, 2.0f, 1.0f}};
  Call(wrapper, "SetSpawnColor", &value);
  ASSERT_EQ(raised, nullptr);
  EXPECT_EQ(color.maxColor.r, 128);
  EXPECT_EQ(color.maxColor.g, 0);
  EXPECT_EQ(color.maxColor.b, 255);
  EXPECT_EQ(color.maxColor.a, 255);
  // Mode 0 leaves the min colour and the gradients.
  EXPECT_EQ(color.minColor.r, 1);
  EXPECT_EQ(color.minGradient.keys[0][0], 77);
  RangeGradientValue read{-1, 0, nullptr, nullptr, {-1, -1, -1, -1}, {-1, -1, -1, -1}};
  Call(wrapper, "GetSpawnColor", &read);
  ASSERT_EQ(raised, nullptr);
  EXPECT_EQ(read.mode, 0);
  EXPECT_EQ(read.maxColor.r, static_cast<float>(128 / 255.0));
  EXPECT_EQ(read.maxColor.b, 1.0f);
  EXPECT_EQ(read.minColor.r, -1.0f);

  // Two colours; then one gradient without a gradient object: the white gradient.
  value = {2, 0, nullptr, nullptr, {0.25f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 0.0f, 0.0f}};
  Call(wrapper, "SetSpawnColor", &value);
  EXPECT_EQ(color.minColor.r, 64);
  EXPECT_EQ(color.maxColor.a, 0);
  value.mode = 1;
  color.maxGradient.keys[0][0] = 9;
  Call(wrapper, "SetSpawnColor", &value);
  EXPECT_EQ(color.mode, kColorRangeGradient);
  EXPECT_EQ(color.maxGradient.keys[0][0], 255);
  EXPECT_EQ(color.minGradient.keys[0][0], 77);
}

// Script curves and gradients are copied in and handed back as new objects holding copies: editing
// the script's object afterwards leaves the range, and each read gives objects of its own.
TEST_F(ParticleRangeValueBindingsTest, CurvesAndGradientsAreCopiedBothWays) {
  AnimationCurve ramp;
  const CurveKey keys[] = {{0.0f, 0.5f, 0.0f, 0.0f}, {1.0f, 3.0f, 0.0f, 0.0f}};
  ASSERT_TRUE(ramp.AssignKeys(keys, keys + 2));
  AnimationCurve low;
  ASSERT_TRUE(low.AssignKeys(keys, keys + 1));
  ManagedObject* maxObject = NewCurveHandle(ramp);
  ManagedObject* minObject = NewCurveHandle(low);
  ASSERT_NE(maxObject, nullptr);
  ASSERT_NE(minObject, nullptr);

  const RangeCurve& size = system->GetStartValues()->sizeAtSpawnX;
  RangeCurveValue value{1, 2.0f, minObject, maxObject, 0.0f, 0.0f};
  Call(wrapper, "SetSpawnSizeX", &value);
  ASSERT_EQ(raised, nullptr);
  EXPECT_EQ(size.mode, kRangeCurveCurve);
  ASSERT_EQ(size.maxCurve.keys.size, 2);
  EXPECT_EQ(size.maxCurve.keys.data[1].value, 3.0f);
  // The range holds a copy: the script's curve edited afterwards changes nothing.
  ReadWrapperRecord<AnimationCurve>(maxObject)->keys.data[1].value = 7.0f;
  EXPECT_EQ(size.maxCurve.keys.data[1].value, 3.0f);

  RangeCurveValue read{-1, -1.0f, nullptr, nullptr, -1.0f, -1.0f};
  Call(wrapper, "GetSpawnSizeX", &read);
  ASSERT_EQ(raised, nullptr);
  EXPECT_EQ(read.mode, 1);
  EXPECT_EQ(read.multiplier, 2.0f);
  ASSERT_NE(read.maxCurve, nullptr);
  EXPECT_NE(read.maxCurve, maxObject);
  const AnimationCurve* handed = ReadWrapperRecord<AnimationCurve>(read.maxCurve);
  ASSERT_NE(handed, nullptr);
  EXPECT_NE(handed, &size.maxCurve);
  ASSERT_EQ(handed->keys.size, 2);
  EXPECT_EQ(handed->keys.data[1].value, 3.0f);
  // Mode 1 names no min curve: the caller's field stays.
  EXPECT_EQ(read.minCurve, nullptr);
  EXPECT_EQ(read.minConstant, -1.0f);

  // Two curves: both copied and both handed back, each read new objects.
  value = {2, 1.0f, minObject, maxObject, 0.0f, 0.0f};
  Call(wrapper, "SetSpawnLifetime", &value);
  ASSERT_EQ(raised, nullptr);
  const RangeCurve& lifetime = system->GetStartValues()->lifetimeAtSpawn;
  ASSERT_EQ(lifetime.minCurve.keys.size, 1);
  EXPECT_EQ(lifetime.maxCurve.keys.data[1].value, 7.0f);
  RangeCurveValue first{}, second{};
  Call(wrapper, "GetSpawnLifetime", &first);
  Call(wrapper, "GetSpawnLifetime", &second);
  ASSERT_EQ(raised, nullptr);
  ASSERT_NE(first.minCurve, nullptr);
  ASSERT_NE(second.minCurve, nullptr);
  EXPECT_NE(first.minCurve, second.minCurve);
  EXPECT_EQ(ReadWrapperRecord<AnimationCurve>(first.minCurve)->keys.size, 1);
  EXPECT_EQ(ReadWrapperRecord<AnimationCurve>(second.maxCurve)->keys.data[1].value, 7.0f);

  // Gradients: two gradients copied in, handed back as copies.
  Gradient red;
  red.keys[0][0] = 255;
  red.keys[0][1] = 0;
  Gradient blue;
  blue.keys[0][0] = 0;
  blue.keys[0][2] = 200;
  ManagedObject* redObject = NewGradientHandle(red);
  ManagedObject* blueObject = NewGradientHandle(blue);
  ASSERT_NE(redObject, nullptr);
  RangeGradientValue colors{3, 0, blueObject, redObject, {0, 0, 0, 0}, {0, 0, 0, 0}};
  Call(wrapper, "SetSpawnColor", &colors);
  ASSERT_EQ(raised, nullptr);
  const ColorRange& color = system->GetStartValues()->colorAtSpawn;
  EXPECT_EQ(color.mode, kColorRangeRandomBetweenGradients);
  EXPECT_EQ(color.maxGradient.keys[0][1], 0);
  EXPECT_EQ(color.minGradient.keys[0][2], 200);
  RangeGradientValue back{};
  Call(wrapper, "GetSpawnColor", &back);
  ASSERT_EQ(raised, nullptr);
  ASSERT_NE(back.maxGradient, nullptr);
  ASSERT_NE(back.minGradient, nullptr);
  EXPECT_NE(back.maxGradient, redObject);
  const Gradient* handedRed = ReadWrapperRecord<Gradient>(back.maxGradient);
  ASSERT_NE(handedRed, nullptr);
  EXPECT_NE(handedRed, &color.maxGradient);
  EXPECT_EQ(handedRed->keys[0][0], 255);
  EXPECT_EQ(handedRed->keys[0][1], 0);
  EXPECT_EQ(ReadWrapperRecord<Gradient>(back.minGradient)->keys[0][2], 200);
}

TEST_F(ParticleRangeValueBindingsTest, SettersCompleteTheUpdateExceptTheStartDelayAndMark) {
  const struct {
    const char* name;
    bool waits;
  } kRows[] = {{"SpawnSizeX", true}, {"EmissionRate", true}, {"PlaybackStartDelay", false}};
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    system->scriptModified = false;
    system->Play(true);
    GetFrameHook(kParticleUpdateFrameHookSlot)();
    ASSERT_TRUE(manager->updateInFlight);
    RangeCurveValue value{0, 0.0f, nullptr, nullptr, 0.0f, 3.0f};
    Call(wrapper, (std::string("Set") + row.name).c_str(), &value);
    ASSERT_EQ(raised, nullptr);
    EXPECT_EQ(manager->updateInFlight, !row.waits);
    EXPECT_TRUE(system->IsScriptModified());
    WaitForParticleUpdate(true);
    GetFrameHook(kParticleRetireFrameHookSlot)();
  }
  EXPECT_EQ(system->GetCoreSettings()->initialDelay.scalar, 3.0f);
  EXPECT_EQ(system->emission.ratePerSecond.scalar, 3.0f);
}

TEST_F(ParticleRangeValueBindingsTest, AGoneSystemRaisesFromSettersAndReaders) {
  ManagedObject* orphan = wrapper;
  DestroyEntityHierarchy(system->GetOwner());
  entities.clear();
  RangeCurveValue curve{0, 0.0f, nullptr, nullptr, 0.0f, 1.0f};
  RangeGradientValue color{};
  for (const char* method : {"SetSpawnSizeX", "GetSpawnSizeX", "GetPlaybackStartDelay"}) {
    SCOPED_TRACE(method);
    Call(orphan, method, &curve);
    EXPECT_NE(raised, nullptr);
  }
  Call(orphan, "GetSpawnColor", &color);
  EXPECT_NE(raised, nullptr);
}

// The record's curve references are read only during the call: with a full collection between the
// set and the next simulation step (the objects then unreachable), the step runs on the stored copy.
TEST_F(ParticleRangeValueBindingsTest, ACollectionBetweenASetAndTheNextStepLeavesTheSetting) {
  ManagedClass* curveClass = FindManagedClassOrReport(kEngineAssemblyName, "GameEngine", "AnimationCurve");
  ASSERT_NE(curveClass, nullptr);
  ManagedDomain* domain = gScriptRuntimeApi.RuntimeDomainGetCurrent();
  RangeCurveValue value{2, 2.0f, gScriptRuntimeApi.RuntimeObjectNew(domain, curveClass),
                        gScriptRuntimeApi.RuntimeObjectNew(domain, curveClass), 0.0f, 0.0f};
  Call(wrapper, "SetSpawnLifetime", &value);
  ASSERT_EQ(raised, nullptr);
  value.minCurve = value.maxCurve = nullptr;
  ManagedClass* gcClass = gScriptRuntimeApi.RuntimeClassFromName(gScriptRuntimeApi.RuntimeGetCoreImage(), "System", "GC");
  ManagedMethodRef collect = FindMethodInClass(gcClass, "Collect", 0, 0);
  ASSERT_FALSE(collect.IsEmpty());
  ManagedMethodCall gc;
  gc.Construct(collect.method, false);
  Invoke(gc);
  ASSERT_EQ(raised, nullptr);
  system->Simulate(1.0f, 2u);  // started over and advanced one second
  const RangeCurve& lifetime = system->GetStartValues()->lifetimeAtSpawn;
  EXPECT_EQ(lifetime.mode, kRangeCurveRandomBetweenCurves);
  EXPECT_EQ(lifetime.scalar, 2.0f);
  ASSERT_EQ(lifetime.maxCurve.keys.size, 1u);
  EXPECT_EQ(lifetime.maxCurve.keys.data[0].value, 1.0f);
  EXPECT_GT(system->GetBuffer()->Count(), 0);
  RangeCurveValue read = RoundTrip("SpawnLifetime", {2, 2.0f, nullptr, nullptr, 0.0f, 0.0f});
  EXPECT_EQ(read.multiplier, 2.0f);
}

}  // namespace
