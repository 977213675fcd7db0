// The script side of terrains over the real managed runtime and the engine's assembly: tree kinds
// and surface layers into their managed forms and back, arrays of 4-byte words, and a terrain asset
// made for a managed object. The runtime starts once per process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/tests/report_capture.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity_creation.h"
#include "platform/script_runtime/script_runtime_entries.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/classes/script_class_caches.h"
#include "scripting/game_script_runtime.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/script_runtime_startup.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "terrain/data/terrain_asset.h"
#include "terrain/scripting/terrain_script_support.h"
#include "terrain/tests/data/terrain_test_support.h"

namespace {

// Without a script manager, assemblies are asked for by their names without the file suffix (the
// engine's tables name theirs with it).
ManagedClass* FindClassWithoutSuffix(const CoreString& className, const CoreString& nameSpace,
                                     const CoreString& assemblyName) {
  std::string assembly(assemblyName.CStr(), assemblyName.Size());
  const std::string suffix = ".dll";
  const size_t stem = assembly.size() > suffix.size() ? assembly.size() - suffix.size() : 0;
  if (stem > 0 && assembly.compare(stem, suffix.size(), suffix) == 0) assembly.resize(stem);
  return FindClassInLoadedAssembly(className, nameSpace, CoreString(assembly.c_str()));
}

class ManagedRuntimeEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    // Wrappers find their native-object field in the engine assembly once the class caches build.
    RegisterScriptWrapperCaches();
    const char* folders[] = {ENGINE_MANAGED_FOLDER};
    ASSERT_TRUE(LoadScriptRuntimeWithFolders(folders, 1, ENGINE_MANAGED_FOLDER "/config",
                                             ENGINE_MANAGED_FOLDER "/libgame_script_runtime.so"));
    SetScriptClassFinder(&FindClassWithoutSuffix);
    BuildCommonManagedTypes();
    BuildCommonScriptClasses(classes_);
    ASSERT_NE(GetWrapperNativeFieldOffset(), 0u);
  }
  void TearDown() override {
    FreeScriptClassCaches(classes_);
    ReleaseCommonManagedTypes();
    SetScriptClassFinder(nullptr);
    ShutdownScriptRuntime();
    UnloadScriptRuntime();
  }

 private:
  CoreScriptClasses classes_{};
};

ManagedClass* EngineClass(const char* name) {
  ManagedClass* klass = FindClassInAssemblyByText("GameEngine", "GameEngine", name);
  EXPECT_NE(klass, nullptr) << name;
  return klass;
}

class TerrainScriptSupportTest : public TerrainTest {
 protected:
  template <class T>
  static T Field(ManagedObject* object, const char* name) {
    ManagedClass* klass = gScriptRuntimeApi.RuntimeObjectGetClass(object);
    ManagedField* field = gScriptRuntimeApi.RuntimeClassGetFieldByName(klass, name);
    EXPECT_NE(field, nullptr) << name;
    T value{};
    if (field != nullptr) {
      const char* address = reinterpret_cast<char*>(object) + gScriptRuntimeApi.RuntimeFieldGetOffset(field);
      std::memcpy(&value, address, sizeof value);
    }
    return value;
  }
  static std::string ClassName(ManagedObject* object) {
    return gScriptRuntimeApi.RuntimeClassGetName(gScriptRuntimeApi.RuntimeObjectGetClass(object));
  }
};

TEST_F(TerrainScriptSupportTest, TreeKindsBecomeManagedTemplatesAndComeBack) {
  ManagedClass* templateClass = EngineClass("TreeTemplate");
  ManagedClass* entityClass = EngineClass("Entity");
  ASSERT_NE(templateClass, nullptr);
  ASSERT_NE(entityClass, nullptr);
  Entity* prefab = CreateEntityWithComponents(CoreString("pine"), "TransformComponent", nullptr);
  ASSERT_NE(prefab, nullptr);
  ManagedObject* prefabWrapper = NewScriptObjectForNative(entityClass, prefab);
  ASSERT_NE(prefabWrapper, nullptr);
  uint32_t keep = CreateScriptObjectHandle(prefabWrapper);

  DynamicArray<TreeTemplate> kinds;
  TreeTemplate pine;
  pine.prefab = prefab->GetObjectId();
  pine.windBend = 0.25f;
  TreeTemplate bare;
  bare.windBend = 2.5f;
  ASSERT_NE(kinds.PushBack(pine), nullptr);
  ASSERT_NE(kinds.PushBack(bare), nullptr);
  ASSERT_NE(kinds.PushBack(pine), nullptr);

  ManagedObject* array = PrototypeArrayToManaged(kinds, templateClass, &TreeTemplateToManaged);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(ClassName(array), "TreeTemplate[]");
  ASSERT_EQ(GetManagedArrayLength(array), 3u);
  const float bends[3] = {0.25f, 2.5f, 0.25f};
  ManagedObject* const prefabs[3] = {prefabWrapper, nullptr, prefabWrapper};
  for (uintptr_t i = 0; i < 3; ++i) {
    auto* element = static_cast<ManagedObject*>(ManagedArrayGetPointer(array, i));
    ASSERT_NE(element, nullptr) << i;
    EXPECT_EQ(ClassName(element), "TreeTemplate");
    EXPECT_EQ(Field<ManagedObject*>(element, "prefab"), prefabs[i]) << i;
    EXPECT_EQ(Field<float>(element, "windBend"), bends[i]) << i;
    TreeTemplate back;
    back.windBend = -1.0f;
    EXPECT_TRUE(TreeTemplateFromManaged(element, back));
    EXPECT_EQ(back.prefab, kinds[i].prefab) << i;
    EXPECT_EQ(back.windBend, kinds[i].windBend) << i;
  }
  // The two elements of one kind are two managed templates, not one shared.
  EXPECT_NE(ManagedArrayGetPointer(array, 0), ManagedArrayGetPointer(array, 2));

  // No template, or an object of another class: refused, the kind unchanged.
  TreeTemplate untouched;
  untouched.prefab = 77;
  EXPECT_FALSE(TreeTemplateFromManaged(nullptr, untouched));
  {
    ReportCapture capture;
    EXPECT_FALSE(TreeTemplateFromManaged(prefabWrapper, untouched));
    EXPECT_EQ(capture.reports.size(), 1u);
  }
  EXPECT_EQ(untouched.prefab, 77);
  EXPECT_EQ(untouched.windBend, kTreeDefaultWindBend);

  // An empty list gives an empty array.
  DynamicArray<TreeTemplate> none;
  ManagedObject* empty = PrototypeArrayToManaged(none, templateClass, &TreeTemplateToManaged);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(GetManagedArrayLength(empty), 0u);
  kinds.FreeStorage();
  ReleaseScriptObjectHandle(keep);
  DestroyObjectNow(prefab);
}

TEST_F(TerrainScriptSupportTest, SplatLayersKeepEveryValueThroughTheManagedForm) {
  ManagedClass* layerClass = EngineClass("SplatLayer");
  ASSERT_NE(layerClass, nullptr);
  DynamicArray<SplatLayer> layers;
  SplatLayer rock;
  rock.texture = 0;
  rock.normalMap = 987654;  // no such object: it reads back as none
  rock.tileSize = {3.0f, 4.5f};
  rock.tileOffset = {-1.0f, 0.25f};
  rock.color = {0.1f, 0.2f, 0.3f, 0.4f};
  rock.scalar = 7.5f;
  ASSERT_NE(layers.PushBack(rock), nullptr);
  ManagedObject* array = PrototypeArrayToManaged(layers, layerClass, &SplatLayerToManaged);
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(GetManagedArrayLength(array), 1u);
  auto* element = static_cast<ManagedObject*>(ManagedArrayGetPointer(array, 0));
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(Field<ManagedObject*>(element, "texture"), nullptr);
  EXPECT_EQ(Field<ManagedObject*>(element, "normalMap"), nullptr);
  EXPECT_EQ(Field<float>(element, "scalar"), 7.5f);
  SplatLayer back;
  EXPECT_TRUE(SplatLayerFromManaged(element, back));
  EXPECT_EQ(back.texture, 0);
  EXPECT_EQ(back.normalMap, 0);
  EXPECT_EQ(back.tileSize.x, 3.0f);
  EXPECT_EQ(back.tileSize.y, 4.5f);
  EXPECT_EQ(back.tileOffset.x, -1.0f);
  EXPECT_EQ(back.tileOffset.y, 0.25f);
  EXPECT_EQ(back.color.x, 0.1f);
  EXPECT_EQ(back.color.w, 0.4f);
  EXPECT_EQ(back.scalar, 7.5f);
  // A tree template is no splat layer.
  TreeTemplate tree;
  ManagedObject* other = TreeTemplateToManaged(tree, EngineClass("TreeTemplate"));
  ASSERT_NE(other, nullptr);
  ReportCapture capture;
  EXPECT_FALSE(SplatLayerFromManaged(other, back));
  EXPECT_EQ(capture.reports.size(), 1u);
  EXPECT_EQ(back.scalar, 7.5f);
  layers.FreeStorage();
}

TEST_F(TerrainScriptSupportTest, WordArraysHoldFourByteElementsOfTheClass) {
  ManagedImage* core = gScriptRuntimeApi.RuntimeGetCoreImage();
  ASSERT_NE(core, nullptr);
  struct Case {
    const char* className;
    uintptr_t count;
  };
  for (const Case& c : {Case{"Int32", 5}, Case{"Single", 1}, Case{"UInt32", 0}}) {
    ManagedClass* klass = gScriptRuntimeApi.RuntimeClassFromName(core, "System", c.className);
    ASSERT_NE(klass, nullptr) << c.className;
    ManagedObject* array = CreateManagedArrayOfWords(klass, c.count);
    ASSERT_NE(array, nullptr) << c.className;
    EXPECT_EQ(ClassName(array), std::string(c.className) + "[]");
    EXPECT_EQ(GetManagedArrayLength(array), c.count);
    ManagedClass* arrayClass = gScriptRuntimeApi.RuntimeObjectGetClass(array);
    EXPECT_EQ(gScriptRuntimeApi.RuntimeClassGetElementClass(arrayClass), klass);
    EXPECT_EQ(gScriptRuntimeApi.RuntimeClassGetArrayElementSize(klass), 4);
  }
  ReportCapture capture;
  EXPECT_EQ(CreateManagedArrayOfWords(nullptr, 3), nullptr);
  EXPECT_EQ(capture.reports.size(), 1u);
}

TEST_F(TerrainScriptSupportTest, AnAssetMadeForAManagedObjectIsBoundRegisteredAndAtTheSmallestResolution) {
  ManagedClass* assetClass = EngineClass("TerrainAsset");
  ASSERT_NE(assetClass, nullptr);
  ManagedObject* self = NewManagedObject(assetClass);
  ASSERT_NE(self, nullptr);
  uint32_t keep = CreateScriptObjectHandle(self);
  TerrainAsset* asset = CreateTerrainAssetForScript(self);
  ASSERT_NE(asset, nullptr);
  EXPECT_EQ(asset->GetScriptWrapper(), self);
  EXPECT_EQ(GetNativeObjectOfWrapper(self), asset);
  GlobalObjectId id = asset->GetObjectId();
  EXPECT_NE(id, 0);
  EXPECT_EQ(ResolveObjectReference(&id), asset);
  // A request of 0 gives the smallest grid: one patch of 32 cells a side.
  EXPECT_EQ(asset->heightmap.GetResolutionX(), 33);
  EXPECT_EQ(asset->heightmap.GetResolutionZ(), 33);
  {
    ReportCapture capture;
    EXPECT_EQ(CreateTerrainAssetForScript(nullptr), nullptr);
    EXPECT_EQ(capture.reports.size(), 1u);
  }
  DestroyObjectNow(asset);
  ReleaseScriptObjectHandle(keep);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new ManagedRuntimeEnvironment);
  return RUN_ALL_TESTS();
}
