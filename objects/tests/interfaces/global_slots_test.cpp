/*
 * Tests how the table of global slots is filled from a file of managers, by the essential load and
 * by the load by mask, and how it is emptied when a manager is destroyed. The fixture defines the
 * extra classes, starts the object system and installs a fake file registry. Tests create managers
 * with New, file them under a local id with Place, and run a loader, which asks the registry for
 * ids. Slot n is read from local id n + 1, so slot 10 comes from local id 11.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "objects/interfaces/global_slots.h"
#include "objects/core/manager_object.h"
#include "objects/interfaces/object_file_registry_interface.h"
#include "objects/tests/entities/entity_test_support.h"

namespace {

// Each id makes a separate class with its own type info, so type checks can tell these managers
// apart.
template <ClassId kId>
using TestManager = StandInClass<GlobalManager, kId>;

using ApplicationSettings = TestManager<129>;
using InputConfig = TestManager<13>;
using ContentManifest = TestManager<141>;
using GraphicsConfig = TestManager<30>;
using RenderPresetTable = TestManager<47>;
using SceneLoadMethodTable = TestManager<300>;

class PreloadTable : public ContentObject {
 public:
  using ContentObject::ContentObject;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  std::vector<GlobalObjectId> ids;
  static TypeInfo typeInfo;
};
TypeInfo PreloadTable::typeInfo;

template <typename T>
CoreClassDefinition DefinitionOf() {
  return {&T::typeInfo, &CreateObjectInstance<T>, static_cast<int32_t>(sizeof(T)), nullptr, nullptr, nullptr};
}
// TearDown undefines from this list, so it has to name every class that SetUp defines.
constexpr ClassId kTestClassIds[] = {129, 13, 141, 30, 47, 300, kPreloadTableClassId};

// Files by path, each a map from local id to object id; records the loads asked for.
class FakeFileRegistry : public ObjectFileRegistryInterface {
 public:
  GlobalObjectId GetIdOfFileObject(const char* path, int64_t localId) override {
    auto file = files.find(path);
    // Unlike operator[], find adds no empty entry for a path that was not placed. Id 0 stands for
    // not found, for the file and the object alike.
    if (file == files.end()) return 0;
    auto object = file->second.find(localId);
    return object != file->second.end() ? object->second : 0;
  }
  void LoadObjectsById(const GlobalObjectId* ids, size_t count) override { loadedIds.assign(ids, ids + count); }
  int32_t LoadFileByPath(const char* path) override {
    loadedPaths.push_back(path);
    return loadResult;
  }
  std::map<std::string, std::map<int64_t, GlobalObjectId>> files;
  std::vector<GlobalObjectId> loadedIds;
  std::vector<std::string> loadedPaths;
  // 0 counts as success; a test sets 1 to make the file load fail.
  int32_t loadResult = 0;
};

constexpr const char* kManagersPath = "globalmanagers";
constexpr const char* kPreloadPath = "preload";

class GlobalSlotsTest : public EntitySystemTest {
 protected:
  void SetUp() override {
    // The classes are defined before the base SetUp starts the object system, and the hooks go in
    // after it.
    DefineCoreClass(129, DefinitionOf<ApplicationSettings>());
    DefineCoreClass(13, DefinitionOf<InputConfig>());
    DefineCoreClass(141, DefinitionOf<ContentManifest>());
    DefineCoreClass(30, DefinitionOf<GraphicsConfig>());
    DefineCoreClass(47, DefinitionOf<RenderPresetTable>());
    DefineCoreClass(300, DefinitionOf<SceneLoadMethodTable>());
    DefineCoreClass(kPreloadTableClassId, DefinitionOf<PreloadTable>());
    EntitySystemTest::SetUp();
    SetObjectFileRegistryInterface(&files);
    SetPreloadIdReader([](Object* asset, DynamicArray<GlobalObjectId>& ids) {
      // The cast is unchecked, so an asset of another class must be turned away before this runs.
      for (GlobalObjectId id : static_cast<PreloadTable*>(asset)->ids) ids.PushBack(id);
    });
  }
  void TearDown() override {
    // The base destroys the objects and stops the system first; their classes are undefined after
    // that.
    EntitySystemTest::TearDown();
    for (ClassId id : kTestClassIds) UndefineCoreClass(id);
  }

  template <typename T>
  T* New() {
    return static_cast<T*>(CreateObjectOfType(&T::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked));
  }
  // Puts object into a file under a local id.
  void Place(const char* path, int64_t localId, Object* object) { files.files[path][localId] = object->GetObjectId(); }

  FakeFileRegistry files;
};

TEST_F(GlobalSlotsTest, ExpectedClassesAreLookedUpByName) {
  const GlobalSlotTable& table = GetGlobalSlotTable();
  EXPECT_EQ(table.expectedTypes[kSlotApplicationSettings], &ApplicationSettings::typeInfo);
  EXPECT_EQ(table.expectedTypes[kSlotBuildSettings], &ContentManifest::typeInfo);
  EXPECT_EQ(table.expectedTypes[kSlotTagAndLayerRegistry], GetCoreClassTypeInfo(78));  // registered from the table
  EXPECT_EQ(table.expectedTypes[kSlotAudioSystemManager], nullptr);  // a module class, not registered here
  EXPECT_EQ(table.expectedTypes[17], nullptr);                       // no class named for the slot
}

TEST_F(GlobalSlotsTest, AWrongClassInSlotTenStopsTheEssentialLoad) {
  ApplicationSettings* settings = New<ApplicationSettings>();
  InputConfig* input = New<InputConfig>();
  InputConfig* wrong = New<InputConfig>();
  Place(kManagersPath, 1, settings);
  Place(kManagersPath, 2, input);
  Place(kManagersPath, 11, wrong);
  // The later slots have valid managers on file, so finding them unchanged shows that the load
  // stopped.
  Place(kManagersPath, 7, New<GraphicsConfig>());
  Place(kManagersPath, 12, New<RenderPresetTable>());
  Place(kManagersPath, 20, New<SceneLoadMethodTable>());
  Object* before = New<InputConfig>();
  // Slots 6, 11 and 19 are loaded after slot 10, so they must keep this object, although 6 is the
  // lower number.
  for (int32_t slot : {6, 11, 19}) SetGlobalSlot(slot, before);

  const CoreString error = LoadEssentialGlobalManagers(kManagersPath);
  ASSERT_FALSE(error.Empty());
  EXPECT_NE(std::string(error.CStr()).find("slot 10"), std::string::npos) << error.CStr();
  EXPECT_NE(std::string(error.CStr()).find("ContentManifest"), std::string::npos) << error.CStr();
  EXPECT_EQ(GetGlobalSlot(0), settings);
  EXPECT_EQ(GetGlobalSlot(1), input);
  // The object is put in its slot before its class is checked, so the wrong one stays there.
  EXPECT_EQ(GetGlobalSlot(10), wrong);
  for (int32_t slot : {6, 11, 19}) EXPECT_EQ(GetGlobalSlot(slot), before) << slot;
}

TEST_F(GlobalSlotsTest, EssentialManagersLoadInOrderOrNameTheMissingSlot) {
  Place(kManagersPath, 1, New<ApplicationSettings>());
  Place(kManagersPath, 2, New<InputConfig>());
  Place(kManagersPath, 11, New<ContentManifest>());
  Place(kManagersPath, 7, New<GraphicsConfig>());
  Place(kManagersPath, 12, New<RenderPresetTable>());
  const CoreString missing = LoadEssentialGlobalManagers(kManagersPath);
  EXPECT_NE(std::string(missing.CStr()).find("slot 19"), std::string::npos) << missing.CStr();
  EXPECT_FALSE(HasGlobalSlot(19));
  // Slots filled before the missing one keep their managers.
  EXPECT_TRUE(HasGlobalSlot(11));

  Place(kManagersPath, 20, New<SceneLoadMethodTable>());
  EXPECT_TRUE(LoadEssentialGlobalManagers(kManagersPath).Empty());
  for (int32_t slot : {0, 1, 10, 6, 11, 19}) EXPECT_TRUE(HasGlobalSlot(slot)) << slot;
}

TEST_F(GlobalSlotsTest, LoadingByMaskFillsSlotsWithoutChecksAndNeedsThePreloadAsset) {
  InputConfig* notSettings = New<InputConfig>();
  Place(kManagersPath, 1, notSettings);     // slot 0: no type check here
  Place(kManagersPath, 4, New<InputConfig>());   // slot 3: its class is not registered
  Place(kManagersPath, 18, New<InputConfig>());  // slot 17: no expected class
  Place(kManagersPath, 3, New<InputConfig>());   // slot 2: not in the mask
  // Bit n asks for slot n: 1 + 8 + 131072 = 131081.
  const uint32_t mask = (1u << 0) | (1u << 3) | (1u << 17);

  const CoreString noPreload = LoadGlobalManagersByMask(kManagersPath, kPreloadPath, mask);
  EXPECT_FALSE(noPreload.Empty());
  // The slots are filled before the preload asset is looked for, so its absence does not undo slot
  // 0.
  EXPECT_EQ(GetGlobalSlot(0), notSettings);
  for (int32_t slot : {2, 3, 17}) EXPECT_FALSE(HasGlobalSlot(slot)) << slot;
  EXPECT_TRUE(files.loadedPaths.empty());

  // With mask 0 no slot is touched, but the preload asset is still needed.
  SetGlobalSlot(0, nullptr);
  Place(kPreloadPath, 1, New<InputConfig>());  // not a preload table
  EXPECT_FALSE(LoadGlobalManagersByMask(kManagersPath, kPreloadPath, 0).Empty());
  PreloadTable* preload = New<PreloadTable>();
  // A negative, a positive and a zero id: all must arrive unchanged and in this order.
  preload->ids = {-40, 12, 0};
  Place(kPreloadPath, 1, preload);
  EXPECT_TRUE(LoadGlobalManagersByMask(kManagersPath, kPreloadPath, 0).Empty());
  // Local id 1 still has an object on file, so it is the mask that keeps the slot empty.
  EXPECT_FALSE(HasGlobalSlot(0));
  EXPECT_EQ(files.loadedIds, (std::vector<GlobalObjectId>{-40, 12, 0}));
  // One path in all: the two refused calls did not get as far as loading the file.
  EXPECT_EQ(files.loadedPaths, std::vector<std::string>{kPreloadPath});

  files.loadResult = 1;
  const CoreString failedLoad = LoadGlobalManagersByMask(kManagersPath, kPreloadPath, 0);
  EXPECT_FALSE(failedLoad.Empty());
  EXPECT_NE(std::string(failedLoad.CStr()), std::string(noPreload.CStr()));
}

TEST_F(GlobalSlotsTest, ADestroyedManagerLeavesEverySlotThatHeldIt) {
  InputConfig* manager = New<InputConfig>();
  Object* other = New<InputConfig>();
  SetGlobalSlot(1, manager);
  SetGlobalSlot(20, manager);
  SetGlobalSlot(2, other);
  // The manager sits in two slots and both are emptied, while slot 2, with another object, is left
  // alone.
  DestroyObjectNow(manager);
  EXPECT_FALSE(HasGlobalSlot(1));
  EXPECT_FALSE(HasGlobalSlot(20));
  EXPECT_EQ(GetGlobalSlot(2), other);
}

}  // namespace
