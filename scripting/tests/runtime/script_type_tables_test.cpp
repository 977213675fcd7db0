// The script manager's type tables over a small engine class tree, its script list, its assembly
// look-ups and assembly loading from files and memory.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/files/file_system.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/component_script_interface.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/exceptions/script_exception_info.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/manager/script_manager.h"
#include "scripting/script_runtime_api.h"
#include "scripting/tests/runtime/runtime_test_support.h"

namespace {

constexpr const char* kTablesAssemblyPath = TEST_MANAGED_FOLDER "/tables/TypeTables.dll";

// Object -> TableA -> TableB -> TableC; the stand-in engine assembly defines TableA and TableC only.
class TableA : public Object {
 public:
  using Object::Object;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
};
class TableB : public TableA {
 public:
  using TableA::TableA;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
};
class TableC : public TableB {
 public:
  using TableB::TableB;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
};
TypeInfo TableA::typeInfo;
TypeInfo TableB::typeInfo;
TypeInfo TableC::typeInfo;
TypeInfo gIntType, gBoolType, gFloatType;

std::vector<char> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The stand-in assembly plays the engine assembly: it is listed under the engine assembly's name.
class TypeTables : public testing::Test {
 protected:
  void SetUp() override {
    InitializeObjectSystem();
    RegisterType(MakeTypeRegistration<TableA>(201, "TableA", Object::GetRootTypeInfo(), &TableA::typeInfo));
    RegisterType(MakeTypeRegistration<TableB>(202, "TableB", &TableA::typeInfo, &TableB::typeInfo));
    RegisterType(MakeTypeRegistration<TableC>(203, "TableC", &TableB::typeInfo, &TableC::typeInfo));
    RegisterBuiltinValueType(100000, &gIntType, "int", "");
    RegisterBuiltinValueType(100001, &gBoolType, "bool", "");
    RegisterBuiltinValueType(100002, &gFloatType, "float", "");
    GetTypeRegistry()->Finalize();
    CreateFileSystem();
    manager = new ScriptManager(kMemoryTagScriptManagerTables, 0);
    ManagedAssembly* assembly = LoadAssemblyFromFile(nullptr, 0, kTablesAssemblyPath);
    ASSERT_NE(assembly, nullptr);
    manager->images.PushBack(gScriptRuntimeApi.RuntimeAssemblyGetImage(assembly));
    manager->assemblyNames.PushBack(CoreString(kEngineAssemblyName));
  }
  void TearDown() override {
    manager->RunPreUnloadSteps();
    delete manager;
    DestroyFileSystem();
    ShutdownObjectSystem();
  }
  ManagedClass* Tables(const char* name) {
    return LookUpManagedClassByStrings(kEngineAssemblyName, kEngineNamespaces[0], name);
  }
  ScriptManager* manager = nullptr;
};

TEST_F(TypeTables, ClassesWithoutTheirOwnTakeTheNearestBasesAndGetNoPair) {
  manager->RunPostLoadSteps();
  ManagedClass* a = Tables("TableA");
  ManagedClass* c = Tables("TableC");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(c, nullptr);
  const DynamicArray<ManagedClass*>& byIndex = manager->classesByTreeIndex;
  ASSERT_EQ(byIndex.size, static_cast<size_t>(GetRuntimeTypeTable().count));
  EXPECT_EQ(byIndex[Object::GetRootTypeInfo()->firstTreeIndex], nullptr);
  EXPECT_EQ(byIndex[TableA::typeInfo.firstTreeIndex], a);
  EXPECT_EQ(byIndex[TableB::typeInfo.firstTreeIndex], a);
  EXPECT_EQ(byIndex[TableC::typeInfo.firstTreeIndex], c);
  // The component rules see the same answers through the bridge.
  EXPECT_EQ(GetComponentScriptInterface().GetManagedClassOfEngineClass(TableB::typeInfo.firstTreeIndex), a);
  EXPECT_EQ(GetComponentScriptInterface().GetManagedClassOfEngineClass(100000), nullptr);

  // Pairs for TableA, TableC and the three value types the core classes give, sorted by handle.
  const DynamicArray<EngineTypePair>& pairs = manager->engineTypesByClass;
  ASSERT_EQ(pairs.size, 5u);
  for (size_t i = 1; i < pairs.size; ++i) {
    EXPECT_LT(reinterpret_cast<uintptr_t>(pairs[i - 1].managedClass), reinterpret_cast<uintptr_t>(pairs[i].managedClass));
  }
  EXPECT_EQ(manager->FindEngineTypeForManagedClass(a), &TableA::typeInfo);
  EXPECT_EQ(manager->FindEngineTypeForManagedClass(c), &TableC::typeInfo);
  EXPECT_EQ(manager->FindEngineTypeForManagedClass(CoreClass("System", "Int32")), &gIntType);
  EXPECT_EQ(manager->FindEngineTypeForManagedClass(CoreClass("System", "Boolean")), &gBoolType);
  EXPECT_EQ(manager->FindEngineTypeForManagedClass(CoreClass("System", "Single")), &gFloatType);
  EXPECT_EQ(manager->FindEngineTypeForManagedClass(Tables("TableUnrelated")), nullptr);
  EXPECT_EQ(manager->FindEngineTypeForManagedClass(nullptr), nullptr);
  // Only classes with a pair carry their engine type.
  EXPECT_EQ(GetManagedClassUserData(a), &TableA::typeInfo);
  EXPECT_EQ(GetManagedClassUserData(c), &TableC::typeInfo);

  // A rebuild replaces the tables; the unload empties them and the words.
  manager->BuildScriptTypeTables();
  EXPECT_EQ(manager->engineTypesByClass.size, 5u);
  manager->RunPreUnloadSteps();
  EXPECT_EQ(manager->engineTypesByClass.size, 0u);
  EXPECT_EQ(manager->classesByTreeIndex.size, 0u);
  EXPECT_EQ(GetManagedClassUserData(a), nullptr);
  EXPECT_EQ(manager->coreScriptClasses.int32Class, nullptr);
}

TEST_F(TypeTables, OfTwoPairsForOneClassTheFirstAddedStays) {
  manager->RunPostLoadSteps();
  // The boolean class standing for an engine class as well: the value type's pair comes after it.
  manager->coreScriptClasses.booleanClass = Tables("TableA");
  manager->BuildScriptTypeTables();
  EXPECT_EQ(manager->engineTypesByClass.size, 4u);
  EXPECT_EQ(manager->FindEngineTypeForManagedClass(Tables("TableA")), &TableA::typeInfo);
}

TEST_F(TypeTables, AssemblyLookUps) {
  // The core library by its exact name, whatever the list says.
  manager->assemblyNames.PushBack(CoreString(kCoreLibraryName));
  EXPECT_EQ(manager->FindClassInAssembly(CoreString("Object"), CoreString("System"), CoreString(kCoreLibraryName)),
            CoreClass("System", "Object"));
  // A listed assembly that is not loaded gives null without a load by name.
  manager->assemblyNames.PushBack(CoreString("TestScripts.dll"));
  manager->images.PushBack(nullptr);
  manager->images.PushBack(nullptr);
  EXPECT_EQ(manager->FindClassInAssembly(CoreString("Calls"), CoreString("TestScripts"), CoreString("TestScripts.dll")),
            nullptr);
  // An unlisted one is loaded by its name without the extension.
  EXPECT_EQ(manager->FindClassInAssembly(CoreString("Calls"), CoreString("TestScripts"), CoreString("TestScripts")),
            TestClass("Calls"));
  manager->assemblyNames.data[2].Assign("Listed.dll");
  EXPECT_EQ(manager->FindClassInAssembly(CoreString("Calls"), CoreString("TestScripts"), CoreString("TestScripts.dll")),
            TestClass("Calls"));
  EXPECT_EQ(manager->FindClassInAssembly(CoreString("Calls"), CoreString("TestScripts"), CoreString("NoSuchAssembly")),
            nullptr);
  EXPECT_EQ(manager->FindClassInAssembly(CoreString("Missing"), CoreString("TestScripts"), CoreString("TestScripts")),
            nullptr);
  EXPECT_EQ(manager->IndexOfImage(manager->images[0]), 0);
  EXPECT_EQ(manager->IndexOfImage(reinterpret_cast<ManagedImage*>(&gIntType)), -1);
  const CoreString* names = manager->assemblyNames.begin();
  EXPECT_EQ(FindAssemblyName(names, manager->assemblyNames.end(), CoreString("Listed.dll")), names + 2);
  EXPECT_EQ(FindAssemblyName(names, manager->assemblyNames.end(), CoreString("Listed.dl")), manager->assemblyNames.end());

  // Remaining assemblies: bit 0 for the first, bit 1 never, later ones when their file is there.
  BitArray set(kMemoryTagAssemblyBitSet);
  ASSERT_TRUE(manager->CollectRemainingAssemblies(set));
  EXPECT_EQ(set.bitCount, 3u);
  EXPECT_TRUE(set.Test(0));
  EXPECT_FALSE(set.Test(1));
  EXPECT_FALSE(set.Test(2));
  for (CoreString& name : manager->assemblyNames) name.~CoreString();
  manager->assemblyNames.size = 0;
  ASSERT_TRUE(manager->CollectRemainingAssemblies(set));
  EXPECT_EQ(set.bitCount, 0u);
}

// The stand-in's exception helper throws: one error naming the second exception's class, and an
// empty record.
TEST_F(TypeTables, AnExceptionWhileReadingTheTextIsReportedOnce) {
  manager->RunPostLoadSteps();
  ManagedObject* exception = gScriptRuntimeApi.RuntimeExceptionFromName(gScriptRuntimeApi.RuntimeGetCoreImage(),
                                                                        "System", "ArgumentException", "first");
  ReportCounter reports;
  ScriptExceptionInfo info;
  ExtractScriptExceptionInfo(exception, info);
  ASSERT_EQ(reports.Total(), 1);
  EXPECT_EQ(reports.reports[0].flags, kReportError);
  EXPECT_NE(reports.reports[0].text.find("FormatException"), std::string::npos);
  EXPECT_EQ(info.message.Size(), 0u);
  EXPECT_EQ(info.line, -1);
}

TEST_F(TypeTables, ScriptIdsStaySortedWithoutDuplicates) {
  for (GlobalObjectId id : {40, -3, 12, 40, -3, 7}) manager->AddScriptAsset(id);
  ASSERT_EQ(manager->scripts.size, 4u);
  const GlobalObjectId expected[] = {-3, 7, 12, 40};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(manager->scripts[i], expected[i]);
}

TEST(AssemblyLoading, FromMemoryAndRefusedImages) {
  std::vector<char> bytes = ReadFile(kTablesAssemblyPath);
  ASSERT_FALSE(bytes.empty());
  // Given data: the path is only a name (nothing is read from it).
  ManagedAssembly* assembly = LoadAssemblyFromFile(bytes.data(), static_cast<uint32_t>(bytes.size()), "/no/such/Tables.dll");
  ASSERT_NE(assembly, nullptr);
  std::vector<char> cut(bytes.begin(), bytes.begin() + 128);
  EXPECT_EQ(LoadAssemblyFromFile(cut.data(), static_cast<uint32_t>(cut.size()), "cut.dll"), nullptr);
  std::vector<char> junk(300, 'q');
  EXPECT_EQ(LoadAssemblyFromFile(junk.data(), static_cast<uint32_t>(junk.size()), "junk.dll"), nullptr);
  EXPECT_EQ(LoadAssemblyFromFile(nullptr, 0, "/no/such/file.dll"), nullptr);
}

}  // namespace
