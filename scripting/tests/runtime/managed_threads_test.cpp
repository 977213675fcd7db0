// The collector and threads: addresses kept in native memory stay valid across a full collection
// while a pinned handle holds their object, and attached worker threads call managed code.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/script_runtime_startup.h"
#include "scripting/tests/runtime/runtime_test_support.h"

namespace {

// What native code keeps of managed objects: handles and raw addresses, off the stack.
struct NativeRecord {
  uint32_t arrayHandle;
  uint32_t holderHandle;
  ManagedObject* array;
  ManagedObject* holder;
  int32_t* element;
  int32_t* field;
};

TEST(ManagedCollector, PinnedAddressesSurviveAFullCollection) {
  ScriptRuntimeInterface& runtime = GetScriptRuntimeInterface();
  auto record = std::make_unique<NativeRecord>();
  {
    ManagedMethodCall squares = StaticCall("Calls", "Squares");
    squares.AddInt(8);
    ManagedObject* exception = nullptr;
    record->array = squares.InvokeDefault(&exception);
    record->holder =
        gScriptRuntimeApi.RuntimeObjectNew(gScriptRuntimeApi.RuntimeDomainGetCurrent(), TestClass("Holder"));
    ASSERT_NE(record->array, nullptr);
    record->arrayHandle = runtime.CreateScriptObjectHandle(record->array);
    record->holderHandle = runtime.CreateScriptObjectHandle(record->holder);
    record->element = reinterpret_cast<int32_t*>(ManagedArrayElementAddress(record->array, 7, 4));
    ManagedField* first = gScriptRuntimeApi.RuntimeClassGetFieldByName(TestClass("Holder"), "first");
    record->field = reinterpret_cast<int32_t*>(reinterpret_cast<char*>(record->holder) +
                                               gScriptRuntimeApi.RuntimeFieldGetOffset(first));
  }
  // Fill the young generation several times over, then collect everything.
  ManagedMethodCall allocate = StaticCall("Calls", "Allocate");
  allocate.AddInt(8);
  ManagedObject* exception = nullptr;
  allocate.InvokeDefault(&exception);
  CollectAllGenerations();
  CollectAllGenerations();

  EXPECT_EQ(runtime.GetScriptObjectFromHandle(record->arrayHandle), record->array);
  EXPECT_EQ(runtime.GetScriptObjectFromHandle(record->holderHandle), record->holder);
  EXPECT_EQ(*record->element, 49);
  *record->field = 1234;
  ManagedField* first = gScriptRuntimeApi.RuntimeClassGetFieldByName(TestClass("Holder"), "first");
  int32_t stored;
  std::memcpy(&stored,
              reinterpret_cast<char*>(runtime.GetScriptObjectFromHandle(record->holderHandle)) +
                  gScriptRuntimeApi.RuntimeFieldGetOffset(first),
              sizeof stored);
  EXPECT_EQ(stored, 1234);
  runtime.ReleaseScriptObjectHandle(record->arrayHandle);
  runtime.ReleaseScriptObjectHandle(record->holderHandle);
}

int32_t AddOneOnThisThread(int32_t value) {
  ManagedMethodCall call = StaticCall("Calls", "AddOne");
  call.AddInt(value);
  ManagedObject* exception = nullptr;
  return static_cast<int32_t>(call.InvokeReturningWord(&exception, 0));
}

TEST(ManagedThreads, AnAttachedWorkerCallsManagedCode) {
  int32_t result = 0;
  std::thread worker([&] {
    AttachWorkerThreadToScriptRuntime();
    EXPECT_NE(gScriptRuntimeApi.RuntimeThreadCurrent(), nullptr);
    result = AddOneOnThisThread(99);
    DetachWorkerThreadFromScriptRuntime();
    EXPECT_EQ(gScriptRuntimeApi.RuntimeThreadCurrent(), nullptr);
  });
  worker.join();
  EXPECT_EQ(result, 100);
}

TEST(ManagedThreads, ForeignThreadsAttachThroughTheTable) {
  std::thread audio([&] {
    ManagedDomain* domain = gScriptRuntimeApi.RuntimeDomainGetRoot();
    for (int i = 0; i < 3; ++i) EXPECT_NE(AttachForeignThread(domain), 0u);
    EXPECT_EQ(AddOneOnThisThread(1), 2);
    EXPECT_TRUE(DetachForeignThread());
    EXPECT_TRUE(DetachForeignThread());
    EXPECT_NE(gScriptRuntimeApi.RuntimeThreadCurrent(), nullptr);
    EXPECT_TRUE(DetachForeignThread());
    EXPECT_EQ(gScriptRuntimeApi.RuntimeThreadCurrent(), nullptr);
  });
  audio.join();
}

TEST(ManagedThreads, AnUnattachedThreadRunsNoManagedCode) {
  // Prepared here: even the look-up must not run on a thread the runtime does not know.
  ManagedMethodCall call = StaticCall("Calls", "AddOne");
  call.AddInt(1);
  ReportCounter reports;
  ManagedObject* result = reinterpret_cast<ManagedObject*>(1);
  std::thread stranger([&] {
    EXPECT_EQ(gScriptRuntimeApi.RuntimeThreadCurrent(), nullptr);
    ManagedObject* exception = nullptr;
    result = call.InvokeDefault(&exception);
  });
  stranger.join();
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(reports.Total(), 1);
}

}  // namespace
