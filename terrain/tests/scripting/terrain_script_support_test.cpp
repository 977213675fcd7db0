// The script side of terrains over the real managed runtime and the engine's assembly: tree kinds,
// surface layers and ground-cover kinds into their managed forms and back, arrays of 4-byte words,
// and a terrain asset made for a managed object. The runtime starts once per process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/tests/report_capture.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity_creation.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture_classes.h"
#include "platform/script_runtime/script_runtime_entries.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/classes/script_class_caches.h"
#include "scripting/game_script_runtime.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/script_runtime_startup.h"
#include "scripting/tests/runtime/gc_stress_flag.h"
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
  // The stem stays 0 for names no longer than the suffix, which avoids unsigned wrap-around and
  // keeps a bare ".dll" from becoming an empty name. "GameEngine.dll" has 14 characters, so the
  // stem is 10, the last four match and "GameEngine" is left.
  const size_t stem = assembly.size() > suffix.size() ? assembly.size() - suffix.size() : 0;
  if (stem > 0 && assembly.compare(stem, suffix.size(), suffix) == 0) assembly.resize(stem);
  return FindClassInLoadedAssembly(className, nameSpace, CoreString(assembly.c_str()));
}

// Holds the managed runtime up for the whole run, around all the tests. TearDown undoes SetUp in
// reverse: class caches, common types, the class finder, then the runtime and its library.
class ManagedRuntimeEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    // Wrappers find their native-object field in the engine assembly once the class caches build.
    RegisterScriptWrapperCaches();
    const char* folders[] = {ENGINE_MANAGED_FOLDER, TERRAIN_TEST_MANAGED_FOLDER};
    ASSERT_TRUE(LoadScriptRuntimeWithFolders(folders, 2, ENGINE_MANAGED_FOLDER "/config",
                                             ENGINE_MANAGED_FOLDER "/libgame_script_runtime.so"));
    // Installed before the two build calls below, so that the classes they look up by suffixed
    // assembly name can be found.
    SetScriptClassFinder(&FindClassWithoutSuffix);
    BuildCommonManagedTypes();
    BuildCommonScriptClasses(classes_);
    // An object starts with its header, so no real field lies at offset 0; a 0 here means the
    // wrapper's native field was not found.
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
  // Kept as a member because TearDown must free the same caches that SetUp filled.
  CoreScriptClasses classes_{};
};

// A missing class is recorded as a non-fatal failure and returned as null, since GoogleTest's
// ASSERT macros cannot be used in a function that returns a value.
ManagedClass* EngineClass(const char* name) {
  ManagedClass* klass = FindClassInAssemblyByText("GameEngine", "GameEngine", name);
  EXPECT_NE(klass, nullptr) << name;
  return klass;
}

class TerrainScriptSupportTest : public TerrainTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineTextureClasses());
    TerrainTest::SetUp();
  }
  template <class T>
  static T Field(ManagedObject* object, const char* name) {
    // Reads a field by its managed name from an object with a header. The runtime's offset already
    // counts from the start of the object, so it is added as it is. T must have the managed
    // field's size, since the copy is raw; an unknown name fails the test and yields a zero value.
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
  // A field of a struct value held in place (an array element: no object header).
  template <class T>
  static T ValueField(ManagedClass* klass, const char* value, const char* name) {
    ManagedField* field = gScriptRuntimeApi.RuntimeClassGetFieldByName(klass, name);
    EXPECT_NE(field, nullptr) << name;
    T out{};
    if (field != nullptr) {
      // The runtime counts field offsets from the object header even for structs, but an array
      // element has none. The first field reports exactly the header size, which the subtraction
      // turns into 0.
      std::memcpy(&out, value + gScriptRuntimeApi.RuntimeFieldGetOffset(field) - kManagedObjectHeaderSize, sizeof out);
    }
    return out;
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
  // The handle keeps the wrapper from being collected while the test allocates more managed
  // objects; the wrapper is compared by address further down.
  uint32_t keep = CreateScriptObjectHandle(prefabWrapper);

  DynamicArray<TreeTemplate> kinds;
  TreeTemplate pine;
  pine.prefab = prefab->GetObjectId();
  pine.windBend = 0.25f;
  // A kind with no prefab, which must come out as a null managed field and not as a failed
  // conversion.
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
    // TreeTemplate is a managed class, so each array slot holds a reference to a separate object.
    // Detail kinds, being structs, lie in the array itself.
    auto* element = static_cast<ManagedObject*>(ManagedArrayGetPointer(array, i));
    ASSERT_NE(element, nullptr) << i;
    EXPECT_EQ(ClassName(element), "TreeTemplate");
    EXPECT_EQ(Field<ManagedObject*>(element, "prefab"), prefabs[i]) << i;
    EXPECT_EQ(Field<float>(element, "windBend"), bends[i]) << i;
    TreeTemplate back;
    // No kind in the list has this value, so a conversion that skipped the field would show.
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
    // The capture opens after the null call, so the single report counted belongs to the object of
    // the wrong class.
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
  // Id 0 and the id of a missing object both become a null reference, so the managed form cannot
  // tell them apart and both read back as 0.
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
  // Opened after the template is made, so only the refusal is counted. The scalar checked
  // afterwards is the 7.5 from the successful conversion, which the refused one must leave alone.
  ReportCapture capture;
  EXPECT_FALSE(SplatLayerFromManaged(other, back));
  EXPECT_EQ(capture.reports.size(), 1u);
  EXPECT_EQ(back.scalar, 7.5f);
  layers.FreeStorage();
}

TEST_F(TerrainScriptSupportTest, DetailKindsBecomeManagedStructsInPlaceAndComeBack) {
  ManagedClass* kindClass = EngineClass("DetailKind");
  ASSERT_NE(kindClass, nullptr);
  // The engine assembly's struct is the native record, field for field.
  EXPECT_TRUE(ManagedStructMatchesDetailKindRecord(kindClass));
  Entity* tuft = CreateEntityWithComponents(CoreString("tuft"), "TransformComponent", nullptr);
  auto* grass =
      static_cast<Texture2D*>(CreateObjectOfType(&Texture2D::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  ASSERT_NE(tuft, nullptr);
  ASSERT_NE(grass, nullptr);
  ManagedObject* tuftWrapper = NewScriptObjectForNative(EngineClass("Entity"), tuft);
  ManagedObject* grassWrapper = NewScriptObjectForNative(EngineClass("Texture2D"), grass);
  ASSERT_NE(tuftWrapper, nullptr);
  ASSERT_NE(grassWrapper, nullptr);
  // Both wrappers must outlive every conversion below: the records hold their addresses, and the
  // byte comparisons expect the same address each time.
  const uint32_t keep[2] = {CreateScriptObjectHandle(tuftWrapper), CreateScriptObjectHandle(grassWrapper)};

  DynamicArray<DetailKind> kinds;
  DetailKind mesh;
  mesh.sourceObject = tuft->GetObjectId();
  mesh.fromObject = 1;
  mesh.shape = kDetailShapeMeshOwnNormals;
  mesh.widthLow = 0.5f;
  mesh.heightHigh = 3.25f;
  mesh.noiseColourHigh = {0.1f, 0.2f, 0.3f, 0.4f};
  DetailKind billboard;
  billboard.sourceTexture = grass->GetObjectId();
  billboard.shape = kDetailShapeBillboard;
  billboard.noiseScale = 0.03f;
  // The spare factor travels in the record, unlike the spare value. None of these kinds sets a
  // spare value, so the whole-struct comparison after the round trip can still match.
  billboard.spareFactor = 6.5f;
  billboard.noiseColourLow = {0.9f, 0.8f, 0.7f, 0.6f};
  DetailKind gone;  // a texture that no longer exists reads as none
  gone.sourceTexture = 987654;
  for (const DetailKind* kind : {&mesh, &billboard, &gone}) ASSERT_NE(kinds.PushBack(*kind), nullptr);

  ManagedObject* array = PrototypeArrayToManaged(kinds, kindClass, &DetailKindToScript);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(ClassName(array), "DetailKind[]");
  ASSERT_EQ(GetManagedArrayLength(array), 3u);
  ManagedObject* const sources[3] = {tuftWrapper, nullptr, nullptr};
  ManagedObject* const textures[3] = {nullptr, grassWrapper, nullptr};
  for (uintptr_t i = 0; i < 3; ++i) {
    // Each element holds the record the converter makes, byte for byte.
    DetailKindRecord expected{};
    DetailKindToScript(kinds[i], expected);
    // Checked before the bytes are compared, because the array was filled by the same converter:
    // an error in the converter would appear on both sides and go unseen.
    EXPECT_EQ(expected.sourceObject, sources[i]) << i;
    EXPECT_EQ(expected.sourceTexture, textures[i]) << i;
    // Elements lie end to end at the record's size, 80 bytes, so element 2 starts 160 bytes after
    // element 0. The size passed here must equal the managed struct's element size, or later
    // elements would be read from the wrong place.
    EXPECT_EQ(std::memcmp(ManagedArrayElementAddress(array, i, sizeof expected), &expected, sizeof expected), 0) << i;
    // The element reads the same by the managed field names.
    const char* element = ManagedArrayElementAddress(array, i, sizeof expected);
    // Reading by name ties each managed field to its native counterpart, which equal bytes alone
    // would not show.
    EXPECT_EQ(ValueField<ManagedObject*>(kindClass, element, "sourceObject"), sources[i]) << i;
    EXPECT_EQ(ValueField<ManagedObject*>(kindClass, element, "sourceTexture"), textures[i]) << i;
    EXPECT_EQ(ValueField<float>(kindClass, element, "noiseScale"), kinds[i].noiseScale) << i;
    EXPECT_EQ(ValueField<float>(kindClass, element, "heightHigh"), kinds[i].heightHigh) << i;
    EXPECT_EQ(ValueField<int32_t>(kindClass, element, "shape"), kinds[i].shape) << i;
  }

  // Back again: every field the record carries, the kind's own spare value at its default.
  DynamicArray<DetailKind> back;
  ASSERT_TRUE(DetailKindsFromManaged(array, kindClass, back));
  ASSERT_EQ(back.size, 3u);
  for (size_t i = 0; i < 3; ++i) {
    DetailKind expected = kinds[i];
    // The missing texture became a null reference on the way out, so its id cannot come back; the
    // other kinds return unchanged.
    if (i == 2) expected.sourceTexture = 0;
    EXPECT_EQ(std::memcmp(&back[i], &expected, sizeof expected), 0) << i;
  }
  // An empty list round-trips to no kinds.
  DynamicArray<DetailKind> none;
  ManagedObject* empty = PrototypeArrayToManaged(none, kindClass, &DetailKindToScript);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(GetManagedArrayLength(empty), 0u);
  // The list still holds the three kinds from before, so a size of 0 afterwards shows that the
  // conversion replaces the contents and does not append.
  EXPECT_TRUE(DetailKindsFromManaged(empty, kindClass, back));
  EXPECT_EQ(back.size, 0u);
  back.FreeStorage();
  kinds.FreeStorage();
  for (uint32_t handle : keep) ReleaseScriptObjectHandle(handle);
  DestroyObjectNow(tuft);
  DestroyObjectNow(grass);
}

TEST_F(TerrainScriptSupportTest, DetailKindsMoveOnlyThroughAStructOfTheRecordsLayout) {
  ManagedClass* kindClass = EngineClass("DetailKind");
  ASSERT_NE(kindClass, nullptr);
  ManagedClass* reordered = FindClassInAssemblyByText("TerrainTestStructs", "TerrainTests", "ReorderedDetailKind");
  ManagedClass* floatShape = FindClassInAssemblyByText("TerrainTestStructs", "TerrainTests", "FloatShapeDetailKind");
  ASSERT_NE(reordered, nullptr);
  ASSERT_NE(floatShape, nullptr);
  // Both are of the record's size; one has its integers elsewhere, the other a float for a word.
  ASSERT_EQ(gScriptRuntimeApi.RuntimeClassGetArrayElementSize(reordered), 80);
  ASSERT_EQ(gScriptRuntimeApi.RuntimeClassGetArrayElementSize(floatShape), 80);
  DynamicArray<DetailKind> kinds;
  ASSERT_NE(kinds.PushBack(DetailKind()), nullptr);
  struct Case {
    const char* what;
    ManagedClass* klass;
  };
  // The remaining cases cover a struct of a different size, a reference type whose array slots
  // would hold pointers, and no class at all.
  for (const Case& c : {Case{"reordered", reordered}, Case{"float shape", floatShape},
                        Case{"another size", EngineClass("Matrix4")}, Case{"a class", EngineClass("TreeTemplate")},
                        Case{"none", nullptr}}) {
    ReportCapture capture;
    EXPECT_FALSE(ManagedStructMatchesDetailKindRecord(c.klass)) << c.what;
    EXPECT_EQ(PrototypeArrayToManaged(kinds, c.klass, &DetailKindToScript), nullptr) << c.what;
    // One report comes from the layout check called directly and one from the array conversion,
    // which refuses the same class and returns null.
    EXPECT_EQ(capture.reports.size(), 2u) << c.what;
  }

  // Arrays the kinds cannot come from: each refused with one report, the list untouched.
  ManagedObject* good = PrototypeArrayToManaged(kinds, kindClass, &DetailKindToScript);
  ASSERT_NE(good, nullptr);
  // The elements are 80 bytes like the record's, so nothing about the array's size gives the
  // mismatch away; only the element class does.
  ManagedObject* wrongElements = NewManagedArray(reordered, 80, 1);
  ASSERT_NE(wrongElements, nullptr);
  DynamicArray<DetailKind> out;
  // A recognisable entry already in the output list. A refused conversion must leave it there, so
  // the checks have to come before the list is cleared or resized.
  DetailKind marker;
  marker.shape = 7;
  ASSERT_NE(out.PushBack(marker), nullptr);
  struct ArrayCase {
    const char* what;
    ManagedObject* array;
    ManagedClass* klass;
  };
  // The third case has an array and class that agree with each other, so it is the record's layout
  // that rules them out. The last has a good array but no class to check it against.
  for (const ArrayCase& c : {ArrayCase{"null", nullptr, kindClass}, ArrayCase{"other elements", wrongElements, kindClass},
                             ArrayCase{"a struct that is not the record", wrongElements, reordered},
                             ArrayCase{"no class", good, nullptr}}) {
    ReportCapture capture;
    EXPECT_FALSE(DetailKindsFromManaged(c.array, c.klass, out)) << c.what;
    EXPECT_EQ(capture.reports.size(), 1u) << c.what;
    // A fatal check, because the next line indexes the first entry.
    ASSERT_EQ(out.size, 1u) << c.what;
    EXPECT_EQ(out[0].shape, 7) << c.what;
  }
  out.FreeStorage();
  kinds.FreeStorage();
}

TEST_F(TerrainScriptSupportTest, WordArraysHoldFourByteElementsOfTheClass) {
  ManagedImage* core = gScriptRuntimeApi.RuntimeGetCoreImage();
  ASSERT_NE(core, nullptr);
  struct Case {
    const char* className;
    uintptr_t count;
  };
  // The counts include 0, which must give a real array of length 0 and not null. The class names
  // cover signed, unsigned and floating-point words, since the element class is the caller's
  // choice and only the four-byte size is fixed.
  for (const Case& c : {Case{"Int32", 5}, Case{"Single", 1}, Case{"UInt32", 0}}) {
    ManagedClass* klass = gScriptRuntimeApi.RuntimeClassFromName(core, "System", c.className);
    ASSERT_NE(klass, nullptr) << c.className;
    ManagedObject* array = CreateManagedArrayOfWords(klass, c.count);
    ASSERT_NE(array, nullptr) << c.className;
    EXPECT_EQ(ClassName(array), std::string(c.className) + "[]");
    EXPECT_EQ(GetManagedArrayLength(array), c.count);
    ManagedClass* arrayClass = gScriptRuntimeApi.RuntimeObjectGetClass(array);
    // The element class must be the very one passed in, not merely another of the same size.
    EXPECT_EQ(gScriptRuntimeApi.RuntimeClassGetElementClass(arrayClass), klass);
    EXPECT_EQ(gScriptRuntimeApi.RuntimeClassGetArrayElementSize(klass), 4);
  }
  ReportCapture capture;
  // Without an element class there is nothing to build, so the result is null with one report,
  // even for a non-zero count.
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
  // The binding runs both ways: the asset knows its wrapper, and the wrapper's native field leads
  // back to the asset.
  EXPECT_EQ(asset->GetScriptWrapper(), self);
  EXPECT_EQ(GetNativeObjectOfWrapper(self), asset);
  GlobalObjectId id = asset->GetObjectId();
  EXPECT_NE(id, 0);
  // Resolving the id gives the same object, so the asset is in the object table and other objects
  // can refer to it by id.
  EXPECT_EQ(ResolveObjectReference(&id), asset);
  // A request of 0 gives the smallest grid: one patch of 32 cells a side.
  EXPECT_EQ(asset->heightmap.GetResolutionX(), 33);
  EXPECT_EQ(asset->heightmap.GetResolutionZ(), 33);
  {
    ReportCapture capture;
    EXPECT_EQ(CreateTerrainAssetForScript(nullptr), nullptr);
    EXPECT_EQ(capture.reports.size(), 1u);
  }
  // The asset goes first, while the handle still keeps alive the wrapper it is bound to.
  DestroyObjectNow(asset);
  ReleaseScriptObjectHandle(keep);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Runs after GoogleTest has taken its own flags out of the arguments, and before RUN_ALL_TESTS,
  // where the environment's SetUp loads the runtime.
  ApplyGcStressFlag(argc, argv);
  // GoogleTest takes ownership of the environment and deletes it, so it is allocated with new and
  // not freed here.
  testing::AddGlobalTestEnvironment(new ManagedRuntimeEnvironment);
  return RUN_ALL_TESTS();
}
