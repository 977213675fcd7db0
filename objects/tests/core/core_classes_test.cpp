#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "objects/core/core_classes.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_activation.h"
#include "objects/core/manager_object.h"
#include "objects/core/object_table.h"
#include "objects/tests/test_classes.h"

namespace {

class CoreClassesTest : public ::testing::Test {
 protected:
  void SetUp() override { InitializeObjectSystem(); }
  void TearDown() override { ShutdownObjectSystem(); }
  // Tree index of every registered class id after numbering.
  static std::map<ClassId, ClassTreeIndex> TreeIndices() {
    std::map<ClassId, ClassTreeIndex> indices;
    for (const auto& entry : GetTypeRegistry()->GetTypesById()) indices[entry.key] = entry.value->firstTreeIndex;
    return indices;
  }
};

// A stand-in for a class another subsystem owns (Material, class 21).
class OwnedMaterial : public ContentObject {
 public:
  using ContentObject::ContentObject;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
};
TypeInfo OwnedMaterial::typeInfo;

int gModuleRegistrations = 0;

TEST_F(CoreClassesTest, EntityAndItsBases) {
  ReportCapture capture;
  RegisterCoreClasses();
  EXPECT_TRUE(capture.reports.empty());  // no id twice
  GetTypeRegistry()->Finalize();
  const TypeInfo* entity = FindTypeById(kClassIdEntity);
  ASSERT_EQ(entity, &Entity::typeInfo);
  EXPECT_EQ(entity->objectSize, static_cast<int32_t>(sizeof(Entity)));
  EXPECT_EQ(entity->isAbstract, 0);
  EXPECT_STREQ(entity->className, "Entity");
  ASSERT_NE(entity->parent, nullptr);
  EXPECT_EQ(entity->parent->classId, kClassIdContentObject);
  EXPECT_EQ(entity->parent->isAbstract, 1);
  EXPECT_EQ(entity->parent->parent, Object::GetRootTypeInfo());
  EXPECT_EQ(FindTypeById(kClassIdGlobalManager)->parent, &ManagerObject::typeInfo);
  EXPECT_EQ(FindTypeById(kClassIdGlobalManager)->objectSize, static_cast<int32_t>(sizeof(GlobalManager)));
  EXPECT_EQ(sizeof(GlobalManager), sizeof(Object));  // no fields of its own
  EXPECT_EQ(sizeof(ComponentSlot), 16u);
  // A new Entity is the 64-bit form of its record.
  Object* created = CreateObjectOfType(entity, 0, 40, kCreateRegisterLocked);
  ASSERT_NE(created, nullptr);
  EXPECT_TRUE(IsA(created, &ContentObject::typeInfo));
  DestroyObjectNow(created);
}

TEST_F(CoreClassesTest, EveryTableClassIsRegisteredOnceWithItsParentAndMark) {
  RegisterCoreClasses();
  GetTypeRegistry()->Finalize();
  std::set<ClassId> seen;
  const CoreClassRecord* table = GetCoreClassTable();
  for (int32_t i = 0; i < kCoreClassCount; ++i) {
    const CoreClassRecord& record = table[i];
    EXPECT_TRUE(seen.insert(record.classId).second) << record.classId;
    const TypeInfo* type = FindTypeById(record.classId);
    ASSERT_NE(type, nullptr) << record.classId;
    EXPECT_EQ(type, GetCoreClassTypeInfo(record.classId));
    EXPECT_STREQ(type->className, record.className);
    ASSERT_NE(type->parent, nullptr) << record.className;
    EXPECT_EQ(type->parent->classId, record.parentId) << record.className;
    EXPECT_EQ(type->isAbstract != 0, record.isAbstract) << record.className;
    EXPECT_GE(type->firstTreeIndex, 0) << record.className;
    if (record.isAbstract || IsCoreClassPlaceholder(record.classId)) {
      EXPECT_EQ(CreateObjectOfType(type, 0, 40, kCreateRegisterLocked), nullptr) << record.className;
    }
  }
  EXPECT_EQ(seen.size(), 83u);
  // Order 3 is class 8, long before its parent, class 2, at order 76.
  EXPECT_EQ(table[2].classId, kClassIdEnableableComponent);
  EXPECT_EQ(table[75].classId, kClassIdComponent);
  EXPECT_TRUE(IsClassIdDerivedFrom(20, kClassIdComponent));  // Camera: EnableableComponent: Component
  EXPECT_TRUE(IsClassIdDerivedFrom(224, kClassIdTransformComponent));
}

TEST_F(CoreClassesTest, ValueTypesComeFirstWithTheirIds) {
  RegisterCoreClasses();
  for (ClassId id = kFirstValueTypeClassId; id < kFirstValueTypeClassId + kValueTypeCount; ++id) {
    const TypeInfo* type = FindTypeById(id);
    ASSERT_EQ(type, GetBuiltinValueType(id)) << id;
    EXPECT_EQ(type->parent, nullptr);
    EXPECT_EQ(type->createFunction, nullptr);
  }
  EXPECT_STREQ(GetBuiltinValueType(kValueTypeInt)->className, "int");
  EXPECT_EQ(GetTypeRegistry()->GetHighestClassId(), 100011u);
  EXPECT_EQ(GetBuiltinValueType(99999), nullptr);
}

// The tree numbers are the same whether or not an owner has defined its class.
TEST_F(CoreClassesTest, DefiningAClassLaterKeepsTheClassTreeNumbers) {
  RegisterCoreClasses();
  GetTypeRegistry()->Finalize();
  const std::map<ClassId, ClassTreeIndex> placeholders = TreeIndices();
  ShutdownObjectSystem();

  InitializeObjectSystem();
  ASSERT_TRUE(DefineCoreClass(21, {&OwnedMaterial::typeInfo, &CreateObjectInstance<OwnedMaterial>,
                                   static_cast<int32_t>(sizeof(OwnedMaterial)), nullptr, nullptr, nullptr}));
  RegisterCoreClasses();
  GetTypeRegistry()->Finalize();
  EXPECT_EQ(TreeIndices(), placeholders);
  EXPECT_EQ(FindTypeById(21), &OwnedMaterial::typeInfo);
  EXPECT_EQ(FindTypeById(185)->parent, &OwnedMaterial::typeInfo);  // its subclass follows it
  Object* material = CreateObjectOfType(&OwnedMaterial::typeInfo, 0, 40, kCreateRegisterLocked);
  ASSERT_NE(material, nullptr);
  EXPECT_TRUE(IsA(material, GetCoreClassTypeInfo(kClassIdAssetObject)));
  DestroyObjectNow(material);
  UndefineCoreClass(21);
  EXPECT_TRUE(IsCoreClassPlaceholder(21));

  ReportCapture capture;
  EXPECT_FALSE(DefineCoreClass(350, {&OwnedMaterial::typeInfo, nullptr, 0, nullptr, nullptr, nullptr}));
  EXPECT_EQ(capture.reports.size(), 1u);
}

TEST_F(CoreClassesTest, ModuleClassesAndEntityCallbacks) {
  gModuleRegistrations = 0;
  SetModuleClassRegistration([] { ++gModuleRegistrations; });
  RegisterCoreClasses();
  SetModuleClassRegistration(nullptr);
  EXPECT_EQ(gModuleRegistrations, 1);
  GetTypeRegistry()->Finalize();
  EXPECT_EQ(GetActiveEntityLists(), nullptr);
  GetTypeRegistry()->CallInitializeClassCallbacks();
  ActiveEntityLists* lists = GetActiveEntityLists();
  ASSERT_NE(lists, nullptr);
  EXPECT_EQ(lists->tagged.next, &lists->tagged);
  EXPECT_EQ(lists->untagged.previous, &lists->untagged);
  GetTypeRegistry()->CallCleanupClassCallbacks();
  EXPECT_EQ(GetActiveEntityLists(), nullptr);
}

}  // namespace
