// The file service when its request lists cannot grow, on the real heaps: a list that large comes
// straight from the system, where the allocator's failure hook refuses it. Every request must then
// still finish, as failed, instead of staying queued for a waiter to hang on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <string>
#include <thread>
#include <vector>

#include "files/async_file_worker.h"
#include "files/tests/temp_files.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/memory/region_heap.h"
#include "foundation/reporting/report.h"
#include "foundation/system/platform_services.h"
#include "platform/os/system_allocator.h"

bool MemoryManagerUsesRealHeaps() { return true; }

namespace {

std::atomic<size_t> gFailFrom{0};  // 0: nothing fails
bool FailLargeBlocks(size_t size, void*) {
  size_t from = gFailFrom.load();
  return from != 0 && size >= from;
}

// The worker is held inside the open of a named pipe until Release opens its other end.
class HeldWorker {
 public:
  HeldWorker(AsyncFileWorker& files, const std::string& pipe) : files_(files), pipe_(pipe) {
    EXPECT_EQ(mkfifo(pipe_.c_str(), 0600), 0);
    first_.path = pipe_.c_str();
    first_.buffer = &byte_;
    first_.size = 1;
    first_.offset = 0;
    files_.Enqueue(&first_);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  void Release() {
    int writer = open(pipe_.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "x", 1), 1);
    close(writer);
    files_.Wait(&first_);  // a positioned read of a pipe fails; only the wait matters here
  }

 private:
  AsyncFileWorker& files_;
  std::string pipe_;
  AsyncFileRequest first_;
  uint8_t byte_ = 0;
};

// Every refused growth also logs the usage of every heap: hundreds of thousands of those dumps are
// half a gigabyte of output that only slows the test runner that takes it in.
struct Quiet {
  Quiet() {
    SetReportHandler([](const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {});
    SetLogFilterHook([](int, const char*, va_list) { return false; });
  }
  ~Quiet() {
    SetLogFilterHook(nullptr);
    SetReportHandler(nullptr);
  }
};

// Pointer lists of the service double from 16; once a list is large enough to need memory from the
// system, the failure hook refuses it. Which request that is depends on what the heaps hold in
// reserve, so the test asks only that the requests before it are done and every later one failed.
struct Case {
  const char* name;
  size_t requests;
  size_t failFromDuringEnqueue;
  size_t failFromDuringTake;
};
const Case kCases[] = {
    {"the queue cannot grow", (size_t{1} << 19) + 64, size_t{1} << 20, 0},
    {"the worker batch cannot grow", (size_t{1} << 18) + 64, 0, size_t{256} << 10},
};

TEST(AsyncFileWorkerMemory, RequestsThatFindNoRoomFailInsteadOfHanging) {
  TempFolder folder;
  std::string path = folder.Write("data.bin", PatternBytes(256, 5));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<AsyncFileRequest> requests(c.requests);
    std::vector<uint8_t> buffer(c.requests);
    CoreString requestPath(path.c_str());
    {
      AsyncFileWorker files;
      HeldWorker held(files, folder.Path() + "/" + c.name);
      Quiet quiet;
      SetSystemAllocationFailureHook(&FailLargeBlocks, nullptr);
      gFailFrom = c.failFromDuringEnqueue;
      for (size_t i = 0; i < c.requests; ++i) {
        AsyncFileRequest& r = requests[i];
        r.path = requestPath;
        r.buffer = &buffer[i];
        r.size = 1;
        r.offset = i % 256;
        files.Enqueue(&r);
      }
      gFailFrom = c.failFromDuringTake;
      held.Release();
      for (AsyncFileRequest& r : requests) files.Wait(&r);
      gFailFrom = 0;
      SetSystemAllocationFailureHook(nullptr, nullptr);
    }
    size_t firstFailed = 0;
    while (firstFailed < c.requests && requests[firstFailed].status.load() == kAsyncFileDone) ++firstFailed;
    ASSERT_GT(firstFailed, 0u);
    ASSERT_LT(firstFailed, c.requests) << "no list growth was refused";
    for (size_t i = firstFailed; i < c.requests; ++i) ASSERT_EQ(requests[i].status.load(), kAsyncFileFailed) << i;
  }
}

}  // namespace

int main(int argc, char** argv) {
  SetMainThreadId(CurrentThreadId());
  RegionHeap::SetDedicatedRetryDelay(0);
  InitializeMainThreadHeap();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
