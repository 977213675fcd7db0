/*
 * Checks the table that names managed methods to call before and after a scene is activated. The
 * fixture fills a table, publishes it in a global slot where the static run functions find it, and
 * reads back a log kept by the managed class to see what ran and in which order. The tests cover
 * the load modes, entries with bad indices, and storing and reading the table, including from
 * cut-off data.
 */
#include "serialization/managers/scene_load_method_table.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/reporting/report.h"
#include "objects/interfaces/global_slots.h"
#include "scripting/managed_strings.h"
#include "scripting/tests/runtime/runtime_test_support.h"
#include "serialization/tests/stored_object.h"

namespace {

// Taking the log also empties it: the mode test expects one round of calls after each load, not a
// growing text.
std::string TakeLog() {
  ManagedObject* exception = nullptr;
  ManagedMethodCall take = StaticCall("SceneLoadMethods", "TakeLog");
  return ManagedStringToUtf8(take.InvokeDefault(&exception)).CStr();
}

void SetList(RecordArray<int32_t>& list, std::initializer_list<int32_t> indices) {
  // Emptied first, so a test replaces the fixture's list instead of adding to it.
  ResizeArrayElements(list, 0, list.tag);
  for (int32_t index : indices) list.PushBack(index);
}

// The test assembly's class with its methods; method i is entry i.
class SceneLoadMethods : public testing::Test {
 protected:
  // The entries become 0 BeforeA, 1 BeforeB, 2 AfterA, 3 AfterB, 4 NoSuchMethod and 5 Throws, and
  // the lists refer to them by these numbers. The auxiliary values matter only to the write and
  // read test.
  void SetUp() override {
    table.assemblyNames.PushBack(CoreString("TestScripts"));
    table.namespaceNames.PushBack(CoreString("TestScripts"));
    ManagedClassEntry owner;
    owner.className = "SceneLoadMethods";
    owner.auxiliaryA = 5;
    owner.auxiliaryB = -6;
    owner.auxiliaryFlag = 1;
    table.classEntries.PushBack(owner);
    for (const char* name : {"BeforeA", "BeforeB", "AfterA", "AfterB", "NoSuchMethod", "Throws"}) {
      ManagedMethodEntry method;
      method.methodName = name;
      method.auxiliary = 70;
      table.methodEntries.PushBack(method);
    }
    SetList(table.beforeListA, {0});
    SetList(table.beforeListB, {1});
    SetList(table.afterListA, {2});
    SetList(table.afterListB, {3});
    SetGlobalSlot(kSceneLoadMethodTableSlot, &table);
    // The managed log outlives a single test, so text left by an earlier one is dropped here.
    TakeLog();
  }
  // The slot holds a bare pointer to the fixture's member, so it is cleared before the table is
  // destroyed.
  void TearDown() override { SetGlobalSlot(kSceneLoadMethodTableSlot, nullptr); }

  void LoadScene(int32_t mode) {
    SceneLoadMethodTable::RunBeforeActivation(1, nullptr, mode);
    SceneLoadMethodTable::RunAfterActivation(1, nullptr, mode);
  }

  SceneLoadMethodTable table{kMemoryTagDefault, 0};
};

TEST_F(SceneLoadMethods, OnlyLoadsOfModeTwoAndFourCallTheMethodsInListOrder) {
  for (int32_t mode : {1, 3, 5}) {
    LoadScene(mode);
    EXPECT_EQ(TakeLog(), "") << mode;
  }
  for (int32_t mode : {2, 4}) {
    LoadScene(mode);
    EXPECT_EQ(TakeLog(), "before-A before-B after-A after-B ") << mode;
  }
  // A repeated index is called each time it appears: 1, 0, 1 gives B, A, B, then beforeListB adds
  // its own B. The emptied afterListB leaves after-A alone at the end.
  SetList(table.beforeListA, {1, 0, 1});
  SetList(table.afterListB, {});
  LoadScene(2);
  EXPECT_EQ(TakeLog(), "before-B before-A before-B before-B after-A ");
}

TEST_F(SceneLoadMethods, BadEntriesAreSkippedWithOneWarningEachAndMissingMethodsSilently) {
  ManagedMethodEntry badClass;
  // Two class entries exist once badAssembly is added, so 3 stays outside the list, while entry 7
  // has a valid class whose assembly index is -1.
  badClass.classIndex = 3;
  badClass.methodName = "BeforeA";
  table.methodEntries.PushBack(badClass);  // entry 6
  ManagedClassEntry badAssembly;
  badAssembly.assemblyIndex = -1;
  badAssembly.className = "SceneLoadMethods";
  table.classEntries.PushBack(badAssembly);
  ManagedMethodEntry throughBadAssembly;
  throughBadAssembly.classIndex = 1;
  throughBadAssembly.methodName = "BeforeA";
  table.methodEntries.PushBack(throughBadAssembly);  // entry 7

  struct Case {
    std::initializer_list<int32_t> list;
    int warnings;
    int errors;
    const char* log;
  } cases[] = {
      {{0, 99, 0}, 1, 0, "before-A before-A "},  // a method index outside the table
      {{-1, 6, 7, 1}, 3, 0, "before-B "},        // class and assembly indices outside their lists
      {{4, 0}, 0, 0, "before-A "},               // a method the class lacks: silently
      {{5, 0}, 0, 1, "throws before-A "},        // an exception is reported and the loop goes on
  };
  for (const Case& c : cases) {
    SetList(table.beforeListA, c.list);
    // Made anew for each case, so the counts start at zero.
    ReportCounter reports;
    // Mode 2, since other modes such as 1 or 3 would call nothing and hide the skipping.
    SceneLoadMethodTable::RunBeforeActivation(1, nullptr, 2);
    std::string log = TakeLog();
    // beforeListB still holds entry 1, so each log ends with one more before-B. For {-1, 6, 7, 1}
    // three entries warn, entry 1 runs, and the log is "before-B before-B ".
    EXPECT_EQ(log, std::string(c.log) + "before-B ");
    int warnings = 0;
    int others = 0;
    for (const ReportCounter::Report& report : reports.reports) {
      // Tests the warning bit alone, whatever other flags the report carries; the exception's
      // report lands in the other count.
      if ((report.flags & kReportWarning) != 0) {
        ++warnings;
      } else {
        ++others;
      }
    }
    EXPECT_EQ(warnings, c.warnings) << c.log;
    EXPECT_EQ(others, c.errors) << c.log;
  }
}

TEST_F(SceneLoadMethods, TheTableSurvivesAWriteAndReadWithItsAuxiliaryValues) {
  // The repeated 3 around a 2 shows that order and duplicates are kept.
  SetList(table.afterListB, {3, 2, 3});
  StoredObject stored;
  stored.Store(table, "SceneLoadMethodTable");
  // Kind 0 reads by position from the binary data, kind 1 by field name; both must give the same
  // table.
  for (int kind = 0; kind < 2; ++kind) {
    SCOPED_TRACE(kind);
    SceneLoadMethodTable read(kMemoryTagDefault, 0);
    if (kind == 0) {
      stored.ReadBinary<BinaryReader>(read);
    } else {
      stored.ReadNamed(read, "SceneLoadMethodTable");
    }
    EXPECT_FALSE(stored.failed);
    ASSERT_EQ(read.classEntries.size, 1u);
    EXPECT_STREQ(read.classEntries[0].className.CStr(), "SceneLoadMethods");
    EXPECT_EQ(read.classEntries[0].auxiliaryA, 5);
    EXPECT_EQ(read.classEntries[0].auxiliaryB, -6);
    EXPECT_EQ(read.classEntries[0].auxiliaryFlag, 1);
    ASSERT_EQ(read.methodEntries.size, 6u);
    EXPECT_STREQ(read.methodEntries[5].methodName.CStr(), "Throws");
    EXPECT_EQ(read.methodEntries[5].auxiliary, 70);
    EXPECT_STREQ(read.assemblyNames[0].CStr(), "TestScripts");
    ASSERT_EQ(read.afterListB.size, 3u);
    EXPECT_EQ(read.afterListB[1], 2);
    StoredObject again;
    again.Store(read, "SceneLoadMethodTable");
    // Equal bytes after a second write also cover the fields that are not compared one by one
    // above.
    EXPECT_EQ(again.Bytes(), stored.Bytes());
  }
  // Truncated data reads as zeros: empty or zero-filled lists, no crash.
  std::vector<uint8_t> bytes = stored.Bytes();
  // Steps of 7 move the cut through 4-byte values as well as between them: 7, 14 and 21 leave
  // remainders 3, 2 and 1. The full size is never reached, so each non-empty prefix must be
  // reported as failed.
  for (size_t size = 0; size < bytes.size(); size += 7) {
    stored.SetBytes(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)));
    SceneLoadMethodTable read(kMemoryTagDefault, 0);
    stored.ReadBinary<BinaryReader>(read);
    EXPECT_TRUE(stored.failed || size == 0) << size;
  }
}

}  // namespace
