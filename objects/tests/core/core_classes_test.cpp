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

// The 83 core classes in registration order: class id, parent id, abstract mark.
struct GoldenCoreClass {
  ClassId classId;
  ClassId parentId;
  bool isAbstract;
};
constexpr GoldenCoreClass kGoldenCoreClasses[] = {
    {142, 130, false}, {290, 130, false}, {8, 2, true}, {226, 130, false}, {227, 25, false}, {141, 6, false},
    {20, 8, false}, {72, 130, false}, {89, 28, false}, {188, 27, false}, {109, 49, false}, {98, 6, false},
    {320, 8, true}, {18, 0, true}, {121, 130, false}, {124, 8, false}, {1, 18, false}, {9, 0, true},
    {6, 9, true}, {30, 6, false}, {133, 8, true}, {92, 8, false}, {131, 133, false}, {122, 8, false},
    {125, 8, false}, {13, 6, false}, {123, 8, false}, {3, 9, true}, {108, 8, false}, {220, 8, false},
    {259, 8, false}, {258, 130, false}, {157, 3, false}, {120, 25, false}, {205, 2, false}, {21, 130, false},
    {43, 130, false}, {33, 2, false}, {23, 25, false}, {130, 18, true}, {192, 2, false}, {363, 130, false},
    {41, 2, false}, {129, 6, false}, {150, 130, false}, {185, 21, false}, {186, 27, false}, {119, 8, false},
    {215, 8, false}, {25, 2, true}, {104, 3, false}, {84, 27, false}, {147, 6, false}, {300, 6, false},
    {94, 6, false}, {48, 130, false}, {200, 130, false}, {137, 25, false}, {45, 8, false}, {171, 27, false},
    {228, 130, false}, {212, 25, false}, {213, 130, false}, {184, 130, false}, {78, 6, false}, {5, 6, false},
    {49, 130, false}, {27, 130, true}, {28, 27, false}, {187, 27, false}, {117, 27, false}, {96, 25, false},
    {4, 2, false}, {47, 6, false}, {182, 8, false}, {2, 18, false}, {224, 4, false}, {114, 8, false},
    {116, 6, false}, {115, 49, false}, {155, 6, false}, {149, 6, false}, {148, 8, false},
};
static_assert(sizeof kGoldenCoreClasses / sizeof kGoldenCoreClasses[0] == kCoreClassCount);

TEST_F(CoreClassesTest, TheCoreClassTableInRegistrationOrder) {
  RegisterCoreClasses();
  GetTypeRegistry()->Finalize();
  const CoreClassRecord* table = GetCoreClassTable();
  for (int32_t i = 0; i < kCoreClassCount; ++i) {
    const GoldenCoreClass& golden = kGoldenCoreClasses[i];
    SCOPED_TRACE(testing::Message() << "order " << i + 1 << ", class " << golden.classId);
    EXPECT_EQ(table[i].classId, golden.classId);
    EXPECT_EQ(table[i].parentId, golden.parentId);
    EXPECT_EQ(table[i].isAbstract, golden.isAbstract);
    const TypeInfo* type = FindTypeById(golden.classId);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type, GetCoreClassTypeInfo(golden.classId));
    ASSERT_NE(type->parent, nullptr);
    EXPECT_EQ(type->parent->classId, golden.parentId);
    EXPECT_GE(type->firstTreeIndex, 0);
    // A class its owner has not defined yet has no objects: it is registered abstract.
    const bool placeholder = IsCoreClassPlaceholder(golden.classId);
    EXPECT_EQ(type->isAbstract != 0, golden.isAbstract || placeholder);
    EXPECT_EQ(type->objectSize == -1, placeholder);
  }
  EXPECT_TRUE(IsClassIdDerivedFrom(20, kClassIdComponent));  // Camera: EnableableComponent: Component
  EXPECT_TRUE(IsClassIdDerivedFrom(224, kClassIdTransformComponent));
}

// What an enumeration of concrete classes returns can be created, and the classes this layer defines
// are among them.
TEST_F(CoreClassesTest, ConcreteClassesCanBeCreated) {
  RegisterCoreClasses();
  GetTypeRegistry()->Finalize();
  DynamicArray<ClassId> concrete;
  concrete.tag = kTestObjectTag;
  CollectDerivedClassIds(kClassIdObject, concrete, 1);
  std::set<ClassId> ids(concrete.begin(), concrete.end());
  concrete.FreeStorage();
  for (ClassId id : {kClassIdEntity, kClassIdComponent, kClassIdTransformComponent}) EXPECT_EQ(ids.count(id), 1u) << id;
  for (ClassId id : ids) {
    SCOPED_TRACE(id);
    const TypeInfo* type = FindTypeById(id);
    Object* created = CreateObjectOfType(type, 0, 40, kCreateRegisterLocked);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(GetTypeInfoOfObject(created), type);
    DestroyObjectNow(created);
  }
  // An undefined class is refused by its create function too.
  EXPECT_EQ(CreateObjectOfType(FindTypeById(21), 0, 40, kCreateRegisterLocked), nullptr);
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
