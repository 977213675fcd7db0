// Script class records over the test scripts: the callback table's choice of methods, coroutines
// by slot, the kinds of classes, the update order, and records shared through the manager's map.
#include <gtest/gtest.h>

#include "scripting/classes/common_managed_types.h"
#include "scripting/classes/engine_managed_names.h"
#include "objects/entities/component_messages.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/classes/script_class_record.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/script_runtime_api.h"
#include "scripting/tests/runtime/script_manager_fixture.h"

namespace {

class ClassRecords : public ScriptManagerTest {
 protected:
  void SetUp() override {
    ScriptManagerTest::SetUp();
    ListAssemblies();
    LoadAll();
  }
  // A record of its own (not in the map), freed at the end of the test.
  ScriptClassRecord* Record(const char* className) {
    // The last argument is the execution order. Zero leaves the choice to managed code, so a test
    // that wants an order of its own has to call CreateScriptClassRecord directly.
    ScriptClassRecord* record = CreateScriptClassRecord(ScriptClass(className), 0, 0);
    EXPECT_NE(record, nullptr);
    records.push_back(record);
    return record;
  }
  void TearDown() override {
    // Records are released before the base TearDown, while the script manager and the runtime that
    // the fixture set up are still there.
    for (ScriptClassRecord* record : records) ReleaseScriptClassRecord(record);
    ScriptManagerTest::TearDown();
  }
  // Gives the class that declares the method, not the class the record was built for. That is how
  // the tests tell an override from an inherited method.
  static const char* DeclaringClass(const ManagedMethodRef& method) {
    return gScriptRuntimeApi.RuntimeClassGetName(gScriptRuntimeApi.RuntimeMethodGetClass(method.method));
  }
  std::vector<ScriptClassRecord*> records;
};

TEST_F(ClassRecords, TheMostDerivedMethodAndTheFirstOverloadWinAndStaticsNever) {
  ScriptClassRecord* derived = Record("Derived");
  ASSERT_EQ(derived->kind, kScriptClassComponent);
  // The table holds the fixed slots plus one entry for each registered message, so its size
  // changes with the message registry and is computed here instead of written as a number.
  EXPECT_EQ(derived->callbacks.size, static_cast<size_t>(kFixedCallbackSlotCount) + GetMessageRegistry().GetMessageCount());
  ASSERT_FALSE(derived->GetCallback(0).IsEmpty());
  // Derived's own method fills slot 0, while slot 1 falls back to the one declared in Base. The
  // parameter count of 0 below shows which of the overloads was taken.
  EXPECT_STREQ(DeclaringClass(derived->GetCallback(0)), "Derived");
  ASSERT_FALSE(derived->GetCallback(1).IsEmpty());
  EXPECT_STREQ(DeclaringClass(derived->GetCallback(1)), "Base");
  EXPECT_EQ(GetMethodParameterCount(derived->GetCallback(1).method), 0);
  EXPECT_TRUE(derived->GetCallback(2).IsEmpty());  // static
  EXPECT_TRUE(derived->GetCallback(500).IsEmpty());
  // A record for Base sees only Base's methods: the override in Derived changes nothing here.
  ScriptClassRecord* base = Record("Base");
  EXPECT_STREQ(DeclaringClass(base->GetCallback(0)), "Base");
}

TEST_F(ClassRecords, CoroutinesAndParametersBySlot) {
  // The counter exists before the record is built, so refusals reported during the building are
  // counted too.
  ReportCounter reports;
  ScriptClassRecord* routines = Record("Routines");
  // Slot 0 refuses a coroutine with one report; slot 11 takes it; slot 5 drops it quietly.
  EXPECT_TRUE(routines->GetCallback(0).IsEmpty());
  EXPECT_FALSE(routines->GetCallback(11).IsEmpty());
  EXPECT_TRUE(routines->GetCallback(5).IsEmpty());
  // An assertion that ends the test, because reports[0] is read next and must exist.
  ASSERT_EQ(reports.Total(), 1);
  EXPECT_EQ(reports.reports[0].flags, kReportCallbackRefused);
  EXPECT_NE(reports.reports[0].text.find("OnFrameStep"), std::string::npos);
  // A fixed callback without a validator takes no parameters.
  ScriptClassRecord* wrong = Record("WrongArguments");
  EXPECT_TRUE(wrong->GetCallback(4).IsEmpty());
  // The counter keeps running over both records: one refusal from Routines plus one from
  // WrongArguments makes 2.
  EXPECT_EQ(reports.Total(), 2);
  EXPECT_EQ(reports.Count(kReportCallbackRefused), 2);
}

TEST_F(ClassRecords, KindsAndOrder) {
  struct Case {
    const char* className;
    int32_t kind;
  };
  for (const Case& c : {Case{"Derived", kScriptClassComponent}, Case{"Lonely", kScriptClassStandalone},
                        Case{"Unfinished", kScriptClassAbstract}, Case{"Plain", kScriptClassNotAScript}}) {
    ScriptClassRecord* record = Record(c.className);
    EXPECT_EQ(record->kind, c.kind) << c.className;
    // The sign of the kind decides all three checks. A kind of zero or more has a callback table,
    // counts as valid and needs no description. A negative kind has an empty table, is not valid
    // and has a text that says why.
    EXPECT_EQ(record->callbacks.size == 0, c.kind < 0) << c.className;
    EXPECT_EQ(IsValidScriptClassKind(record->kind), c.kind >= 0) << c.className;
    EXPECT_EQ(DescribeScriptClassKind(record->kind, c.className).Empty(), c.kind >= 0) << c.className;
  }
  // A null class still yields a record, of the kind for a missing class, so callers can read the
  // kind without a null check. It is listed by hand because Record looks its class up by name.
  ScriptClassRecord* missing = CreateScriptClassRecord(nullptr, 0, 0);
  records.push_back(missing);
  EXPECT_EQ(missing->kind, kScriptClassMissing);
  // The order comes from managed code unless the caller gives one.
  EXPECT_EQ(Record("Ordered")->executionOrder, -40);
  // The same class gives -40 when 0 is passed and 12 when 12 is passed: the caller's order
  // replaces the managed one and is not added to it.
  ScriptClassRecord* given = CreateScriptClassRecord(ScriptClass("Ordered"), 0, 12);
  records.push_back(given);
  EXPECT_EQ(given->executionOrder, 12);
  EXPECT_EQ(Record("Derived")->executionOrder, 0);
}

TEST_F(ClassRecords, TwoUsersShareOneRecordUntilBothRelease) {
  ManagedClass* klass = ScriptClass("Derived");
  // GetOrCreate takes no reference for the caller. The retain that follows does, and it also
  // enters the record in the manager's map, which is how the second call finds the same record.
  ScriptClassRecord* first = GetOrCreateScriptClassRecord(klass, 0, 0, 0);
  RetainAndRegisterScriptClassRecord(first);
  ScriptClassRecord* second = GetOrCreateScriptClassRecord(klass, 0, 0, 0);
  RetainAndRegisterScriptClassRecord(second);
  EXPECT_EQ(first, second);
  EXPECT_EQ(manager->FindScriptClassRecord(klass), first);
  EXPECT_EQ(manager->GetScriptClassRecordCount(), 1u);
  // Three references: one from the creation and one from each of the two retains. The first
  // release leaves 2 and the record stays listed. The second leaves only the creation's own, and
  // the record goes from the map, so neither pointer may be read after that.
  EXPECT_EQ(first->refCount.load(), 3);
  ReleaseScriptClassRecord(first);
  EXPECT_EQ(manager->GetScriptClassRecordCount(), 1u);
  ReleaseScriptClassRecord(second);
  EXPECT_EQ(manager->GetScriptClassRecordCount(), 0u);
  EXPECT_EQ(manager->FindScriptClassRecord(klass), nullptr);
}

TEST_F(ClassRecords, MessageMethodsTakeWhatTheMessageCarries) {
  // The id is looked up by name because it depends on the registry. A negative id would mean that
  // the message is unknown, and the checks below would prove nothing.
  const int32_t level = GetMessageRegistry().FindMessageId("LevelLoaded");
  ASSERT_GE(level, 0);
  ReportCounter reports;
  EXPECT_FALSE(Record("LevelListener")->GetMessageMethod(level).IsEmpty());
  EXPECT_FALSE(Record("AnyListener")->GetMessageMethod(level).IsEmpty());
  EXPECT_EQ(reports.Total(), 0);
  // A refused method leaves its entry empty and is reported once. The two listeners above were
  // accepted without a report, so the count here is 1.
  EXPECT_TRUE(Record("WrongListener")->GetMessageMethod(level).IsEmpty());
  EXPECT_EQ(reports.Count(kReportCallbackRefused), 1);
  // Ids past the table have no method.
  EXPECT_TRUE(Record("LevelListener")->GetMessageMethod(100000).IsEmpty());
}

TEST_F(ClassRecords, SignatureChecksAgainstExpectedClasses) {
  ReportCounter reports;
  const CommonManagedTypes& types = GetCommonManagedTypes();
  ManagedMethod* readId = FindMethodByName(ScriptClass("Probe"), "ReadId").method;
  // ReadId(EngineObject): an entity may be passed, a string may not, and the count must match.
  EXPECT_TRUE(CheckCallbackSignature(readId, ScriptClass("Probe"), &types.entityClass, 1, 0));
  // The check takes the address of an array of classes and its length, so a single class is copied
  // to a local whose address can be passed with a count of 1.
  ManagedClass* text = manager->coreScriptClasses.stringClass;
  EXPECT_FALSE(CheckCallbackSignature(readId, ScriptClass("Probe"), &text, 1, 0));
  // The first class alone would be accepted, as the check above shows. The refusal comes from
  // passing two classes to a method with one parameter.
  EXPECT_FALSE(CheckCallbackSignature2(readId, ScriptClass("Probe"), types.entityClass, types.entityClass, 0));
  EXPECT_EQ(reports.Count(kReportCallbackRefused), 2);
}

}  // namespace
