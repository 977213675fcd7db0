/*
 * Checks how the type registry numbers, finds and lists classes. A test registers TypeInfo records
 * that it owns, usually calls Finalize to turn the parent links into a depth-first numbering, and
 * then compares indices, ranges and look-ups with values worked out by hand. A class and its
 * descendants occupy one unbroken run of indices, from firstTreeIndex for subtreeCount entries,
 * and the ancestry checks rest on that. The registry is global, so the fixture starts and shuts
 * down the object system around a test. Look-ups by name or id work without Finalize, whereas
 * ranges and the run-time table depend on it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "objects/core/object.h"
#include "objects/core/object_table.h"
#include "objects/tests/test_classes.h"

namespace {

// Each test gets a fresh registry holding the root class.
class TypeRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { InitializeObjectSystem(); }
  void TearDown() override { ShutdownObjectSystem(); }

  // Registers a record under the C++ class Thing, so tests vary just the id, name, parent,
  // abstract mark and callback. Look-ups return the address of storage itself, so storage must
  // stay alive for as long as the test asks the registry about it.
  static void Register(TypeInfo* storage, ClassId id, const char* name, TypeInfo* parent, bool isAbstract = false,
                       ClassCallback initialize = nullptr) {
    TypeRegistration registration = MakeTypeRegistration<Thing>(id, name, parent, storage, isAbstract);
    registration.initializeClass = initialize;
    RegisterType(registration);
  }
};

// The tree of the numbering tests, registered out of name order:
//   Object; children A, B (abstract: B2, Ba, Bz (abstract), Bzz), Zebra (id 364), apple (id 365), "été";
//   value types 100000 "double" and 100011 "int".
struct NamedTree {
  // The registry refers to these records by address, so the NamedTree has to outlive the last
  // look-up of a test that uses it.
  TypeInfo a{}, b{}, ba{}, bz{}, b2{}, bzz{}, zebra{}, apple{}, accented{}, valueDouble{}, valueInt{};
  void Register() {
    TypeInfo* root = Object::GetRootTypeInfo();
    // The value types are registered without a parent, which makes them roots beside Object
    // instead of members of its subtree.
    RegisterBuiltinValueType(100000, &valueDouble, "double", "");
    RegisterBuiltinValueType(100011, &valueInt, "int", "");
    // The order mixes siblings on purpose: Zebra comes before B and A, and Bz before B2. A
    // numbering that followed registration or id order would give other indices than the tests
    // expect. B still comes before its own children.
    RegisterType(MakeTypeRegistration<Thing>(364, "Zebra", root, &zebra));
    RegisterType(MakeTypeRegistration<Thing>(1, "B", root, &b, true));
    RegisterType(MakeTypeRegistration<Thing>(7, "Ba", &b, &ba));
    RegisterType(MakeTypeRegistration<Thing>(2, "A", root, &a));
    RegisterType(MakeTypeRegistration<Thing>(6, "Bz", &b, &bz, true));
    RegisterType(MakeTypeRegistration<Thing>(8, "B2", &b, &b2));
    RegisterType(MakeTypeRegistration<Thing>(365, "apple", root, &apple));
    RegisterType(MakeTypeRegistration<Thing>(9, "Bzz", &b, &bzz));
    // The first byte, 0xC3, is 195 unsigned but negative as a signed char. A signed comparison
    // would put this name ahead of "A" instead of last among the children of Object.
    RegisterType(MakeTypeRegistration<Thing>(10, "\xC3\xA9t\xC3\xA9", root, &accented));
  }
};

// B has the lower id and is registered first, yet A gets index 1 and B index 2, because siblings
// are ordered by name. The root's count of 3 includes the root itself.
TEST_F(TypeRegistryTest, TwoSubclassesRegisteredOutOfNameOrder) {
  TypeInfo b{}, a{};
  Register(&b, 1, "B", Object::GetRootTypeInfo());
  Register(&a, 2, "A", Object::GetRootTypeInfo());
  GetTypeRegistry()->Finalize();
  const TypeInfo* root = Object::GetRootTypeInfo();
  EXPECT_EQ(root->firstTreeIndex, 0);
  EXPECT_EQ(root->subtreeCount, 3);
  EXPECT_EQ(a.firstTreeIndex, 1);
  EXPECT_EQ(a.subtreeCount, 1);
  EXPECT_EQ(b.firstTreeIndex, 2);
  EXPECT_EQ(b.subtreeCount, 1);
  EXPECT_EQ(GetRuntimeTypeTable().count, 3);
}

// Indices are given parent first, then child by child. B gets 2 and its four children 3 to 6, so
// its count is 5 and the next sibling, Zebra, starts at 2 + 5 = 7. Object covers 0 to 9, and the
// two value types follow at 10 and 11, outside its range.
TEST_F(TypeRegistryTest, ClassTreeIsNumberedDepthFirstWithSiblingsInByteOrder) {
  NamedTree tree;
  tree.Register();
  GetTypeRegistry()->Finalize();

  // Siblings in unsigned byte order ("Zebra" < "apple" < "\xC3..."; "B2" < "Ba"; "Bz" < "Bzz"); the
  // value-type roots follow in the id map's bucket order, which puts 100011 before 100000.
  struct Expected {
    const TypeInfo* type;
    int32_t first;
    int32_t count;
  };
  const Expected expected[] = {
      {Object::GetRootTypeInfo(), 0, 10}, {&tree.a, 1, 1},       {&tree.b, 2, 5},      {&tree.b2, 3, 1},
      {&tree.ba, 4, 1},                   {&tree.bz, 5, 1},      {&tree.bzz, 6, 1},    {&tree.zebra, 7, 1},
      {&tree.apple, 8, 1},                {&tree.accented, 9, 1}, {&tree.valueInt, 10, 1}, {&tree.valueDouble, 11, 1},
  };
  const RuntimeTypeTable& table = GetRuntimeTypeTable();
  EXPECT_EQ(table.count, 12);
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.type->className);
    EXPECT_EQ(e.type->firstTreeIndex, e.first);
    EXPECT_EQ(e.type->subtreeCount, e.count);
    // The table is the inverse of the numbering: the entry at a type's first index is that type.
    EXPECT_EQ(table.types[e.first], e.type);
  }
  // This is the largest id registered, not a count; the 12 types here have ids with wide gaps.
  EXPECT_EQ(GetTypeRegistry()->GetHighestClassId(), 100011u);

  // Ranges: id 364 has one; id 365 has none although it is numbered and in the table.
  TypeRegistry* registry = GetTypeRegistry();
  EXPECT_EQ(registry->GetClassRange(364).firstTreeIndex, 7);
  EXPECT_EQ(registry->GetClassRange(364).subtreeCount, 1);
  EXPECT_EQ(registry->GetClassRange(365).firstTreeIndex, kUnnumberedClassTreeIndex);
  EXPECT_EQ(registry->GetClassRange(365).subtreeCount, 0);
  // A value-type id far above 365 has a range again, so the ids with ranges do not form one run
  // from 0.
  EXPECT_EQ(registry->GetClassRange(100011).firstTreeIndex, 10);
  EXPECT_EQ(registry->GetClassRange(1).subtreeCount, 5);

  // In numbers: Ba has index 4, which lies within B's run of 2 to 6. The reverse question fails
  // because B's index 2 is not within Ba's run, which is just 4. A class counts as derived from
  // itself.
  EXPECT_TRUE(IsClassIdDerivedFrom(7, 1));   // Ba is a B
  EXPECT_TRUE(IsClassIdDerivedFrom(9, 0));   // Bzz is an Object
  EXPECT_TRUE(IsClassIdDerivedFrom(1, 1));
  EXPECT_FALSE(IsClassIdDerivedFrom(1, 7));
  EXPECT_FALSE(IsClassIdDerivedFrom(2, 1));
  EXPECT_FALSE(IsClassIdDerivedFrom(100000, 0));  // value types are roots of their own
}

// An id without a range must give the unnumbered index and a count of 0, and must not pass as
// ancestor or descendant of anything, even of the root.
TEST_F(TypeRegistryTest, IdsOutsideTheRangeTablesHaveNoRange) {
  TypeRegistry* registry = GetTypeRegistry();
  EXPECT_EQ(registry->GetClassRange(1).subtreeCount, 0);  // before Finalize the tables are empty
  NamedTree tree;
  tree.Register();
  registry->Finalize();
  // The values sit at the edges: 365 and 99999 bound the gap between 364 and 100000, 100012 is one
  // past the highest id, and the negative ones would index before the start of a table.
  for (ClassId id : {-1, 365, 99999, 100012, 2000000, INT32_MAX, INT32_MIN}) {
    SCOPED_TRACE(id);
    const ClassRange range = registry->GetClassRange(id);
    EXPECT_EQ(range.firstTreeIndex, kUnnumberedClassTreeIndex);
    EXPECT_EQ(range.subtreeCount, 0);
    EXPECT_FALSE(registry->IsClassIdDerivedFrom(id, 0));
    EXPECT_FALSE(registry->IsClassIdDerivedFrom(0, id));
  }
}

// Parents are resolved by class id, not by the pointer given at registration. Finalize therefore
// replaces the child's parent pointer, and the index 5000 in the outdated record must not
// influence the numbering.
TEST_F(TypeRegistryTest, AParentNamedByARecordTheRegistryDoesNotHoldIsTheRegisteredOne) {
  // The record a child names was numbered by an earlier registry; the registry holds another record
  // (a placeholder) under the parent's id.
  TypeInfo stale{};
  stale.classId = 40;
  stale.className = "Base";
  stale.firstTreeIndex = 5000;
  TypeInfo placeholder{}, child{};
  Register(&placeholder, 40, "Base", Object::GetRootTypeInfo(), true);
  Register(&child, 41, "Derived", &stale);
  GetTypeRegistry()->Finalize();
  EXPECT_EQ(child.parent, &placeholder);
  EXPECT_EQ(placeholder.firstTreeIndex + 1, child.firstTreeIndex);
  // The placeholder itself and its one child.
  EXPECT_EQ(placeholder.subtreeCount, 2);
  EXPECT_TRUE(IsClassIdDerivedFrom(41, 40));
}

// The last argument selects what is listed: 0 gives the whole subtree including the abstract
// classes, 1 leaves those out. The starting class belongs to its own subtree, so B appears in the
// first list and is missing from the second just because it is abstract.
TEST_F(TypeRegistryTest, DerivedTypesInTreeOrderAndConcreteOnly) {
  NamedTree tree;
  tree.Register();
  GetTypeRegistry()->Finalize();

  DynamicArray<TypeInfo*> all;
  all.tag = kMemoryTagDefault;
  TypeInfo::FindAllDerivedTypes(&tree.b, all, 0);
  std::vector<TypeInfo*> allTypes(all.begin(), all.end());
  EXPECT_EQ(allTypes, (std::vector<TypeInfo*>{&tree.b, &tree.b2, &tree.ba, &tree.bz, &tree.bzz}));

  DynamicArray<TypeInfo*> concrete;
  concrete.tag = kMemoryTagDefault;
  TypeInfo::FindAllDerivedTypes(&tree.b, concrete, 1);
  std::vector<TypeInfo*> concreteTypes(concrete.begin(), concrete.end());
  EXPECT_EQ(concreteTypes, (std::vector<TypeInfo*>{&tree.b2, &tree.ba, &tree.bzz}));

  DynamicArray<ClassId> ids;
  ids.tag = kMemoryTagDefault;
  CollectDerivedClassIds(1, ids, 1);
  // The same array is passed again, so the three ids found by the first call must survive a call
  // that finds nothing.
  CollectDerivedClassIds(12345, ids, 0);  // no such class: nothing
  std::vector<ClassId> idList(ids.begin(), ids.end());
  // The order is that of the tree (B2, Ba, Bzz), which is why id 8 comes before 7.
  EXPECT_EQ(idList, (std::vector<ClassId>{8, 7, 9}));

  // The arrays give their storage back while the object system is still running; tear-down shuts
  // it down afterwards.
  all.FreeStorage();
  concrete.FreeStorage();
  ids.FreeStorage();
}

// Finalize is not called here: names and ids can be looked up as soon as a type is registered.
TEST_F(TypeRegistryTest, NameLookUpWithAndWithoutCase) {
  NamedTree tree;
  tree.Register();
  struct Case {
    const char* name;
    int32_t mode;
    const TypeInfo* expected;
  };
  const Case cases[] = {
      {"Zebra", kTypeNameExact, &tree.zebra},
      {"zebra", kTypeNameExact, nullptr},
      {"zebra", kTypeNameIgnoreCase, &tree.zebra},
      {"ZEBRA", kTypeNameIgnoreCase, &tree.zebra},
      {"Zebr", kTypeNameIgnoreCase, nullptr},
      {"\xC3\x89t\xC3\xA9", kTypeNameIgnoreCase, nullptr},  // only A-Z fold
      {"\xC3\xA9t\xC3\xA9", kTypeNameExact, &tree.accented},
      {nullptr, kTypeNameExact, nullptr},
      {nullptr, kTypeNameIgnoreCase, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    EXPECT_EQ(FindTypeByName(c.name, c.mode), c.expected);
  }
  EXPECT_EQ(GetClassIdOfName("Zebra"), 364);
  // An unknown name gives -1, and an unknown id gives an empty string and not null, so callers can
  // print the result directly.
  EXPECT_EQ(GetClassIdOfName("NoSuchClass"), -1);
  EXPECT_STREQ(GetClassNameOfId(364), "Zebra");
  EXPECT_STREQ(GetClassNameOfId(12345), "");
}

// The later record takes over the id. The root's count of 2 after Finalize shows that the earlier
// record gets no place in the tree: just Object and Second are numbered.
TEST_F(TypeRegistryTest, DuplicateClassIdIsReportedOnceAndTheLaterRecordKept) {
  TypeInfo first{}, second{};
  Register(&first, 1, "First", Object::GetRootTypeInfo());
  {
    // The capture covers the second registration alone, so the report counted here cannot come
    // from Finalize.
    ReportCapture capture;
    Register(&second, 1, "Second", Object::GetRootTypeInfo());
    ASSERT_EQ(capture.reports.size(), 1u);
    EXPECT_EQ(capture.reports[0].flags, kReportMemoryError);
    EXPECT_EQ(capture.reports[0].contextObjectId, 0);
    EXPECT_NE(capture.reports[0].text.find("First"), std::string::npos);
    EXPECT_NE(capture.reports[0].text.find("Second"), std::string::npos);
  }
  EXPECT_EQ(FindTypeById(1), &second);
  EXPECT_EQ(FindTypeByName("Second", kTypeNameExact), &second);
  GetTypeRegistry()->Finalize();
  EXPECT_EQ(second.firstTreeIndex, 1);
  EXPECT_EQ(Object::GetRootTypeInfo()->subtreeCount, 2);
}

// GetTypeInfo returns the same record that the test registers, so an object of this class and the
// registry refer to one TypeInfo.
class LateClass : public Object {
 public:
  using Object::Object;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
};
TypeInfo LateClass::typeInfo;

// Finalize numbers what is registered at that moment. A later class can be found by id and name
// but stays out of the tree, so it is derived from nothing, not even from the root it names as
// parent.
TEST_F(TypeRegistryTest, ClassRegisteredAfterFinalizeHasNoTreeIndex) {
  TypeInfo early{};
  TypeInfo& late = LateClass::typeInfo;
  Register(&early, 1, "Early", Object::GetRootTypeInfo());
  GetTypeRegistry()->Finalize();
  RegisterType(MakeTypeRegistration<LateClass>(2, "Late", Object::GetRootTypeInfo(), &late));
  EXPECT_EQ(FindTypeById(2), &late);
  EXPECT_EQ(FindTypeByName("Late", kTypeNameExact), &late);
  EXPECT_EQ(late.firstTreeIndex, kUnnumberedClassTreeIndex);
  EXPECT_EQ(late.subtreeCount, 0);
  EXPECT_EQ(GetTypeRegistry()->GetClassRange(2).subtreeCount, 0);
  EXPECT_FALSE(IsClassIdDerivedFrom(2, 0));
  // Object and Early; the late class adds no entry.
  EXPECT_EQ(GetRuntimeTypeTable().count, 2);

  // Its objects are of no class, not of the root's.
  Object* object = CreateObjectOfType(&late, 0, kTestObjectTag, kCreateRegisterLocked);
  ASSERT_NE(object, nullptr);
  // The object carries the unset index. Index 0 would be wrong, since that belongs to the root and
  // would make IsA succeed.
  EXPECT_EQ(object->GetClassTreeIndex(), kUnsetObjectTreeIndex);
  EXPECT_FALSE(IsA(object, Object::GetRootTypeInfo()));
  EXPECT_STREQ(GetObjectClassName(object), "");
  DestroyObjectNow(object);
}

// Objects store tree indices, so numbering again could change the meaning of those already given
// out. The second call must report once and leave the ranges, the table and the index look-up as
// they were.
TEST_F(TypeRegistryTest, ASecondNumberingIsRefusedAndChangesNothing) {
  NamedTree tree;
  tree.Register();
  GetTypeRegistry()->Finalize();
  const ClassRange before = GetTypeRegistry()->GetClassRange(7);
  const int32_t count = GetRuntimeTypeTable().count;
  ReportCapture capture;
  GetTypeRegistry()->Finalize();
  EXPECT_EQ(capture.reports.size(), 1u);
  EXPECT_EQ(GetTypeRegistry()->GetClassRange(7).firstTreeIndex, before.firstTreeIndex);
  EXPECT_EQ(GetRuntimeTypeTable().count, count);
  EXPECT_TRUE(IsClassIdDerivedFrom(7, 1));   // Ba is a B
  EXPECT_FALSE(IsClassIdDerivedFrom(2, 1));  // A is not
  EXPECT_EQ(GetTypeOfTreeIndex(static_cast<uint32_t>(tree.ba.firstTreeIndex)), &tree.ba);
}

// Several threads ask for the same 64 ids at once. For an id they must all receive the same
// record, which stays unnumbered and cannot be found by id or name through the ordinary look-ups.
TEST_F(TypeRegistryTest, PlaceholderTypesAreSharedBetweenThreads) {
  TypeRegistry* registry = GetTypeRegistry();
  registry->Finalize();
  constexpr int kThreads = 8;
  constexpr int kIds = 64;
  std::atomic<int> ready{0};
  // Sized in full before a thread starts. A thread writes just its own row, so the results need no
  // lock.
  std::vector<std::vector<TypeInfo*>> seen(kThreads, std::vector<TypeInfo*>(kIds));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      // Spins until all eight threads are running, so that their requests really overlap. Without
      // it the first thread could finish before the last one starts.
      while (ready.load() < kThreads) {
      }
      for (int i = 0; i < kIds; ++i) seen[t][i] = registry->GetOrCreatePlaceholderType(5000 + i);
    });
  }
  // The joins come before the reads below and make the threads' writes visible to them.
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kIds; ++i) {
    TypeInfo* placeholder = seen[0][i];
    ASSERT_NE(placeholder, nullptr);
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t][i], placeholder) << "id " << 5000 + i;
    EXPECT_EQ(placeholder->classId, 5000 + i);
    EXPECT_EQ(placeholder->objectSize, -1);
    EXPECT_EQ(placeholder->firstTreeIndex, kUnnumberedClassTreeIndex);
    EXPECT_EQ(placeholder->subtreeCount, 0);
  }
  EXPECT_EQ(registry->GetOrCreatePlaceholderType(5000), seen[0][0]);
  EXPECT_EQ(FindTypeById(5000), nullptr);
  EXPECT_NE(FindTypeByName(seen[0][0]->className, kTypeNameExact), seen[0][0]);
}

// The class callbacks take no argument through which a test could pass its own state, so they
// record their ids in this shared list. The test clears it first.
std::vector<int> gCallOrder;
TypeInfo gLateCallbackType{};
// The new class gets id 20, above the 2 and 9 registered already, so the walk in id order has not
// yet passed its place.
void InitializeTwo() {
  gCallOrder.push_back(2);
  // Registering during the walk: the walk reads the array length again and reaches it.
  TypeRegistration registration =
      MakeTypeRegistration<Thing>(20, "LateCallbacks", Object::GetRootTypeInfo(), &gLateCallbackType);
  registration.initializeClass = [] { gCallOrder.push_back(20); };
  RegisterType(registration);
}
void InitializeNine() { gCallOrder.push_back(9); }

// Nine is registered before Two, but Two runs first. The value type has no callback and is passed
// over, which leaves 2, 9 and then 20, the class added during the walk.
TEST_F(TypeRegistryTest, ClassCallbacksRunInIdOrder) {
  gCallOrder.clear();
  TypeInfo nine{}, two{}, value{};
  Register(&nine, 9, "Nine", Object::GetRootTypeInfo(), false, &InitializeNine);
  Register(&two, 2, "Two", Object::GetRootTypeInfo(), false, &InitializeTwo);
  RegisterBuiltinValueType(100000, &value, "double", "");
  GetTypeRegistry()->CallInitializeClassCallbacks();
  EXPECT_EQ(gCallOrder, (std::vector<int>{2, 9, 20}));
  gCallOrder.clear();
  // These classes have no callbacks for the later two phases, so neither walk may run the
  // initialize callbacks again.
  GetTypeRegistry()->CallPostInitializeClassCallbacks();
  GetTypeRegistry()->CallCleanupClassCallbacks();
  EXPECT_TRUE(gCallOrder.empty());

  GetTypeRegistry()->MarkClass(9);
  EXPECT_EQ(nine.markedAtRunTime, 1);
  EXPECT_EQ(two.markedAtRunTime, 0);
}

}  // namespace
