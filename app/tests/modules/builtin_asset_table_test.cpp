#include "app/modules/builtin_asset_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "objects/core/object.h"
#include "objects/core/object_table.h"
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
