// Object files whose metadata block cannot be held, on the real heaps: a block that large comes
// straight from the system, where the allocator's failure hook refuses it. The open must fail with a
// report and leave the file without tables.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "files/objectfiles/object_file.h"
#include "files/objectfiles/object_file_writer.h"
#include "files/tests/objectfiles/object_file_test_support.h"
#include "foundation/memory/stack_heap.h"
#include "foundation/memory/thread_heap_registry.h"
#include "platform/os/system_allocator.h"
#include "serialization/tests/test_support.h"

namespace {

std::atomic<size_t> gFailFrom{0};  // 0: nothing fails
bool FailLargeBlocks(size_t size, void*) {
  size_t from = gFailFrom.load();
  return from != 0 && size >= from;
}

TEST(ObjectFileMemoryTest, AMetadataBlockThatCannotBeHeldFailsTheOpenWithAReport) {
  // Four megabytes of version text make the metadata block that large.
  std::string longText(4u << 20, 'v');
  ObjectFileWriteOptions options;
  options.versionText = longText.c_str();
  ObjectFileWriter writer;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(writer.Build(options, bytes));

  ReportRecorder reports;
  reports.entries.reserve(16);
  ObjectFile* file = NewObjectFile();
  VectorBlockSource* source = new VectorBlockSource(bytes, 7168);  // its copy is made before the hook
  SetSystemAllocationFailureHook(&FailLargeBlocks, nullptr);
  gFailFrom = 4u << 20;
  int32_t result = file->OpenSource(source, CoreString("memory.objects"), 0, 0, -1);
  gFailFrom = 0;
  SetSystemAllocationFailureHook(nullptr, nullptr);
  EXPECT_EQ(result, kObjectFileInvalid);
  bool named = false;  // the allocator reports too; one report names the file
  for (const ReportRecorder::Entry& entry : reports.entries) {
    named = named || entry.text.find("memory.objects") != std::string::npos;
  }
  EXPECT_TRUE(named);
  EXPECT_TRUE(file->GetObjects().empty());
  EXPECT_EQ(file->GetTargetPlatform(), -2) << "nothing was parsed";
  file->Release();

  // With the memory there, the same bytes open.
  file = OpenBytes(bytes, &result);
  EXPECT_EQ(result, kObjectFileValid);
  file->Release();
}

// An open file keeps nothing in the opening thread's temporary heap, so that closing it on another
// thread (the background worker) frees nothing there: no report, and the heap is empty throughout.
TEST(ObjectFileMemoryTest, AFileOpenedOnOneThreadAndClosedOnAnotherLeavesTheTemporaryHeapEmpty) {
  StackHeap* heap = ThreadHeapRegistry::GetCurrentThreadStackHeap();
  ASSERT_NE(heap, nullptr);
  ASSERT_TRUE(heap->IsEmpty());
  ObjectFileWriter writer;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(writer.Build(ObjectFileWriteOptions{}, bytes));
  int32_t result = 0;
  ObjectFile* file = OpenBytes(bytes, &result);
  ASSERT_EQ(result, kObjectFileValid);
  EXPECT_TRUE(heap->IsEmpty()) << "the open file holds blocks of the thread's temporary heap";
  ReportRecorder reports;
  std::thread closer([file] { file->Release(); });
  closer.join();
  EXPECT_EQ(reports.Count(), 0u);
  ThreadHeapsFrameMaintenance();
  EXPECT_TRUE(heap->IsEmpty());
}

}  // namespace
