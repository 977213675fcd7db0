#include "files/builtin_resource_registry.h"

#include <gtest/gtest.h>

#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/core/type_registry.h"
#include "objects/interfaces/object_file_registry_interface.h"
#include "serialization/tests/stored_object.h"

namespace {

// Serves one object that is not in the table until asked for.
class OneFileObject : public ObjectFileRegistryInterface {
 public:
  Object* LoadObjectById(GlobalObjectId id) override { return id == loadableId ? loadable : nullptr; }
  GlobalObjectId loadableId = 0;
  Object* loadable = nullptr;
};

class BuiltinResourceRegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    InitializeObjectSystem();
    ASSERT_TRUE(DefineBuiltinResourceRegistryClass());
    RegisterCoreClasses();
    GetTypeRegistry()->Finalize();
    registry = static_cast<BuiltinResourceRegistry*>(
        CreateObjectOfType(&BuiltinResourceRegistry::typeInfo, 0, kMemoryTagDefault, 0));
    ASSERT_NE(registry, nullptr);
  }
  void TearDown() override {
    SetObjectFileRegistryInterface(nullptr);
    DynamicArray<Object*> left;
    CollectObjectsOfClass(Object::GetRootTypeInfo(), left, 0);
    for (Object* object : left) DestroyObjectNow(object);
    left.FreeStorage();
    ShutdownObjectSystem();
  }
  // Any registered object can stand for a resource.
  Object* NewResource(uint32_t perObjectBits = 0) {
    Object* object = CreateObjectOfType(&BuiltinResourceRegistry::typeInfo, 0, kMemoryTagDefault, 0);
    if (perObjectBits != 0) object->SetPerObjectBits(perObjectBits);
    return object;
  }
  BuiltinResourceRegistry* registry = nullptr;
};

}  // namespace

TEST_F(BuiltinResourceRegistryTest, NamesAndRenamesResolveOnce) {
  Object* shader = NewResource();
  ASSERT_TRUE(registry->Add("Shaders/Diffuse.shader", shader->GetObjectId()));
  EXPECT_EQ(registry->FindByName("Shaders/Diffuse.shader"), shader);
  EXPECT_EQ(registry->FindByName("Diffuse.shader"), shader);  // an old name
  EXPECT_EQ(registry->FindByName("Shaders/Specular.shader"), nullptr);
  EXPECT_STREQ(FindRenamedResourceName("Cube.fbx"), "Meshes/Cube.mesh");
  EXPECT_EQ(FindRenamedResourceName("Meshes/Cube.mesh"), nullptr);

  // A current name that is itself an old name is not followed further.
  Object* mesh = NewResource();
  ASSERT_TRUE(registry->Add("Cube.fbx", mesh->GetObjectId()));
  Object* other = NewResource();
  ASSERT_TRUE(registry->Add("Meshes/Cube.mesh", other->GetObjectId()));
  EXPECT_EQ(registry->FindByName("Cube.fbx"), mesh);
}

TEST_F(BuiltinResourceRegistryTest, TheLastObjectWinsUnlessItCarriesEveryKeepFirstBit) {
  Object* first = NewResource();
  Object* second = NewResource();
  ASSERT_TRUE(registry->Add("Textures/White.png", first->GetObjectId()));
  ASSERT_TRUE(registry->Add("Textures/White.png", 0));  // skipped
  ASSERT_TRUE(registry->Add("Textures/White.png", second->GetObjectId()));
  EXPECT_EQ(registry->FindByName("Textures/White.png"), second);

  Object* kept = NewResource();
  Object* marked = NewResource(kBuiltinResourceKeepFirstMask >> 13);  // bits 13, 15-18
  ASSERT_TRUE(registry->Add("Textures/Black.png", kept->GetObjectId()));
  ASSERT_TRUE(registry->Add("Textures/Black.png", marked->GetObjectId()));
  EXPECT_EQ(registry->FindByName("Textures/Black.png"), kept);
  ASSERT_TRUE(registry->Add("Textures/Grey.png", marked->GetObjectId()));
  EXPECT_EQ(registry->FindByName("Textures/Grey.png"), marked);  // found first and not replaced
}

TEST_F(BuiltinResourceRegistryTest, ObjectsNotInTheTableLoadFromTheirFileOrAreIgnored) {
  OneFileObject files;
  Object* loaded = NewResource();
  files.loadable = loaded;
  files.loadableId = 4242;
  SetObjectFileRegistryInterface(&files);
  ASSERT_TRUE(registry->Add("Meshes/Quad.mesh", 4243));  // neither registered nor loadable
  EXPECT_EQ(registry->FindByName("Meshes/Quad.mesh"), nullptr);
  ASSERT_TRUE(registry->Add("Meshes/Quad.mesh", 4242));
  EXPECT_EQ(registry->FindByName("Meshes/Quad.mesh"), loaded);
  // Entries stay ordered by name bytes.
  ASSERT_TRUE(registry->Add("A", 1));
  EXPECT_STREQ(registry->GetEntries().entries[0].first.CStr(), "A");
}

namespace {
// Adds one to every reference it is shown.
class AddOne : public RemapperFunctor {
 public:
  GlobalObjectId Remap(GlobalObjectId id, uint32_t) override { return id + 1; }
};
}  // namespace

TEST_F(BuiltinResourceRegistryTest, TheTableIsStoredAsPairsAndItsReferencesAreRemapped) {
  ASSERT_TRUE(registry->Add("b", 7));
  ASSERT_TRUE(registry->Add("a", 3));
  ASSERT_TRUE(registry->Add("b", 9));
  StoredObject stored;
  stored.Store(*registry, "BuiltinResourceRegistry");
  BuiltinResourceRegistry* copy = static_cast<BuiltinResourceRegistry*>(
      CreateObjectOfType(&BuiltinResourceRegistry::typeInfo, 0, kMemoryTagDefault, 0));
  stored.ReadNamed(*copy, "BuiltinResourceRegistry");
  ASSERT_EQ(copy->GetEntries().Size(), 3u);
  EXPECT_STREQ(copy->GetEntries().entries[0].first.CStr(), "a");
  EXPECT_EQ(copy->GetEntries().entries[1].second, 7);
  EXPECT_EQ(copy->GetEntries().entries[2].second, 9);

  AddOne functor;
  ReferenceRemapper remapper;
  remapper.Init(0, true);
  remapper.functor = &functor;
  copy->RemapReferences(remapper);
  EXPECT_EQ(copy->GetEntries().entries[0].second, 4);
  EXPECT_EQ(copy->GetEntries().entries[2].second, 10);
}
