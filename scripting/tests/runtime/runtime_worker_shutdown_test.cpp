// The runtime shuts down after the background worker has run attached to it: the worker is ended
// first, so the runtime's cleanup does not wait for it. A process of its own (the runtime starts once).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "foundation/threads/background_operation_queue.h"
#include "scripting/script_runtime_api.h"
#include "scripting/script_runtime_startup.h"
#include "scripting/tests/runtime/runtime_test_support.h"

namespace {

class AttachmentProbe final : public BackgroundOperation {
 public:
  void Execute() override { attached.store(IsCurrentThreadAttachedToScriptRuntime() ? 1 : 0); }
  std::atomic<int> attached{-1};
};

TEST(ScriptRuntimeWorkerShutdown, TheRuntimeStopsWithTheBackgroundWorkerStarted) {
  ASSERT_TRUE(StartTestRuntime());
  BackgroundOperationQueue* queue = GetBackgroundOperationQueue();
  ASSERT_NE(queue, nullptr);
  AttachmentProbe* probe = new AttachmentProbe;
  queue->Enqueue(probe);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (probe->GetStatus() != kBackgroundStatusCompleted && std::chrono::steady_clock::now() < limit) {
    queue->Update(0, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(probe->GetStatus(), kBackgroundStatusCompleted);
  EXPECT_EQ(probe->attached.load(), 1) << "the worker ran attached to the runtime";
  ASSERT_TRUE(queue->IsRunning()) << "the worker waits for more work";
  probe->Release();

  // A shutdown that never returns fails here after a generous wait rather than hanging the run.
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> hold(lock);
    if (!finished.wait_for(hold, std::chrono::seconds(180), [&] { return done; })) {
      std::fprintf(stderr, "the runtime's shutdown did not return within 180 s\n");
      std::_Exit(1);
    }
  });
  ShutdownScriptRuntime();
  {
    std::lock_guard<std::mutex> hold(lock);
    done = true;
  }
  finished.notify_one();
  watchdog.join();
  EXPECT_FALSE(IsScriptRuntimeStarted());
  EXPECT_FALSE(queue->IsRunning()) << "the worker ended with the runtime";
  UnloadScriptRuntime();
  DestroyBackgroundOperationQueue();
}

}  // namespace
