// The collector and threads: addresses kept in native memory stay valid across a full collection
// while a pinned handle holds their object, and attached worker threads call managed code.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <algorithm>
#include <thread>
#include <vector>

#include "foundation/threads/background_operation_queue.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/script_runtime_startup.h"
#include "scripting/tests/runtime/runtime_test_support.h"

namespace {

// What native code keeps of managed objects: handles and raw addresses, off the stack.
struct NativeRecord {
  // The addresses below may be used only while these handles are held, as the handles are what
  // keeps the objects in place.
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
    // The block ends the life of the local references, leaving the heap record and its handles.
    ManagedMethodCall squares = StaticCall("Calls", "Squares");
    squares.AddInt(8);
    ManagedObject* exception = nullptr;
    record->array = squares.InvokeDefault(&exception);
    record->holder =
        gScriptRuntimeApi.RuntimeObjectNew(gScriptRuntimeApi.RuntimeDomainGetCurrent(), TestClass("Holder"));
    ASSERT_NE(record->array, nullptr);
    record->arrayHandle = runtime.CreateScriptObjectHandle(record->array);
    record->holderHandle = runtime.CreateScriptObjectHandle(record->holder);
    // Index 7 is the last of the eight squares and holds 49. The address is computed once here and
    // read again after the collections.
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

  // The handle must lead to the very address stored earlier; a different one would mean that the
  // object had moved.
  EXPECT_EQ(runtime.GetScriptObjectFromHandle(record->arrayHandle), record->array);
  EXPECT_EQ(runtime.GetScriptObjectFromHandle(record->holderHandle), record->holder);
  EXPECT_EQ(*record->element, 49);
  *record->field = 1234;
  // The value was written through the stored address and is read back through the handle with a
  // freshly fetched offset, so both routes must reach the same memory.
  ManagedField* first = gScriptRuntimeApi.RuntimeClassGetFieldByName(TestClass("Holder"), "first");
  int32_t stored;
  std::memcpy(&stored,
              reinterpret_cast<char*>(runtime.GetScriptObjectFromHandle(record->holderHandle)) +
                  gScriptRuntimeApi.RuntimeFieldGetOffset(first),
              sizeof stored);
  EXPECT_EQ(stored, 1234);
  // From here on the stored addresses must not be used, because nothing pins the objects any
  // longer.
  runtime.ReleaseScriptObjectHandle(record->arrayHandle);
  runtime.ReleaseScriptObjectHandle(record->holderHandle);
}

// Passed as the untyped user data of the three callbacks below, so it has to outlive every run of
// the collector.
struct CollectedReferences {
  std::vector<ManagedObject*> objects;
  int batches = 0;
  int begins = 0;
  int ends = 0;
};
// Copies the pointers out of the batch, so the list does not depend on the batch array after the
// callback returns.
void CollectBatch(ManagedObject** objects, int32_t count, void* userData) {
  auto* collected = static_cast<CollectedReferences*>(userData);
  collected->objects.insert(collected->objects.end(), objects, objects + count);
  ++collected->batches;
}
void BeginPass(void* userData) { ++static_cast<CollectedReferences*>(userData)->begins; }
void EndPass(void* userData) { ++static_cast<CollectedReferences*>(userData)->ends; }

TEST(ManagedCollector, ReportsEveryReachableObjectOfTheFilteredClassOnce) {
  ManagedMethodCall ring = StaticCall("Holder", "Ring");
  ring.AddInt(3);
  ManagedObject* exception = nullptr;
  ManagedObject* first = ring.InvokeDefault(&exception);
  ASSERT_NE(first, nullptr);
  CollectedReferences collected;
  // The class is the filter and 2 the batch size. The three callbacks share one user pointer.
  ManagedReferenceCollector* collector = gScriptRuntimeApi.RuntimeReferenceCollectorNew(
      TestClass("Holder"), 2, CollectBatch, &collected, BeginPass, EndPass);
  gScriptRuntimeApi.RuntimeReferenceCollectorAddObject(first, collector);
  gScriptRuntimeApi.RuntimeReferenceCollectorRun(collector);
  // Three holders in the ring (their names are strings, filtered out), in batches of two.
  ASSERT_EQ(collected.objects.size(), 3u);
  // Three objects in batches of at most two arrive as 2 + 1.
  EXPECT_EQ(collected.batches, 2);
  // The ring leads back to its first object, which must still be listed only once.
  EXPECT_EQ(std::count(collected.objects.begin(), collected.objects.end(), first), 1);
  EXPECT_EQ(collected.begins, 1);
  EXPECT_EQ(collected.ends, 1);
  // A pass reports what was added for it only.
  gScriptRuntimeApi.RuntimeReferenceCollectorRun(collector);
  // Nothing was added before the second run, so the list stays at three; a run that kept its old
  // roots would make it six.
  EXPECT_EQ(collected.objects.size(), 3u);
  // Freed only after the last run, since the runs use the collector.
  gScriptRuntimeApi.RuntimeReferenceCollectorFree(collector);
}

// The method look-up in StaticCall runs on the calling thread as well, so the thread must be
// attached before it enters here. The exception is not passed on.
int32_t AddOneOnThisThread(int32_t value) {
  ManagedMethodCall call = StaticCall("Calls", "AddOne");
  call.AddInt(value);
  ManagedObject* exception = nullptr;
  return static_cast<int32_t>(call.InvokeReturningWord(&exception, 0));
}

TEST(ManagedThreads, AnAttachedWorkerCallsManagedCode) {
  int32_t result = 0;
  std::thread worker([&] {
    // Attaching comes before any other use of the runtime on this thread, and detaching after the
    // last managed call.
    AttachWorkerThreadToScriptRuntime();
    EXPECT_NE(gScriptRuntimeApi.RuntimeThreadCurrent(), nullptr);
    result = AddOneOnThisThread(99);
    DetachWorkerThreadFromScriptRuntime();
    EXPECT_EQ(gScriptRuntimeApi.RuntimeThreadCurrent(), nullptr);
  });
  // The join also orders the worker's write to result before the read below.
  worker.join();
  EXPECT_EQ(result, 100);
}

// Runs AddOne on the background queue's worker.
class ManagedOperation : public BackgroundOperation {
 public:
  // Attaches nothing itself: it records whether the queue's worker was already known to the
  // runtime, then makes the call.
  void Execute() override {
    attached = gScriptRuntimeApi.RuntimeThreadCurrent() != nullptr;
    result = AddOneOnThisThread(41);
  }
  bool attached = false;
  int32_t result = 0;
};

TEST(ManagedThreads, TheBackgroundWorkerIsAttachedForItsWholeLife) {
  BackgroundOperationQueue queue;
  auto* operation = new ManagedOperation;
  queue.Enqueue(operation);
  // Waits for the operation to finish, so its fields can be read without further locking.
  queue.Drain();
  EXPECT_TRUE(operation->attached);
  EXPECT_EQ(operation->result, 42);
  queue.Destroy();
  // The test reads the operation after the queue has run it, so it gives up its own reference
  // last, through Release and not delete.
  operation->Release();
}

TEST(ManagedThreads, ForeignThreadsAttachThroughTheTable) {
  std::thread audio([&] {
    ManagedDomain* domain = gScriptRuntimeApi.RuntimeDomainGetRoot();
    // Attachments nest. Three attaches need three detaches, and the thread stays known to the
    // runtime until the last of them, as the checks below show after the second and the third.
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
  // Starts as a non-null marker that is never dereferenced, so the null checked below can only
  // have come from the call.
  ManagedObject* result = reinterpret_cast<ManagedObject*>(1);
  std::thread stranger([&] {
    EXPECT_EQ(gScriptRuntimeApi.RuntimeThreadCurrent(), nullptr);
    ManagedObject* exception = nullptr;
    // The arguments and method are ready, so the only thing wrong is the thread. The call returns
    // null and leaves one report instead of entering the runtime.
    result = call.InvokeDefault(&exception);
  });
  stranger.join();
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(reports.Total(), 1);
}

// A thread's calls remember that it is attached; its detach must end that, and so must the detach
// of its last foreign attachment.
TEST(ManagedThreads, AThreadThatDetachedRunsNoManagedCodeAfterwards) {
  // One prepared call is used throughout, so its outcome can differ only through the state of the
  // thread.
  ManagedMethodCall call = StaticCall("Calls", "AddOne");
  call.AddInt(1);
  ManagedObject* before[2] = {nullptr, nullptr};
  // Seeded with non-null markers, while before starts as null, so a step that did not run fails
  // its check.
  ManagedObject* after[2] = {reinterpret_cast<ManagedObject*>(1), reinterpret_cast<ManagedObject*>(1)};
  std::thread worker([&] {
    ManagedObject* exception = nullptr;
    AttachWorkerThreadToScriptRuntime();
    before[0] = call.InvokeDefault(&exception);
    DetachWorkerThreadFromScriptRuntime();
    // The call just before succeeded while attached. If that state were remembered past the
    // detach, this one would run managed code on a thread the runtime no longer knows.
    after[0] = call.InvokeDefault(&exception);
    // A failed ASSERT returns from the lambda only, so the thread still ends normally and is
    // joined below.
    ASSERT_NE(AttachForeignThread(gScriptRuntimeApi.RuntimeDomainGetRoot()), 0u);
    before[1] = call.InvokeDefault(&exception);
    EXPECT_TRUE(DetachForeignThread());
    after[1] = call.InvokeDefault(&exception);
  });
  worker.join();
  // Index 0 is the worker attachment and index 1 the foreign one; the index is printed when a
  // check fails.
  for (int i = 0; i < 2; ++i) {
    EXPECT_NE(before[i], nullptr) << i;
    EXPECT_EQ(after[i], nullptr) << i;
  }
}

}  // namespace
