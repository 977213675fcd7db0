#include "files/builtin_resource_registry.h"

#include <gtest/gtest.h>

#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/core/type_registry.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/object_file_registry_interface.h"
#include "serialization/shader/shader.h"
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
    ASSERT_TRUE(DefineShaderClass());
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
    UndefineCoreClass(kClassIdShader);
  }
  Shader* NewShader(const char* name) {
    Shader* shader = static_cast<Shader*>(CreateObjectOfType(&Shader::typeInfo, 0, kMemoryTagDefault, 0));
    if (shader != nullptr) shader->SetName(name);
    return shader;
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
  ASSERT_TRUE(registry->Add("Shaders/Lit-Bumped.shader", shader->GetObjectId()));
  EXPECT_EQ(registry->FindByName("Shaders/Lit-Bumped.shader"), shader);
  EXPECT_EQ(registry->FindByName("Lit-Bumped.shader"), shader);  // an old name
  EXPECT_EQ(registry->FindByName("Shaders/Lit-Glossy.shader"), nullptr);
  EXPECT_STREQ(FindRenamedResourceName("Cube.mesh"), "Cube.geomesh");
  EXPECT_EQ(FindRenamedResourceName("Cube.geomesh"), nullptr);

  // A current name that is itself an old name is not followed further.
  Object* mesh = NewResource();
  ASSERT_TRUE(registry->Add("Cube.mesh", mesh->GetObjectId()));
  Object* other = NewResource();
  ASSERT_TRUE(registry->Add("Cube.geomesh", other->GetObjectId()));
  EXPECT_EQ(registry->FindByName("Cube.mesh"), mesh);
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
  Object* markedAlone = NewResource(kBuiltinResourceKeepFirstMask >> 13);
  ASSERT_TRUE(registry->Add("Textures/Grey.png", markedAlone->GetObjectId()));
  EXPECT_EQ(registry->FindByName("Textures/Grey.png"), markedAlone);  // found first and not replaced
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

TEST_F(BuiltinResourceRegistryTest, TheTableIsStoredAsObjectNamePairsAndItsNameIndexIsDerived) {
  ASSERT_TRUE(registry->Add("b", 9));
  ASSERT_TRUE(registry->Add("a", 3));
  ASSERT_TRUE(registry->Add("b", 7));  // two objects under one name
  ASSERT_TRUE(registry->Add("c", 7));  // an object keeps its first name
  registry->forceEntryTransfer = 1;
  StoredObject stored;
  stored.Store(*registry, "BuiltinResourceRegistry");
  // Pairs in object order: (3, "a"), (7, "b"), (9, "b"), then the byte without padding.
  std::vector<uint8_t> bytes = stored.Bytes();
  ASSERT_EQ(bytes.size(), 4u + 3 * (12 + 8) + 1);
  EXPECT_EQ(bytes[0], 3);
  EXPECT_EQ(bytes[4], 3);  // the first pair's object (a reference in memory form: the id, 8 zero bytes)
  EXPECT_EQ(bytes.back(), 1);

  for (bool named : {false, true}) {
    SCOPED_TRACE(named);
    BuiltinResourceRegistry* copy = static_cast<BuiltinResourceRegistry*>(
        CreateObjectOfType(&BuiltinResourceRegistry::typeInfo, 0, kMemoryTagDefault, 0));
    if (named) {
      stored.ReadNamed(*copy, "BuiltinResourceRegistry");
    } else {
      stored.ReadBinary<BinaryReader>(*copy);
    }
    EXPECT_EQ(copy->forceEntryTransfer, 1);
    ASSERT_EQ(copy->entries.objectNames.size, 3u);
    EXPECT_EQ(copy->entries.objectNames[0].object, 3);
    EXPECT_STREQ(copy->entries.objectNames[1].name.CStr(), "b");
    ASSERT_EQ(copy->GetEntries().Size(), 3u);
    EXPECT_STREQ(copy->GetEntries().entries[0].first.CStr(), "a");
    EXPECT_EQ(copy->GetEntries().entries[1].second, 7);
    EXPECT_EQ(copy->GetEntries().entries[2].second, 9);
    DestroyObjectNow(copy);
  }

  // Cut short or with an oversized count: a failed read, no crash, an index that matches the pairs.
  for (size_t size = 0; size < bytes.size(); size += 5) {
    stored.SetBytes(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)));
    BuiltinResourceRegistry* cut = static_cast<BuiltinResourceRegistry*>(
        CreateObjectOfType(&BuiltinResourceRegistry::typeInfo, 0, kMemoryTagDefault, 0));
    stored.ReadBinary<BinaryReader>(*cut);
    EXPECT_TRUE(stored.failed) << size;
    EXPECT_EQ(cut->GetEntries().Size(), cut->entries.objectNames.size) << size;
    DestroyObjectNow(cut);
  }
  std::vector<uint8_t> oversized = bytes;
  oversized[3] = 0x40;
  stored.SetBytes(oversized);
  {
    BuiltinResourceRegistry* huge = static_cast<BuiltinResourceRegistry*>(
        CreateObjectOfType(&BuiltinResourceRegistry::typeInfo, 0, kMemoryTagDefault, 0));
    stored.ReadBinary<BinaryReader>(*huge);
    EXPECT_TRUE(stored.failed);
    EXPECT_EQ(huge->entries.objectNames.size, 0u);
    DestroyObjectNow(huge);
  }

  // A stored object listed twice keeps its first name.
  std::vector<uint8_t> twice = bytes;
  twice[4 + 20] = 3;  // the second pair's object becomes 3 as well
  stored.SetBytes(twice);
  BuiltinResourceRegistry* copy = static_cast<BuiltinResourceRegistry*>(
      CreateObjectOfType(&BuiltinResourceRegistry::typeInfo, 0, kMemoryTagDefault, 0));
  stored.ReadBinary<BinaryReader>(*copy);
  ASSERT_EQ(copy->entries.objectNames.size, 2u);
  EXPECT_STREQ(copy->entries.objectNames[0].name.CStr(), "a");
  EXPECT_EQ(copy->entries.objectNames[1].object, 9);
}

TEST_F(BuiltinResourceRegistryTest, ArchivesOmittingOptionalDataSkipTheEntriesUnlessForced) {
  ASSERT_TRUE(registry->Add("a", 3));
  StoredObject stored;
  stored.Store(*registry, "BuiltinResourceRegistry", kArchiveOmitEmptyOptional);
  EXPECT_EQ(stored.Bytes(), std::vector<uint8_t>{0});  // only the byte
  registry->forceEntryTransfer = 1;
  StoredObject forced;
  forced.Store(*registry, "BuiltinResourceRegistry", kArchiveOmitEmptyOptional);
  EXPECT_EQ(forced.Size(), 4u + 20 + 1);
  // A fresh object holds 0, so a reader with the flag reads the byte alone even from full data.
  BuiltinResourceRegistry* fresh = static_cast<BuiltinResourceRegistry*>(
      CreateObjectOfType(&BuiltinResourceRegistry::typeInfo, 0, kMemoryTagDefault, 0));
  std::vector<uint8_t> byteOnly = {1};
  stored.SetBytes(byteOnly);
  uint32_t end = stored.ReadBinary<BinaryReader>(*fresh, kArchiveOmitEmptyOptional);
  EXPECT_EQ(end, 1u);
  EXPECT_EQ(fresh->forceEntryTransfer, 1);
  EXPECT_EQ(fresh->entries.objectNames.size, 0u);
  // A registry that holds entries keeps them through such a read.
  std::vector<uint8_t> zeroByte = {0};
  stored.SetBytes(zeroByte);
  registry->forceEntryTransfer = 0;
  EXPECT_EQ(stored.ReadBinary<BinaryReader>(*registry, kArchiveOmitEmptyOptional), 1u);
  ASSERT_EQ(registry->entries.objectNames.size, 1u);
  EXPECT_EQ(registry->FindByName("a"), nullptr) << "id 3 is no live object";
  EXPECT_STREQ(registry->GetEntries().entries[0].first.CStr(), "a");
}

TEST_F(BuiltinResourceRegistryTest, RemappingChangesTheStoredKeysButNotTheNameIndex) {
  ASSERT_TRUE(registry->Add("b", 7));
  ASSERT_TRUE(registry->Add("a", 3));
  AddOne functor;
  ReferenceRemapper remapper;
  remapper.Init(0, true);
  remapper.functor = &functor;
  registry->RemapReferences(remapper);
  EXPECT_EQ(registry->entries.objectNames[0].object, 4);
  EXPECT_EQ(registry->entries.objectNames[1].object, 8);
  EXPECT_EQ(registry->GetEntries().entries[0].second, 3);  // until the next read
  registry->entries.RebuildNameIndex();
  EXPECT_EQ(registry->GetEntries().entries[0].second, 4);
}

TEST_F(BuiltinResourceRegistryTest, ShadersReferredToByName) {
  Shader* lit = NewShader("Shaders/Lit.shader");
  Shader* diffuse = NewShader("Shaders/Lit-Bumped.shader");
  ASSERT_NE(lit, nullptr);
  ASSERT_TRUE(registry->Add("Shaders/Lit.shader", lit->GetObjectId()));
  ASSERT_TRUE(registry->Add("Textures/White.png", registry->GetObjectId()));  // not a shader
  SetGlobalSlot(kBuiltinResourceRegistrySlot, registry);

  std::vector<GlobalObjectId> ids;
  EXPECT_EQ(LookUpShaderByName("Shaders/Lit.shader", ids, false), lit);
  EXPECT_EQ(LookUpShaderByName("Shaders/Lit.shader", ids, false), lit);
  EXPECT_EQ(ids, std::vector<GlobalObjectId>{lit->GetObjectId()});  // added once
  EXPECT_EQ(LookUpShaderByName("Textures/White.png", ids, false), nullptr);
  EXPECT_EQ(LookUpShaderByName("Shaders/Missing.shader", ids, false), nullptr);

  // From the list alone: by name, or by the current name of an old one; ids of nothing are skipped.
  std::vector<GlobalObjectId> list = {0, 987654, lit->GetObjectId(), diffuse->GetObjectId()};
  EXPECT_EQ(LookUpShaderByName("Shaders/Lit-Bumped.shader", list, true), diffuse);
  EXPECT_EQ(LookUpShaderByName("Lit-Bumped.shader", list, true), diffuse);
  EXPECT_EQ(LookUpShaderByName("Shaders/Lit", list, true), nullptr);  // same bytes, other length
  EXPECT_EQ(list.size(), 4u);

  // A shader marked for a rebuild is built before it is handed out.
  diffuse->MarkForRebuild();
  EXPECT_EQ(LookUpShaderByName("Lit-Bumped.shader", list, true), diffuse);
  EXPECT_EQ(diffuse->needsRebuild, 0);
  EXPECT_EQ(diffuse->description, nullptr);
  SetGlobalSlot(kBuiltinResourceRegistrySlot, nullptr);
}
