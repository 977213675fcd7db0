// The emitter shape's and the emission rate's remaining bindings on the real runtime: bursts (at
// most four kept, a short array reads as many as it holds, a gone system is passed over quietly),
// the box size, the rate multipliers, and a mesh source that drops the prepared mesh only when it
// changes.
#include <gtest/gtest.h>

#include <cstring>

#include "particles/core/particle_effect_manager.h"
#include "particles/core/particle_shape_rate_bindings.h"
#include "particles/modules/spawn_rate_module.h"
#include "particles/modules/spawn_shape_module.h"
#include "particles/tests/core/particle_test_fixture.h"
#include "particles/tests/bindings/managed_particle_fixture.h"
#include "particles_bindings.gen.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_strings.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// Bursts travel as managed arrays of plain records. The helpers build such an array, reach into
// its storage and pass it to a wrapper method, while the tests compare the outcome with the
// system's emission and shape modules.
class ParticleShapeRateBindingsTest : public ManagedSystemTest {
 protected:
  void RegisterBindings() override { RegisterParticleShapeAndRateBindings(); }
  void SetUp() override {
    ManagedSystemTest::SetUp();
    if (HasFatalFailure()) return;
    burstClass = FindManagedClassOrReport(kEngineAssemblyName, "GameEngine", "ParticleBurst");
    ASSERT_NE(burstClass, nullptr);
  }
  // Each record's values follow from its index, so a misplaced one is noticed: index 2 has time
  // 1.0, minimum 12 and maximum 22.
  ManagedObject* Bursts(uintptr_t count) {
    ManagedObject* array = NewManagedArray(burstClass, sizeof(ParticleBurstRecord), count);
    for (uintptr_t i = 0; i < count; ++i) {
      At(array)[i] = ParticleBurstRecord{0.5f * static_cast<float>(i), static_cast<uint16_t>(10 + i),
                                         static_cast<uint16_t>(20 + i)};
    }
    return array;
  }
  // Gives the address of the first element. The records lie one after another, so the result can
  // be indexed up to the array's length.
  ParticleBurstRecord* At(ManagedObject* array) {
    return reinterpret_cast<ParticleBurstRecord*>(ManagedArrayElementAddress(array, 0, sizeof(ParticleBurstRecord)));
  }
  // The size is a pointer because no integer can mean "absent": -1 is itself passed as an
  // argument. Null leaves the argument out, as the one-argument getter needs.
  ManagedObject* Call(ManagedObject* target, const char* method, ManagedObject* array, const int32_t* size = nullptr) {
    ManagedMethodCall call;
    call.ConstructForObjectByName(target, method);
    call.AddManagedObject(array);
    if (size != nullptr) call.AddInt(*size);
    return Invoke(call);
  }

  ManagedClass* burstClass = nullptr;
};

TEST_F(ParticleShapeRateBindingsTest, AtMostFourBurstsAreKeptAndReadBackAsTheArrayHolds) {
  const SpawnRateModule& rate = system->emission;
  // The number kept is the smallest of the array's length, the four slots and the size when it is
  // not negative: 6 with -1 gives 4, 4 with 2 gives 2, and 3 with 7 gives 3.
  const struct {
    uintptr_t length;
    int32_t size;
    int32_t kept;
  } kCases[] = {{6, -1, 4}, {4, 2, 2}, {3, 7, 3}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.length);
    // Reset for each case, so that the mark checked below comes from this call and not from the
    // one before.
    system->scriptModified = false;
    Call(wrapper, "SetEmissionBursts", Bursts(c.length), &c.size);
    ASSERT_EQ(raised, nullptr);
    EXPECT_EQ(rate.burstsInUse, c.kept);
    EXPECT_TRUE(system->IsScriptModified());
  }
  // These are the values of the last case, which left three bursts: 0.5 * 2 = 1.0, 10 + 2 = 12 and
  // 20 + 1 = 21.
  EXPECT_EQ(rate.burstTimes[2], 1.0f);
  EXPECT_EQ(rate.burstMinCounts[2], 12);
  EXPECT_EQ(rate.burstMaxCounts[1], 21);
  // Three bursts into an array of one: one read, the first.
  ManagedObject* one = NewManagedArray(burstClass, sizeof(ParticleBurstRecord), 1);
  EXPECT_EQ(Int(Call(wrapper, "GetEmissionBursts", one)), 1);
  EXPECT_EQ(At(one)[0].minCount, 10);
  EXPECT_EQ(At(one)[0].maxCount, 20);
  ManagedObject* empty = NewManagedArray(burstClass, sizeof(ParticleBurstRecord), 0);
  EXPECT_EQ(Int(Call(wrapper, "GetEmissionBursts", empty)), 0);
}

TEST_F(ParticleShapeRateBindingsTest, AGoneSystemTakesBurstsQuietlyAndRaisesFromTheOtherSetters) {
  // The managed wrapper outlives the native system, so the calls below reach the bindings with
  // nothing behind the object.
  ManagedObject* orphan = wrapper;
  DestroyEntityHierarchy(system->GetOwner());
  entities.clear();
  const int32_t size = -1;
  Call(orphan, "SetEmissionBursts", Bursts(2), &size);
  EXPECT_EQ(raised, nullptr);
  // The array has room for two, yet the count is 0, since there is no system to read from.
  EXPECT_EQ(Int(Call(orphan, "GetEmissionBursts", Bursts(2))), 0);
  EXPECT_EQ(raised, nullptr);
  ManagedMethodCall call;
  call.ConstructForObjectByName(orphan, "SetEmissionRateMultiplier");
  call.AddValueKind2(2.0f);
  // Cleared just before the call, so a non-null value afterwards is this setter's own exception.
  raised = nullptr;
  call.InvokeDefault(&raised);
  EXPECT_NE(raised, nullptr);
}

TEST_F(ParticleShapeRateBindingsTest, TheBoxSizeAndTheRateMultiplierReachTheModules) {
  Float3 box{1.0f, 2.0f, 3.0f};
  ManagedMethodCall set;
  set.ConstructForObjectByName(wrapper, "SetShapeBoxSize");
  set.AddPointerKind6(&box);
  set.InvokeDefault(&raised);
  ASSERT_EQ(raised, nullptr);
  EXPECT_EQ(system->shape.boxSizeY, 2.0f);
  EXPECT_EQ(system->shape.boxSizeZ, 3.0f);
  ManagedMethodCall multiplier;
  multiplier.ConstructForObjectByName(wrapper, "SetEmissionRateMultiplier");
  multiplier.AddValueKind2(6.0f);
  multiplier.InvokeDefault(&raised);
  ASSERT_EQ(raised, nullptr);
  // The multiplier lands in the rate curve's scalar, and the curve's segments must be valid again
  // by the time the setter returns.
  EXPECT_EQ(system->emission.ratePerSecond.scalar, 6.0f);
  EXPECT_TRUE(system->emission.ratePerSecond.segmentsValid);
}

TEST_F(ParticleShapeRateBindingsTest, OnlyAnotherMeshSourceDropsThePreparedMesh) {
  SpawnShapeModule& shape = system->shape;
  // Only the address of this buffer matters. It holds no Mesh, so the code under test must not
  // look inside it.
  alignas(Mesh) static char stand[sizeof(void*)];
  shape.mesh = 41;
  shape.resolvedMesh = reinterpret_cast<Mesh*>(stand);
  shape.triangles.PushBack(EmissionTriangle{});
  shape.triangles.PushBack(EmissionTriangle{});
  shape.totalArea = 3.0f;
  // The same id, 41, is given again: the resolved pointer and both triangles must stay.
  SetShapeMeshSource(shape, shape.mesh, 41);
  EXPECT_EQ(shape.resolvedMesh, reinterpret_cast<Mesh*>(stand));
  EXPECT_EQ(shape.triangles.size, 2u);
  // Going from 41 to 42 must drop the pointer, the triangles and the total area together, since
  // all three describe the old mesh.
  SetShapeMeshSource(shape, shape.mesh, 42);
  EXPECT_EQ(shape.mesh, 42);
  EXPECT_EQ(shape.resolvedMesh, nullptr);
  EXPECT_EQ(shape.triangles.size, 0u);
  EXPECT_EQ(shape.totalArea, 0.0f);
}

}  // namespace
