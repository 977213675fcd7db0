// The particle renderer's bindings on the real runtime: the vertex channels (the position never
// removed, the channels made explicit), the mesh list (at most four kept, the rest cleared, a short
// array read as far as it holds) and the second material on a renderer without materials.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "particles/tests/rendering/particle_renderer_fixture.h"
#include "particles/tests/bindings/managed_particle_fixture.h"
#include "particles_bindings.gen.h"
#include "scripting/tests/bindings/support/binding_manifest_rows.h"
#include "render/textures/materials/material.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_strings.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// Each test gets one renderer and its script wrapper. Tests call the wrapper's methods by name and
// then check the native renderer's fields, so a wrong argument order or a missing registration
// shows up as well as wrong logic.
class ParticleRendererBindingsTest : public ManagedParticleTest<ParticleRendererTest> {
 protected:
  void SetUp() override {
    // The material class is defined before the base fixture starts and undefined only after the
    // base has been torn down, so it exists for as long as the base fixture does. Keep the two
    // orders mirrored.
    ASSERT_TRUE(DefineMaterialClass());
    ManagedParticleTest::SetUp();
    // A fatal failure inside the base SetUp returns only from that function. Without this check
    // the code below would go on to create objects on a fixture that is not ready.
    if (HasFatalFailure()) return;
    RegisterParticleRendererBindings();
    renderer = NewRenderer();
    wrapper = GetOrCreateScriptObject(renderer);
    ASSERT_NE(wrapper, nullptr);
    meshClass = FindManagedClassOrReport(kEngineAssemblyName, "GameEngine", "Mesh");
    ASSERT_NE(meshClass, nullptr);
  }
  void TearDown() override {
    ManagedParticleTest::TearDown();
    UndefineMaterialClass();
  }
  // An array of wrappers of n new meshes.
  ManagedObject* MeshArray(int n, std::vector<Mesh*>& made) {
    // The elements are object references, hence the pointer-sized stride. The native meshes are
    // appended to made in the same order, so made[i] is the mesh behind element i.
    ManagedObject* array = NewManagedArray(meshClass, sizeof(void*), static_cast<uintptr_t>(n));
    for (int i = 0; i < n; ++i) {
      made.push_back(NewMesh(1));
      ManagedArraySetReference(array, static_cast<uintptr_t>(i), GetOrCreateScriptObject(made.back()));
    }
    return array;
  }

  ParticleEffectRenderer* renderer = nullptr;
  ManagedObject* wrapper = nullptr;
  ManagedClass* meshClass = nullptr;
};

TEST_F(ParticleRendererBindingsTest, ThePositionChannelStaysAndTheChannelsBecomeExplicit) {
  const uint32_t before = renderer->settings.vertexChannels;
  // Cleared first, so that finding it true afterwards can only be the call's doing, even though
  // the mask itself does not change.
  renderer->settings.explicitChannels = false;
  ManagedMethodCall off;
  off.ConstructForObjectByName(wrapper, "SetVertexStreams");
  off.AddInt(1);
  off.AddBool(false);
  // The setter returns the resulting mask. Only bit 0 was asked off and that request is ignored,
  // so the result equals the starting mask.
  EXPECT_EQ(static_cast<uint32_t>(Int(off.InvokeDefault(&raised))), before);
  ASSERT_EQ(raised, nullptr);
  EXPECT_EQ(renderer->settings.vertexChannels, before);
  EXPECT_TRUE(renderer->settings.explicitChannels);
  // Another channel on, then off again with the position asked for too.
  ManagedMethodCall on;
  on.ConstructForObjectByName(wrapper, "SetVertexStreams");
  on.AddInt(4);
  on.AddBool(true);
  EXPECT_EQ(static_cast<uint32_t>(Int(on.InvokeDefault(&raised))), before | 4u);
  ManagedMethodCall read;
  read.ConstructForObjectByName(wrapper, "GetVertexStreams");
  read.AddInt(5);
  // The getter returns the channels that are both on and asked for: with a starting mask of 1, (1
  // | 4) & 5 gives 5.
  EXPECT_EQ(Int(read.InvokeDefault(&raised)), static_cast<int32_t>((before | 4u) & 5u));
  // Called on the native object directly, so the rule is shown to hold below the binding too. Mask
  // 5 asks for bits 0 and 2 together, and bit 0 must survive the mixed request.
  renderer->SetChannels(5, false);
  EXPECT_EQ(renderer->settings.vertexChannels & 1u, before & 1u);
}

TEST_F(ParticleRendererBindingsTest, AtMostFourMeshesAreKeptAndTheRestCleared) {
  std::vector<Mesh*> made;
  ManagedObject* six = MeshArray(6, made);
  ManagedMethodCall all;
  all.ConstructForObjectByName(wrapper, "SetMeshes");
  all.AddManagedObject(six);
  // A size of -1 sets no limit of its own: the six elements are cut only by the four slots.
  all.AddInt(-1);
  all.InvokeDefault(&raised);
  ASSERT_EQ(raised, nullptr);
  for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(renderer->meshReferences[slot], IdOf(made[slot])) << slot;
  // Three of the meshes into an array of two: two read, in slot order.
  renderer->meshReferences[3] = 0;
  ManagedObject* two = NewManagedArray(meshClass, sizeof(void*), 2);
  ManagedMethodCall get;
  get.ConstructForObjectByName(wrapper, "GetMeshes");
  get.AddManagedObject(two);
  // Three meshes are set but the array holds two, so the count returned is the smaller number, 2,
  // and nothing is written past the end.
  EXPECT_EQ(Int(get.InvokeDefault(&raised)), 2);
  ASSERT_EQ(raised, nullptr);
  // Reads a reference straight out of the array's storage. The comparisons below rely on a mesh
  // giving the same wrapper each time it is asked for.
  auto element = [&](int i) {
    return *reinterpret_cast<ManagedObject**>(ManagedArrayElementAddress(two, static_cast<uintptr_t>(i), sizeof(void*)));
  };
  EXPECT_EQ(element(0), GetOrCreateScriptObject(made[0]));
  EXPECT_EQ(element(1), GetOrCreateScriptObject(made[1]));
  // Size 1 keeps the first and clears slots 1 to 3.
  ManagedMethodCall one;
  one.ConstructForObjectByName(wrapper, "SetMeshes");
  one.AddManagedObject(six);
  // The size wins over the array's length here: one of six is taken. Slots 1 and 2 still hold
  // meshes from the first call, so the zeros below prove that they were cleared.
  one.AddInt(1);
  one.InvokeDefault(&raised);
  EXPECT_EQ(renderer->meshReferences[0], IdOf(made[0]));
  for (int slot = 1; slot < 4; ++slot) EXPECT_EQ(renderer->meshReferences[slot], 0) << slot;
  EXPECT_EQ(renderer->CountLiveMeshes(), 1);
}

TEST_F(ParticleRendererBindingsTest, ASecondMaterialOnARendererWithoutMaterialsLeavesTheFirstEmpty) {
  renderer->SetMaterialCount(0);
  auto* material = static_cast<Material*>(CreateObjectOfType(&Material::typeInfo, 0, kMemoryTagDefault, 0));
  ASSERT_NE(material, nullptr);
  loose.insert(loose.begin(), material);
  ManagedMethodCall set;
  set.ConstructForObjectByName(wrapper, "SetSecondMaterial");
  set.AddManagedObject(GetOrCreateScriptObject(material));
  set.InvokeDefault(&raised);
  ASSERT_EQ(raised, nullptr);
  ASSERT_EQ(renderer->GetMaterialCount(), 2);
  // Both start at -1, so an id of 0 for the first slot must have been written by the call and
  // cannot be a leftover.
  GlobalObjectId first = -1, second = -1;
  renderer->GetMaterialAt(0, &first);
  renderer->GetMaterialAt(1, &second);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, IdOf(material));
}

// Every float and integer field row of the block, from the binding manifest: a value set is read back
// through the row's getter.
TEST_F(ParticleRendererBindingsTest, EachFieldRowReadsBackWhatItSet) {
  int tried = 0;
  for (const BindingManifestRow& row : GetBindingManifestRows()) {
    const BindingFieldRule& field = row.field;
    // Keeps only setter rows that name a counterpart in other, which is called below as the
    // getter, and only the two value types this test knows how to pass and unbox.
    if (row.block != "ParticleRenderer" || !row.isField || !field.setter || field.other.empty() ||
        (field.value != "f32" && field.value != "i32")) {
      continue;
    }
    ++tried;
    SCOPED_TRACE(row.name);
    ManagedMethodCall set;
    set.ConstructForObjectByName(wrapper, row.method.c_str());
    // 2.5 is exact in binary floating point, so the value read back can be compared for equality
    // without a tolerance.
    if (field.value == "f32") set.AddValueKind2(2.5f);
    if (field.value == "i32") set.AddInt(3);
    Invoke(set);
    ASSERT_EQ(raised, nullptr);
    ManagedMethodCall get;
    get.ConstructForObjectByName(wrapper, field.other.c_str());
    ManagedObject* boxed = Invoke(get);
    ASSERT_NE(boxed, nullptr);
    if (field.value == "f32") {
      float value;
      // The getter's result comes back boxed. The value lies after an object header of two
      // pointers, which is 16 bytes in on a 64-bit build.
      std::memcpy(&value, reinterpret_cast<char*>(boxed) + 2 * sizeof(void*), sizeof value);
      EXPECT_EQ(value, 2.5f);
    } else {
      EXPECT_EQ(Int(boxed), 3);
    }
  }
  // Guards against an empty pass: if the filter matched no rows, the loop would check nothing and
  // still succeed.
  EXPECT_GE(tried, 8);
}

}  // namespace
