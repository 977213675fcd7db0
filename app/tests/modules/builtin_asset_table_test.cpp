#include "app/modules/builtin_asset_table.h"
#include "app/modules/builtin_asset_rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "objects/core/object.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/managed_asset_lookup.h"
#include "objects/interfaces/object_file_registry_interface.h"
#include "objects/tests/test_classes.h"

namespace {

constexpr const char* kFile = "resources/builtin.objects";

// The built-in resources file: local id n is object id 5000 + n, created on load with the class the
// test gave it.
class BuiltinFile : public ObjectFileRegistryInterface {
 public:
  GlobalObjectId GetIdOfFileObject(const char* path, int64_t localId) override {
    return std::strcmp(path, kFile) == 0 ? static_cast<GlobalObjectId>(5000 + localId) : 0;
  }
  Object* LoadObjectById(GlobalObjectId id) override {
    auto found = classes.find(id);
    if (found == classes.end()) return nullptr;
    ++loads;
    return CreateObjectOfType(found->second, id, kTestObjectTag, 0);
  }
  std::map<GlobalObjectId, TypeInfo*> classes;
  int loads = 0;
};

class BuiltinAssetTableTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    SetObjectFileRegistryInterface(&file);
    CreateBuiltinAssetTable();
    ASSERT_NE(GetBuiltinAssetTable(), nullptr);
  }
  void TearDown() override {
    ReleaseBuiltinAssets();
    DestroyBuiltinAssetTable();
    SetObjectFileRegistryInterface(nullptr);
    ObjectSystemTest::TearDown();
  }
  // Fills the table from definitions whose classes the file also uses for loading.
  void Build(std::initializer_list<BuiltinAssetDefinition> definitions) {
    for (const BuiltinAssetDefinition& definition : definitions) {
      file.classes[5000 + definition.localId] = definition.type;
    }
    ASSERT_TRUE(BuildBuiltinAssetTable(kFile, definitions.begin(), static_cast<uint32_t>(definitions.size())));
  }
  BuiltinFile file;
};

}  // namespace

TEST_F(BuiltinAssetTableTest, SameNameDifferentClassesAreFoundEachByItsOwnClass) {
  Build({{"Default.mat", &Widget::typeInfo, 3}, {"Cube", &Gadget::typeInfo, 1}, {"Default.mat", &Thing::typeInfo, 2},
         {"Default.mat", nullptr, 4}});
  BuiltinAssetTable* table = GetBuiltinAssetTable();
  EXPECT_TRUE(table->ready);
  EXPECT_TRUE(IsBuiltinAssetTableBuilt());
  EXPECT_STREQ(table->fileName.CStr(), kFile);

  // Sorted by name, then no class first, then by class id.
  ASSERT_EQ(table->entries.size, 4u);
  EXPECT_STREQ(table->entries[0].name, "Cube");
  EXPECT_EQ(table->entries[1].type, nullptr);
  EXPECT_EQ(table->entries[2].type, &Thing::typeInfo);
  EXPECT_EQ(table->entries[3].type, &Widget::typeInfo);

  EXPECT_EQ(table->FindId(&Thing::typeInfo, "Default.mat"), 5002);
  EXPECT_EQ(table->FindId(&Widget::typeInfo, "Default.mat"), 5003);
  EXPECT_EQ(table->FindId(nullptr, "Default.mat"), 5004);
  EXPECT_EQ(table->FindId(&Gadget::typeInfo, "Default.mat"), 0);
  EXPECT_EQ(table->FindId(&Thing::typeInfo, "Default.ma"), 0);

  Object* thing = table->Find(&Thing::typeInfo, "Default.mat");
  Object* widget = table->Find(&Widget::typeInfo, "Default.mat");
  ASSERT_NE(thing, nullptr);
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(thing->GetObjectId(), 5002);
  EXPECT_EQ(widget->GetObjectId(), 5003);
  EXPECT_EQ(table->Find(&Widget::typeInfo, "Default.mat"), widget);  // live now: not loaded again
  EXPECT_EQ(file.loads, 2);
}

TEST_F(BuiltinAssetTableTest, BaseClassOrUnknownNameFindsNothingAndReports) {
  Build({{"Cube", &Gadget::typeInfo, 1}});
  BuiltinAssetTable* table = GetBuiltinAssetTable();
  ReportCapture capture;
  EXPECT_EQ(table->Find(&Thing::typeInfo, "Cube"), nullptr);  // Thing is Gadget's base class
  EXPECT_EQ(table->Find(&Gadget::typeInfo, "Sphere"), nullptr);
  ASSERT_EQ(capture.reports.size(), 2u);
  EXPECT_NE(capture.reports[0].text.find("'Cube'"), std::string::npos);
  EXPECT_NE(capture.reports[1].text.find("'Sphere'"), std::string::npos);
  EXPECT_NE(table->Find(&Gadget::typeInfo, "Cube"), nullptr);
}

TEST_F(BuiltinAssetTableTest, ReleasedOrDestroyedAssetsAndTheUnfilledTable) {
  BuiltinAssetTable* table = GetBuiltinAssetTable();
  file.classes[5000 + kBuiltinAssetEarlyLocalId] = &Thing::typeInfo;
  {
    // Not filled: other names fail silently, the early name is looked up (and not there yet).
    ReportCapture capture;
    EXPECT_EQ(table->Find(&Thing::typeInfo, "Cube"), nullptr);
    EXPECT_TRUE(capture.reports.empty());
    EXPECT_EQ(table->Find(&Thing::typeInfo, kBuiltinAssetEarlyName), nullptr);
    EXPECT_EQ(capture.reports.size(), 1u);
  }
  Build({{"Cube", &Gadget::typeInfo, 1}, {kBuiltinAssetEarlyName, &Thing::typeInfo, kBuiltinAssetEarlyLocalId}});
  EXPECT_FALSE(BuildBuiltinAssetTable(kFile, nullptr, 0));  // filled once

  Object* cube = table->Find(&Gadget::typeInfo, "Cube");
  ASSERT_NE(cube, nullptr);
  DestroyObjectNow(cube);
  EXPECT_EQ(FindRegisteredObjectById(5001), nullptr);
  Object* again = table->Find(&Gadget::typeInfo, "Cube");  // loaded again from the file
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetObjectId(), 5001);
  EXPECT_EQ(file.loads, 2);

  ReleaseBuiltinAssets();
  EXPECT_EQ(FindRegisteredObjectById(5001), nullptr);
  EXPECT_EQ(table->entries.size, 0u);
  ReportCapture capture;
  EXPECT_EQ(table->Find(&Gadget::typeInfo, "Cube"), nullptr);
  EXPECT_EQ(capture.reports.size(), 1u);
}

TEST(BuiltinAssetTableLifecycleTest, CreateAndDestroyClearTheBuiltFlag) {
  EXPECT_EQ(GetBuiltinAssetTable(), nullptr);
  CreateBuiltinAssetTable();
  ASSERT_NE(GetBuiltinAssetTable(), nullptr);
  EXPECT_FALSE(GetBuiltinAssetTable()->ready);
  EXPECT_EQ(GetBuiltinAssetTable()->entries.size, 0u);
  EXPECT_TRUE(BuildBuiltinAssetTable(kFile, nullptr, 0));
  EXPECT_TRUE(IsBuiltinAssetTableBuilt());
  DestroyBuiltinAssetTable();
  EXPECT_EQ(GetBuiltinAssetTable(), nullptr);
  EXPECT_FALSE(IsBuiltinAssetTableBuilt());
  EXPECT_FALSE(BuildBuiltinAssetTable(kFile, nullptr, 0));
}

namespace {
// The path the rows are filled from, with local id n as object id 9000 + n.
class RowFile : public ObjectFileRegistryInterface {
 public:
  GlobalObjectId GetIdOfFileObject(const char* path, int64_t localId) override {
    return std::strcmp(path, "rows") == 0 ? static_cast<GlobalObjectId>(9000 + localId) : 0;
  }
};

// Stand-ins for the asset classes of the rows, which this program does not build.
TypeInfo* RowClass(ClassId classId) {
  static std::map<ClassId, TypeInfo> classes;
  TypeInfo& type = classes[classId];
  type.classId = classId;
  return &type;
}
}  // namespace

TEST_F(BuiltinAssetTableTest, TheBuiltInRowsFillTheTableInKeyOrder) {
  const BuiltinAssetRow* rows = GetBuiltinAssetRows();
  std::map<ClassId, int> perClass;
  std::map<std::string, int> perName;
  for (uint32_t i = 0; i < kBuiltinAssetRowCount; ++i) {
    ++perClass[rows[i].classId];
    ++perName[rows[i].name];
  }
  EXPECT_EQ(perClass, (std::map<ClassId, int>{{21, 1}, {28, 40}, {43, 17}, {48, 42}, {114, 1}, {115, 3}, {128, 1},
                                               {213, 1}, {1701, 1}}));
  EXPECT_EQ(perName.size(), 104u);  // two names are shared: by three rows and by two
  EXPECT_EQ(rows[3].localId, 10001);
  EXPECT_EQ(std::strlen(rows[3].name), 8u);
  EXPECT_STREQ(rows[3].name, kBuiltinAssetEarlyName);
  EXPECT_EQ(rows[62].localId, 12001);
  EXPECT_EQ(rows[63].localId, 70);
  EXPECT_STREQ(rows[64].name, "Ui/Element");
  EXPECT_STREQ(rows[65].name, "Ui/ElementText");
  EXPECT_STREQ(rows[66].name, "Engine/Gui-Blend");
  EXPECT_STREQ(rows[68].name, "Engine/Gui-Extra");

  RowFile rowFile;
  SetObjectFileRegistryInterface(&rowFile);
  ASSERT_TRUE(FillBuiltinAssetTable("rows", &RowClass));
  BuiltinAssetTable* table = GetBuiltinAssetTable();
  ASSERT_EQ(table->entries.size, kBuiltinAssetRowCount);
  for (size_t i = 1; i < table->entries.size; ++i) {
    const BuiltinAssetEntry& a = table->entries[i - 1];
    const BuiltinAssetEntry& b = table->entries[i];
    int order = std::strcmp(a.name, b.name);
    ClassId classA = a.type != nullptr ? a.type->classId : -1;
    ClassId classB = b.type != nullptr ? b.type->classId : -1;
    EXPECT_TRUE(order < 0 || (order == 0 && classA < classB)) << a.name << " / " << b.name;
  }
  // Every row keeps the id of its (file, local id) pair.
  for (const BuiltinAssetEntry& entry : table->entries) EXPECT_EQ(entry.objectId, 9000 + entry.localId);
  // The shared font name: three entries with three different objects.
  const char* fontName = rows[4].name;
  std::map<int32_t, GlobalObjectId> fontIds;
  for (const BuiltinAssetEntry& entry : table->entries) {
    if (std::strcmp(entry.name, fontName) == 0) fontIds[entry.localId] = entry.objectId;
  }
  EXPECT_EQ(fontIds.size(), 3u);
  EXPECT_NE(table->FindId(RowClass(21), fontName), 0);
  EXPECT_NE(table->FindId(RowClass(128), fontName), table->FindId(RowClass(28), fontName));
  EXPECT_EQ(table->FindId(RowClass(48), fontName), 0);
  EXPECT_EQ(table->FindId(RowClass(48), "Shaders/Font-Default.shader"), 9000 + 10101);
  SetObjectFileRegistryInterface(&file);
}

namespace {
// Managed type objects are the addresses of the entries of types; an object's wrapper is the
// object's own address. A type object's wrappers are those of its engine class, unless unrelated.
class FakeManagedTypes : public ManagedAssetLookup {
 public:
  struct Type {
    TypeInfo* native;
    bool unrelated;  // its wrappers' class is not the managed type (nor derives from it)
  };
  ManagedObject* TypeObject(size_t index) { return reinterpret_cast<ManagedObject*>(&types[index]); }
  TypeInfo* FindNativeTypeForManagedType(ManagedObject* typeObject) override {
    return reinterpret_cast<Type*>(typeObject)->native;
  }
  ManagedObject* GetOrCreateScriptObject(Object* object) override { return reinterpret_cast<ManagedObject*>(object); }
  bool IsInstanceOfManagedType(ManagedObject*, ManagedObject* typeObject) override {
    return !reinterpret_cast<Type*>(typeObject)->unrelated;
  }
  void RaiseArgumentException(const char* message) override { raised.push_back(message); }
  std::vector<Type> types;
  std::vector<std::string> raised;
};
}  // namespace

TEST_F(BuiltinAssetTableTest, ScriptsLoadBuiltInAssetsByManagedType) {
  Build({{"Default.mat", &Widget::typeInfo, 3}, {"Default.mat", &Thing::typeInfo, 2}});
  FakeManagedTypes managed;
  managed.types = {{&Thing::typeInfo, false}, {&Widget::typeInfo, false}, {&Thing::typeInfo, true}};
  SetManagedAssetLookup(&managed);
  ManagedObject* thing = LoadBuiltinAssetForManagedType(managed.TypeObject(0), CoreString("Default.mat"));
  ManagedObject* widget = LoadBuiltinAssetForManagedType(managed.TypeObject(1), CoreString("Default.mat"));
  ASSERT_NE(thing, nullptr);
  EXPECT_EQ(reinterpret_cast<Object*>(thing)->GetObjectId(), 5002);
  EXPECT_EQ(reinterpret_cast<Object*>(widget)->GetObjectId(), 5003);
  // A type unrelated to the entry's wrapper finds nothing although the name exists.
  EXPECT_EQ(LoadBuiltinAssetForManagedType(managed.TypeObject(2), CoreString("Default.mat")), nullptr);
  {
    ReportCapture capture;
    EXPECT_EQ(LoadBuiltinAssetForManagedType(managed.TypeObject(0), CoreString("Missing.mat")), nullptr);
    EXPECT_EQ(capture.reports.size(), 1u);  // the table names the missing asset
  }
  EXPECT_TRUE(managed.raised.empty());
  EXPECT_EQ(LoadBuiltinAssetForManagedType(managed.TypeObject(0), CoreString("")), nullptr);
  EXPECT_EQ(managed.raised.size(), 1u);
  SetManagedAssetLookup(nullptr);
}
