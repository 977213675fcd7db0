// The binding frame through probe bindings the generator makes from a table of the tests: strings
// cross unchanged (null as the empty text), an instance binding on a gone object raises before any
// engine code runs, a null optional object arrives as none, the object array fill and the wrapper
// cache, a long message is cut at the buffer, and a raise leaves the body's frame closed first; and
// every field row of the probe's manifest keeps its field's rules (round trip, clamp, compare before
// the write, map) through the runtime.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "objects/core/object_table.h"
#include "objects/core/object_system_lifecycle.h"
#include "scripting/bindings/managed_record_layouts.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/script_class_caches.h"
#include "scripting/managed_strings.h"
#include "scripting/tests/bindings/binding_probe_bodies.h"
#include "scripting/tests/bindings/support/binding_manifest_rows.h"
#include "scripting/tests/runtime/script_manager_fixture.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "scripting_probe_bindings.gen.h"

namespace {

class BindingFrame : public ScriptManagerTest {
 protected:
  void SetUp() override {
    ScriptManagerTest::SetUp();
    ListAssemblies();
    LoadAll();
    RegisterBindingProbeBindings();
    gProbeEngineCalls = 0;
  }
  void TearDown() override {
    for (Object*& object : gProbeObjects) object = nullptr;
    for (Object* object : objects) DestroyObjectNow(object);
    ScriptManagerTest::TearDown();
  }
  Object* NewProbe() {
    Object* object = CreateObjectOfType(FindTypeById(kClassIdTestProbeSwitch), 0, kMemoryTagDefault, kCreateRegisterLocked);
    EXPECT_NE(object, nullptr);
    objects.push_back(object);
    return object;
  }
  // A static method of the probe calls with the arguments given, which must not throw.
  ManagedObject* Call(const char* method, ManagedObject* object = nullptr, const char* text = nullptr,
                      std::initializer_list<int32_t> ints = {}) {
    return InvokeStaticWith("BindingProbeCalls", method, object, text, ints);
  }
  std::string Text(ManagedObject* string) { return ManagedStringToUtf8(string).CStr(); }
  // The word a method answering an int or bool returned, unboxed.
  int32_t Int(ManagedObject* boxed) {
    int32_t value = -12345;
    if (boxed != nullptr) std::memcpy(&value, reinterpret_cast<char*>(boxed) + 16, sizeof value);
    return value;
  }
  std::vector<Object*> objects;
};

TEST_F(BindingFrame, StringsCrossUnchangedAndNullIsTheEmptyText) {
  for (const std::string& text : {std::string(256, 'a'), std::string(257, 'b'), std::string("Grüße 日本"), std::string()}) {
    EXPECT_EQ(Text(Call("Echo", nullptr, text.c_str())), text) << text.size();
  }
  EXPECT_EQ(Text(Call("EchoNull")), "empty");
}

TEST_F(BindingFrame, AGoneObjectRaisesBeforeTheEngineRunsAndANullOptionalIsNone) {
  Object* probe = NewProbe();
  ManagedObject* wrapper = GetOrCreateScriptObject(probe);
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(Text(Call("CountOn", wrapper)), "counted once");
  EXPECT_EQ(gProbeEngineCalls, 1);
  gProbeEngineCalls = 0;
  objects.clear();
  DestroyObjectNow(probe);
  EXPECT_EQ(Text(Call("CountOn", wrapper)), "null reference");
  EXPECT_EQ(gProbeEngineCalls, 0);
  EXPECT_EQ(Int(Call("NoneGiven")) & 0xFF, 1);
  EXPECT_EQ(Int(Call("SomeGiven", GetOrCreateScriptObject(NewProbe()))) & 0xFF, 0);
}

TEST_F(BindingFrame, TheArrayFillStoresEachWrapperOnceAndNullsTheRest) {
  for (Object*& object : gProbeObjects) object = NewProbe();
  EXPECT_EQ(Text(Call("FillFive")), "done");
  EXPECT_EQ(GetOrCreateScriptObject(gProbeObjects[1]), GetOrCreateScriptObject(gProbeObjects[1]));
  EXPECT_EQ(Text(Call("FillNull")), "target");
}

TEST_F(BindingFrame, RaisesAreCutAtTheBufferAndComeAfterTheBodysFrameClosed) {
  EXPECT_EQ(Int(Call("RaisedMessageLength", nullptr, nullptr, {6000})), 5119);
  EXPECT_EQ(Int(Call("RaisedMessageLength", nullptr, nullptr, {10})), 10);
  gProbeHeldReleased = 0;
  EXPECT_EQ(Text(Call("RaiseHolding")), "held 70 bytes");
  EXPECT_EQ(gProbeHeldReleased, 1);
  ASSERT_TRUE(gProbeMutex.TryLock());
  gProbeMutex.Unlock();
  // Nothing stays pending for the next binding.
  EXPECT_EQ(Int(Call("RaisedMessageLength", nullptr, nullptr, {3})), 3);
}

TEST_F(BindingFrame, RecordsPassInPlaceAndIndexesAreComparedUnsigned) {
  ManagedObject* wrapper = GetOrCreateScriptObject(NewProbe());
  EXPECT_EQ(Int(Call("Scaled", wrapper, nullptr, {2})), 206);
  EXPECT_EQ(Text(Call("Index", nullptr, nullptr, {3})), "done");
  for (int32_t bad : {4, -1}) EXPECT_EQ(Text(Call("Index", nullptr, nullptr, {bad})), "System.IndexOutOfRangeException");
}

TEST_F(BindingFrame, FieldBodiesConvertMapClampCompareAndFillLists) {
  ProbeRecord record;
  ManagedObject* handle = NewManagedObject(FindManagedClass(kEngineAssemblyName, "GameEngine", "ProbeSwitch"));
  ASSERT_NE(handle, nullptr);
  SetWrapperNativeObject(handle, reinterpret_cast<Object*>(&record));
  // Degrees cross the boundary, radians are stored; the second equal write neither unshares nor
  // notifies.
  EXPECT_EQ(Int(Call("SetAngleTwice", handle, nullptr, {90})), 900);
  EXPECT_NEAR(record.radians, 1.5707963f, 1e-6f);
  EXPECT_EQ(record.notifications, 1);
  EXPECT_EQ(record.unshared, 1);
  // The mode map {0 -> 3, 2 -> 1, 4 -> 0}, anything else 2.
  for (const auto& [given, stored] : {std::pair{0, 3}, std::pair{2, 1}, std::pair{4, 0}, std::pair{7, 2}}) {
    Call("SetMode", handle, nullptr, {given});
    EXPECT_EQ(record.mode, stored) << given;
  }
  for (const auto& [given, stored] : {std::pair{-3, 0.0f}, std::pair{4, 4.0f}, std::pair{30, 10.0f}}) {
    Call("SetLevel", handle, nullptr, {given});
    EXPECT_EQ(record.level, stored) << given;
  }
  EXPECT_EQ(Text(Call("Items", handle)), "done");
  SetWrapperNativeObject(handle, nullptr);
  EXPECT_EQ(Text(Call("ItemsOfGone", handle)), "The probe record is gone");
}

// The creation registers the object; the constructor's default steps do not enter it a second time.
TEST_F(BindingFrame, AConstructorBindingMakesRegistersAndBindsItsObject) {
  const uint32_t before = GetRegisteredObjectCount();
  ManagedObject* made = Call("Make");
  EXPECT_EQ(GetRegisteredObjectCount(), before + 1);
  ASSERT_NE(made, nullptr);
  Object* object = GetNativeObjectOfWrapper(made);
  ASSERT_NE(object, nullptr);
  objects.push_back(object);
  EXPECT_TRUE(IsA(object, &TestProbeSwitch::typeInfo));
  EXPECT_NE(object->GetObjectId(), 0);
  EXPECT_EQ(GetOrCreateScriptObject(object), made);
}

// A module's class cache and an observer registered after it: each free and build of the cache is
// counted, and the observer sees the getter's pointer between the two.
struct ProbeClassCache {
  ManagedClass* probeClass;
};
int32_t gCacheFills = 0;
int32_t gCacheFreesSeen = 0;
bool gPointerNullAfterFree = false;
bool gPointerSetAfterBuild = false;
void FillProbeClassCache(ProbeClassCache& cache) {
  ++gCacheFills;
  cache.probeClass = FindManagedClass(kEngineAssemblyName, "GameEngine", "ProbeSwitch");
}
using ProbeClassCacheSlot = ModuleScriptClassCache<ProbeClassCache, &FillProbeClassCache>;
void ObserveAfterBuild() { gPointerSetAfterBuild = ProbeClassCacheSlot::Current() != nullptr; }
void ObserveAfterFree() {
  ++gCacheFreesSeen;
  gPointerNullAfterFree = ProbeClassCacheSlot::Current() == nullptr;
}

TEST_F(BindingFrame, AReloadFreesEachClassCacheOnceAndBuildsItOnce) {
  ASSERT_NE(ProbeClassCacheSlot::Get(), nullptr);
  static bool observing = false;
  if (!observing) {
    observing = true;
    RegisterScriptClassCache(&ObserveAfterBuild, &ObserveAfterFree);
  }
  EXPECT_NE(ProbeClassCacheSlot::Get()->probeClass, nullptr);
  gCacheFills = 0;
  gCacheFreesSeen = 0;
  ReportCounter reports;  // the reload reports that the old managed objects are dropped
  LoadAll();
  EXPECT_EQ(gCacheFreesSeen, 1);
  EXPECT_TRUE(gPointerNullAfterFree);
  EXPECT_EQ(gCacheFills, 1);
  EXPECT_TRUE(gPointerSetAfterBuild);
  EXPECT_NE(ProbeClassCacheSlot::Current(), nullptr);
  EXPECT_NE(ProbeClassCacheSlot::Current()->probeClass, nullptr);
}

TEST_F(BindingFrame, TheValueRecordLayoutsAreCheckedAgainstTheRuntime) {
  ManagedImage* engine = manager->images.data[0];
  EXPECT_TRUE(CheckManagedRecordLayouts(engine));
  // A record whose size and field differ from the assembly's, and one the assembly lacks.
  const ManagedRecordFieldLayout shifted[] = {{"x", 0}, {"y", 8}};
  const ManagedRecordLayout wrong[] = {{"GameEngine", "Float2", 12, shifted, 2}, {"GameEngine", "Float9", 4, shifted, 1}};
  ReportCounter reports;
  EXPECT_FALSE(CheckManagedRecordLayouts(engine, wrong, 2));
  EXPECT_EQ(reports.Total(), 3);
}

// The instance setter rows of the probe manifest's fields that read back through a getter, with number or
// switch values.
std::vector<BindingManifestRow> ReadableFieldSetters() {
  std::vector<BindingManifestRow> rows;
  for (const BindingManifestRow& row : GetProbeBindingManifestRows()) {
    const BindingFieldRule& field = row.field;
    // Instance rows only: the probe's handle rows read another native record.
    if (row.isField && row.kind == "instance" && field.setter && !field.other.empty() && !field.symbolic &&
        (field.value == "f32" || field.value == "i32" || field.value == "u32" || field.value == "boolean")) {
      rows.push_back(row);
    }
  }
  return rows;
}

class FieldRows : public BindingFrame {
 protected:
  // Sets value through the row's setter and answers what its getter reads back.
  double SetThenGet(ManagedObject* target, const BindingManifestRow& row, double value) {
    char call[256];
    std::snprintf(call, sizeof call, "%s %s %.17g", row.method.c_str(), row.field.other.c_str(), value);
    return std::strtod(Text(InvokeStaticWith("FieldRowCalls", "SetThenGet", target, call, {})).c_str(), nullptr);
  }
  // A value the field stores as it is: inside the clamp, and no key of the map.
  static double PlainValue(const BindingFieldRule& field) {
    double value = field.clamped ? (field.low + field.high) / 2 : 3;
    for (const auto& [key, stored] : field.map) {
      if (key >= value) value = key + 1;
    }
    return field.value == "boolean" ? 1 : std::floor(value);
  }
  // What the field stores for value: clamped, then mapped.
  static double Stored(const BindingFieldRule& field, double value) {
    if (field.clamped) value = std::fmin(std::fmax(value, field.low), field.high);
    if (field.map.empty()) return value;
    for (const auto& [key, stored] : field.map) {
      if (key == value) return stored;
    }
    return field.hasMapOther ? field.mapOther : value;
  }
};

TEST_F(FieldRows, EveryFieldRowRoundTripsAndHoldsItsClampAndMap) {
  const std::vector<BindingManifestRow> rows = ReadableFieldSetters();
  ASSERT_GE(rows.size(), 3u);
  int clamped = 0, mapped = 0;
  for (const BindingManifestRow& row : rows) {
    const BindingFieldRule& field = row.field;
    ManagedObject* target = GetOrCreateScriptObject(NewProbe());
    std::vector<double> values = {PlainValue(field)};
    if (field.clamped) {
      ++clamped;
      values.insert(values.end(), {field.low - 1, field.high + 1, field.low, field.high});
    }
    for (const auto& [key, stored] : field.map) values.push_back(key);
    mapped += field.map.empty() ? 0 : 1;
    for (double value : values) {
      const double expected = Stored(field, value);
      EXPECT_NEAR(SetThenGet(target, row, value), expected, 1e-6 * std::fmax(1.0, std::fabs(expected)))
          << row.name << " given " << value;
    }
  }
  EXPECT_GE(clamped, 1);
  EXPECT_GE(mapped, 1);
}

// A compare-before-write row skips the write, and so its notification, for the value held or one
// within its tolerance. The probe's rows notify by counting changes on the probe.
TEST_F(FieldRows, ACompareBeforeWriteRowNotifiesOnlyForAChangedValue) {
  int compared = 0;
  for (const BindingManifestRow& row : ReadableFieldSetters()) {
    const BindingFieldRule& field = row.field;
    if (!field.compared || !field.notifies) continue;
    ++compared;
    auto* probe = static_cast<TestProbeSwitch*>(NewProbe());
    ManagedObject* target = GetOrCreateScriptObject(probe);
    const double value = PlainValue(field);
    SetThenGet(target, row, value);
    EXPECT_EQ(probe->changes, 1) << row.name << ": a new value is written";
    SetThenGet(target, row, value);
    SetThenGet(target, row, value + field.tolerance / 2);
    EXPECT_EQ(probe->changes, 1) << row.name << ": the value held is not written again";
    SetThenGet(target, row, value + 1);
    EXPECT_EQ(probe->changes, 2) << row.name << ": a changed value is";
  }
  EXPECT_GE(compared, 1);
}

}  // namespace
