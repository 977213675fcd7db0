// The shader variant list and sphere group bindings called from C#: a list made and edited by a
// script with keyword names, refused light modes and the warm-up byte; a group made by a script over
// its own sphere array, its misuse refused with exceptions and reports, its queries, and its reports
// delivered to the script's callback, also when nothing changed, with the array pinned across a
// full collection.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/tests/report_capture.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "render/pipeline/culling/sphere_visibility_group.h"
#include "render/pipeline/shaders/shader_variant_list.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_strings.h"
#include "scripting/tests/runtime/script_manager_fixture.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "serialization/shader/keyword_names.h"
#include "serialization/shader/shader.h"

namespace {

class RenderQueryBindings : public ScriptManagerTest {
 protected:
  void SetUp() override {
    DefineShaderClass();
    DefineShaderVariantListClass();
    ScriptManagerTest::SetUp();
    ListAssemblies();
    LoadAll();
    ASSERT_TRUE(CreateSphereVisibilityGroups());
    keywordsMade = KeywordNameTable::Create();
  }
  void TearDown() override {
    DynamicArray<Object*> lists{nullptr, kMemoryTagDefault, 0, 0};
    CollectObjectsOfClass(&ShaderVariantList::typeInfo, lists, 0);
    for (Object* list : lists) DestroyObjectNow(list);
    lists.FreeStorage();
    if (shader != nullptr) DestroyObjectNow(shader);
    DestroySphereVisibilityGroups();
    if (keywordsMade) KeywordNameTable::Destroy();
    ScriptManagerTest::TearDown();
    UndefineCoreClass(kClassIdShaderVariantList);
    UndefineCoreClass(kClassIdShader);
  }
  ManagedObject* Call(const char* method, ManagedObject* object = nullptr, const int32_t* value = nullptr) {
    ManagedMethodRef ref = FindMethodByName(ScriptClass("RenderQueryProbe"), method);
    ManagedMethodCall call;
    call.Construct(ref.method, ref.IsInstance());
    if (object != nullptr) call.AddManagedObject(object);
    if (value != nullptr) call.AddInt(*value);
    ManagedObject* exception = nullptr;
    ManagedObject* result = call.InvokeDefault(&exception);
    EXPECT_EQ(exception, nullptr) << method;
    return result;
  }
  std::string Text(const char* method, ManagedObject* object = nullptr) {
    CoreString out;
    ManagedStringToCoreString(out, Call(method, object));
    return out.CStr();
  }
  int32_t Number(const char* method) {
    ManagedMethodRef ref = FindMethodByName(ScriptClass("RenderQueryProbe"), method);
    ManagedMethodCall call;
    call.Construct(ref.method, ref.IsInstance());
    ManagedObject* exception = nullptr;
    const auto result = static_cast<int32_t>(call.InvokeReturningWord(&exception, 0));
    EXPECT_EQ(exception, nullptr) << method;
    return result;
  }
  SphereVisibilityGroup* OnlyGroup() {
    DynamicArray<SphereVisibilityGroup*>* groups = GetSphereVisibilityGroups();
    return groups != nullptr && groups->size == 1 ? (*groups)[0] : nullptr;
  }

  Shader* shader = nullptr;
  bool keywordsMade = false;
};

TEST_F(RenderQueryBindings, AScriptEditsAListByKeywordNames) {
  shader = static_cast<Shader*>(CreateObjectOfType(&Shader::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  ASSERT_NE(shader, nullptr);
  ManagedObject* wrapper = GetOrCreateScriptObject(shader);
  ASSERT_NE(wrapper, nullptr);
  // One entry added twice (names in another order, with spaces and tabs); modes 13 and -1 refused by
  // add, contains and remove; empty and blank names set no keyword; a null shader refused; the
  // warm-up byte set by the warm-up and cleared by the next add; a subset of the keywords is another
  // entry.
  EXPECT_EQ(Text("EditList", wrapper), "TF 1 FFFF TT 2 F TF FT 0");
  DynamicArray<Object*> lists{nullptr, kMemoryTagDefault, 0, 0};
  CollectObjectsOfClass(&ShaderVariantList::typeInfo, lists, 0);
  ASSERT_EQ(lists.size, 1u);
  auto* list = static_cast<ShaderVariantList*>(lists[0]);
  EXPECT_EQ(list->GetScriptWrapper(), GetScriptObjectForObjectId(list->GetObjectId()));
  EXPECT_EQ(list->GetVariantCount(), 0);
  lists.FreeStorage();
}

TEST_F(RenderQueryBindings, AScriptsGroupRefusesMisuseAnswersQueriesAndGetsEveryReport) {
  const int32_t count = 4;
  Call("MakeGroup", nullptr, &count);
  SphereVisibilityGroup* group = OnlyGroup();
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->count, 4);
  float x = 0;  // the managed array need not have the native type's alignment
  std::memcpy(&x, reinterpret_cast<const char*>(group->spheres) + 2 * sizeof(Sphere), sizeof x);
  EXPECT_EQ(x, 2.0f);
  {
    ReportCapture reports;
    EXPECT_EQ(Text("Misuse"),
              "IndexOutOfRangeException done IndexOutOfRangeException IndexOutOfRangeException");
    // Erasing index -1 (one past the end, compared unsigned), a count past the array, 128 bands,
    // decreasing bands.
    ASSERT_EQ(reports.Count(), 4u);
    EXPECT_EQ(reports.reports[0].flags, kReportError);
    EXPECT_EQ(reports.reports[1].flags, kReportWarning);
    EXPECT_EQ(reports.reports[2].flags, kReportError);
    EXPECT_EQ(reports.reports[3].flags, kReportError);
  }
  EXPECT_EQ(group->count, 4);
  EXPECT_EQ(group->bandCount, 0);

  // The array the script gave is pinned: a full collection leaves the group's pointer on it.
  Call("Churn");
  CollectAllGenerations();
  ManagedObject* spheres = Call("Spheres");
  EXPECT_EQ(reinterpret_cast<char*>(group->spheres), ManagedArrayElementAddress(spheres, 0, sizeof(Sphere)));

  group->current[1] = kSphereVisibleBit | 1;
  group->current[3] = 2;
  EXPECT_EQ(Text("Query"), "1:1 1 T2");
  group->NotifyBecameVisible();
  EXPECT_EQ(Text("Log"), "1:0>129vb1 ");
  group->NotifyStateChanges();
  EXPECT_EQ(Text("Log"), "1:0>129vb1 3:0>2b2 ");
  group->NotifyStateChanges();  // nothing changed: the script is still called
  EXPECT_EQ(Text("Log"), "1:0>129vb1 3:0>2b2 ");
  EXPECT_EQ(Number("ReportCount"), 3);

  EXPECT_EQ(Text("EndGroup"), "ObjectDisposedException");
  EXPECT_EQ(GetSphereVisibilityGroups()->size, 0u);
}

}  // namespace
