// The child-emitter list's script bindings on the real runtime (the engine assembly loaded by a script
// manager): a script counts, adds, reads and replaces a system's children by kind, and a missing
// child raises without changing the list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "objects/interfaces/managed_method_call.h"
#include "particles/core/sub_emitters.h"
#include "particles/modules/sub_emitter_module.h"
#include "particles/tests/core/particle_test_fixture.h"
#include "particles_bindings.gen.h"
#include "scripting/assets/script_asset.h"
#include "scripting/components/script_component.h"
#include "scripting/manager/script_manager.h"
#include "scripting/tests/runtime/runtime_test_support.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

class SubEmitterBindingsTest : public ParticleTest {
 protected:
  void SetUp() override {
    DefineScriptManagerClass();
    DefineScriptAssetClasses();
    DefineScriptComponentClass();
    ParticleTest::SetUp();
    ASSERT_TRUE(assembly.Open("particle_bindings_test"));
    RegisterParticleEventLightBindings();
    parent = NewSystem();
    child = NewSystem();
    other = NewSystem();
  }
  void TearDown() override {
    assembly.Close();
    ParticleTest::TearDown();
  }
  static ManagedObject* Wrap(ParticleEffectComponent* system) {
    return system != nullptr ? GetOrCreateScriptObject(system) : nullptr;
  }
  // The named method of parent's wrapper with an optional system and then ints, in the order the
  // method takes them (the system first unless systemLast); raised is the exception or null.
  ManagedObject* Call(const char* method, ParticleEffectComponent* system, std::initializer_list<int32_t> ints,
                      bool systemLast = false, bool withSystem = true) {
    ManagedMethodCall call;
    call.ConstructForObjectByName(Wrap(parent), method);
    if (withSystem && !systemLast) call.AddManagedObject(Wrap(system));
    for (int32_t value : ints) call.AddInt(value);
    if (withSystem && systemLast) call.AddManagedObject(Wrap(system));
    raised = nullptr;
    return call.InvokeDefault(&raised);
  }
  template <class T>
  static T Unbox(ManagedObject* boxed) {
    T value{};
    if (boxed != nullptr) std::memcpy(&value, reinterpret_cast<char*>(boxed) + 2 * sizeof(void*), sizeof value);
    return value;
  }
  int32_t Count() { return Unbox<int32_t>(Call("GetChildEmitterCount", nullptr, {}, false, false)); }
  Object* SystemAt(int32_t kind, int32_t n) {
    return GetNativeObjectOfWrapper(Call(KindMethod("Get", kind).c_str(), nullptr, {n}, false, false));
  }
  // The by-kind row of the kind: GetKind1ChildEmitter, say.
  static std::string KindMethod(const char* verb, int32_t kind) {
    return std::string(verb) + "Kind" + std::to_string(kind) + "ChildEmitter";
  }
  void SetAt(int32_t kind, int32_t n, ParticleEffectComponent* system) {
    Call(KindMethod("Set", kind).c_str(), system, {n}, true);
  }

  EngineAssemblyFolder assembly;
  ParticleEffectComponent* parent = nullptr;
  ParticleEffectComponent* child = nullptr;
  ParticleEffectComponent* other = nullptr;
  ManagedObject* raised = nullptr;
};

TEST_F(SubEmitterBindingsTest, AScriptEditsTheListByKind) {
  EXPECT_EQ(Count(), 0);
  // The first entry takes the place of the default empty one.
  Call("AddChildEmitter", child, {kSubEmitterCollision, kInheritSize});
  EXPECT_EQ(raised, nullptr);
  EXPECT_EQ(Count(), 1);
  const SubEmitterModule& module = *SubEmittersOf(*parent);
  ASSERT_EQ(module.entries.size, 1u);
  EXPECT_EQ(module.entries.data[0].inheritFlags, kInheritSize);
  EXPECT_EQ(SystemAt(kSubEmitterCollision, 0), child);
  EXPECT_EQ(SystemAt(kSubEmitterCollision, 1), nullptr);
  EXPECT_EQ(SystemAt(kSubEmitterBirth, 0), nullptr);
  // Replacing the collision child, then setting a death child the list does not have yet.
  SetAt(kSubEmitterCollision, 0, other);
  EXPECT_EQ(raised, nullptr);
  EXPECT_EQ(SystemAt(kSubEmitterCollision, 0), other);
  SetAt(kSubEmitterDeath, 0, child);
  EXPECT_EQ(Count(), 2);
  EXPECT_EQ(SystemAt(kSubEmitterDeath, 0), child);
  // A null system clears the entry: it no longer counts as that kind's first.
  SetAt(kSubEmitterDeath, 0, nullptr);
  EXPECT_EQ(raised, nullptr);
  EXPECT_EQ(SystemAt(kSubEmitterDeath, 0), nullptr);
}

TEST_F(SubEmitterBindingsTest, AMissingChildRaisesAndChangesNothing) {
  Call("AddChildEmitter", nullptr, {kSubEmitterBirth, 0});
  EXPECT_NE(raised, nullptr);
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(SubEmittersOf(*parent)->entries.size, 1u);
}

}  // namespace
